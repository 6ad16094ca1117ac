#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Ostrakit/Monitoring/UserNotifying.hpp"
#include "Platform/NotificationCenter.hpp"

namespace ostrakit {

enum class NotificationAuthorization { notDetermined, denied, authorized };

// Change notifications through the platform's notification centre (Platform/NotificationCenter): one
// category "changes", every notification in the thread "de.quenlid.Velmora.changes", with the default
// sound and its destination in the user info. Delivery failures and authorisation errors are logged
// under "notifications" and swallowed. Holds nothing but the centre; usable from any thread.
class UNUserNotificationCenterNotifier final : public UserNotifying {
  public:
    static constexpr std::string_view categoryIdentifier = "changes";
    // The app's bundle identifier followed by ".changes".
    static const std::string& threadIdentifier();
    // The app's page in the system's notification settings.
    static const std::optional<std::string>& settingsURL();

    explicit UNUserNotificationCenterNotifier(std::shared_ptr<velmora::platform::NotificationCenter> center);

    // Registers the category again and asks again on every call; the platform decides whether the user
    // sees a second question. Alerts, sounds and badges.
    bool requestAuthorization() override;
    void post(const std::string& title, const std::string& body, const std::string& identifier,
              const NotificationDestination& destination) override;
    NotificationAuthorization authorizationStatus() const;

    static velmora::platform::NotificationContent makeContent(const std::string& title,
                                                              const std::string& body,
                                                              const NotificationDestination& destination);
    // 0 not determined, 1 denied, 2 to 4 (authorised, provisional, ephemeral) authorised, anything else
    // denied.
    static NotificationAuthorization authorizationFromStatus(std::int64_t status);

  private:
    std::shared_ptr<velmora::platform::NotificationCenter> center_;
};

}  // namespace ostrakit
