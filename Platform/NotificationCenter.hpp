#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Platform/DesktopNotificationService.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/PlistValue.hpp"

namespace velmora::platform {

// What a notification shows and carries, as the platform's notification content holds it.
struct NotificationContent {
    std::string title;
    std::string body;
    std::string categoryIdentifier;
    std::string threadIdentifier;
    support::PlistValue::Dictionary userInfo;
    // The platform's default sound.
    bool defaultSound = false;

    friend bool operator==(const NotificationContent&, const NotificationContent&) = default;
};

// A request without trigger: delivered at once.
struct NotificationRequest {
    std::string identifier;
    NotificationContent content;

    friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};

// The user clicked a notification that this centre delivered.
struct NotificationResponse {
    std::string requestIdentifier;
    support::PlistValue::Dictionary userInfo;

    friend bool operator==(const NotificationResponse&, const NotificationResponse&) = default;
};

struct NotificationAuthorizationAnswer {
    bool granted = false;
    // The platform's error; then granted is false.
    std::optional<std::string> error;

    friend bool operator==(const NotificationAuthorizationAnswer&,
                           const NotificationAuthorizationAnswer&) = default;
};

// The process's notification centre, in the shape of the calls the notification adapter makes. The
// asynchronous calls of the platform block here; callers keep them off the GUI thread.
//   setNotificationCategories: → setNotificationCategories(identifiers), categories without actions
//   requestAuthorizationWithOptions:completionHandler: → requestAuthorization(options)
//   getNotificationSettingsWithCompletionHandler: → authorizationStatus() (the settings' raw status)
//   addNotificationRequest:withCompletionHandler: → add(request), the error text or nothing
//   the delegate's didReceiveNotificationResponse: → the response handler
class NotificationCenter {
  public:
    // Option bits of an authorisation request.
    static constexpr unsigned badge = 1;
    static constexpr unsigned sound = 2;
    static constexpr unsigned alert = 4;

    // Raw authorisation statuses.
    static constexpr std::int64_t notDetermined = 0;
    static constexpr std::int64_t denied = 1;
    static constexpr std::int64_t authorized = 2;
    static constexpr std::int64_t provisional = 3;
    static constexpr std::int64_t ephemeral = 4;

    virtual ~NotificationCenter() = default;

    virtual void setNotificationCategories(const std::set<std::string>& identifiers) = 0;
    virtual NotificationAuthorizationAnswer requestAuthorization(unsigned options) = 0;
    virtual std::int64_t authorizationStatus() = 0;
    virtual std::optional<std::string> add(const NotificationRequest& request) = 0;
    // Replaces the handler; calls may come from another thread.
    virtual void setResponseHandler(std::function<void(const NotificationResponse&)> handler) = 0;
};

// The notification centre of the simulated Mac:
// - authorisation per app lives in .simulator/notifications.json (status, what the user answers when
//   asked, an error the request fails with, the requests and categories seen; docs/simulated-mac.md).
//   Without an answer of its own the app's prompt is answered by the Mac's consent setting (MacScreen);
//   left unanswered, nothing is decided and the request is not granted.
//   On the root "/" there is no such file: the desktop asks nobody, so the app counts as authorised.
// - delivery goes to the desktop's notification service when one is available; otherwise the request
//   fails with "Kein Benachrichtigungsdienst erreichbar". Either way each request is recorded in
//   .simulator/notifications.jsonl with its outcome.
// - a click counts only for a notification id this centre was given by the service, until the service
//   reports it closed; the response carries the request's identifier and user info, kept here and never
//   sent to the service.
class SimulatedNotificationCenter final : public NotificationCenter {
  public:
    static constexpr std::string_view stateFileName = "notifications.json";
    static constexpr std::string_view recordFileName = "notifications.jsonl";
    // Delivered notifications remembered for clicks; the oldest is forgotten beyond this.
    static constexpr std::size_t rememberedNotifications = 1000;

    // `service` may be null: no session bus at all.
    SimulatedNotificationCenter(std::shared_ptr<const SystemRoot> root, std::string bundleIdentifier,
                                std::string applicationName,
                                std::shared_ptr<DesktopNotificationService> service);
    ~SimulatedNotificationCenter() override;
    SimulatedNotificationCenter(const SimulatedNotificationCenter&) = delete;
    SimulatedNotificationCenter& operator=(const SimulatedNotificationCenter&) = delete;

    void setNotificationCategories(const std::set<std::string>& identifiers) override;
    NotificationAuthorizationAnswer requestAuthorization(unsigned options) override;
    std::int64_t authorizationStatus() override;
    std::optional<std::string> add(const NotificationRequest& request) override;
    void setResponseHandler(std::function<void(const NotificationResponse&)> handler) override;

    // What goes to the desktop service for a request: "default" as the one action, the category, thread
    // and default sound as hints, the body escaped unless the service says it reads no markup.
    DesktopNotification desktopNotification(
        const NotificationRequest& request,
        const std::optional<std::vector<std::string>>& capabilities) const;

  private:
    struct Delivered;

    std::shared_ptr<const SystemRoot> root_;
    std::string bundleIdentifier_;
    std::string applicationName_;
    std::shared_ptr<DesktopNotificationService> service_;
    std::shared_ptr<Delivered> delivered_;
};

}  // namespace velmora::platform
