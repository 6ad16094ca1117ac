#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora::platform {

// One notification in the shape of the desktop's notification service (org.freedesktop.Notifications
// Notify): no replacement, no icon, the server's default time-out.
struct DesktopNotification {
    std::string appName;
    // Plain text: the service does not read markup here.
    std::string summary;
    // In the form the service takes: escaped where the service reads body markup.
    std::string body;
    // Pairs of action key and label; "default" is a click on the notification itself.
    std::vector<std::string> actions;
    // String-valued hints ("sound-name", our "x-velmora-…" hints).
    std::map<std::string, std::string> hints;

    friend bool operator==(const DesktopNotification&, const DesktopNotification&) = default;
};

// The desktop's notification service on the session bus. Implemented with Qt D-Bus by the app
// (Velmora/DBusNotificationService); tests of the centre's logic use a fake.
class DesktopNotificationService {
  public:
    // The service tells its listener about its own notifications only: the implementation accepts
    // signals only from the current owner of the service's bus name.
    struct Listener {
        std::function<void(std::uint32_t id, const std::string& actionKey)> actionInvoked;
        std::function<void(std::uint32_t id)> closed;
    };

    virtual ~DesktopNotificationService() = default;

    // Whether a bus is connected and a notification service is on it (or can be started by it).
    virtual bool isAvailable() = 0;
    // GetCapabilities; absent when the service did not answer.
    virtual std::optional<std::vector<std::string>> capabilities() = 0;
    // The id the service gave the notification, or a German error text.
    virtual std::variant<std::uint32_t, std::string> notify(const DesktopNotification& notification) = 0;
    // Replaces the listener; an empty one stops the calls. Calls may come from another thread.
    virtual void setListener(Listener listener) = 0;
};

// "&", "<" and ">" as entities, so a service that reads the body's markup shows the text as it is.
std::string escapeBodyMarkup(std::string_view text);

}  // namespace velmora::platform
