/*
 * Adapts the platform NotificationCenter to UserNotifying. Authorisation first registers the
 * single category, then asks for alerts, sounds and badges. Posting builds the content through
 * makeContent and adds a request under the caller's identifier. The status read maps the centre's
 * raw integer onto three states. Failures the centre reports as values and exceptions derived from
 * std::exception both end up as a logged error, so neither requestAuthorization nor post throws on
 * them.
 */
#include "Ostrakit/Monitoring/UNUserNotificationCenterNotifier.hpp"

#include <exception>
#include <utility>

#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Support/Log.hpp"

namespace ostrakit {

using velmora::platform::NotificationCenter;

namespace {

// A function-local static, initialised once under the language's thread-safe rules, so every call
// logs through the same logger.
const velmora::support::Logger& logger() {
    static const velmora::support::Logger log(Ostrakit::subsystem(), "notifications");
    return log;
}

}  // namespace

const std::string& UNUserNotificationCenterNotifier::threadIdentifier() {
    // Built once; every notification's content carries this same string.
    static const std::string identifier =
        std::string(velmora::shared::VelmoraIdentity::appBundleIdentifier) + ".changes";
    return identifier;
}

// Held as an optional to match the return type; it is always engaged here.
const std::optional<std::string>& UNUserNotificationCenterNotifier::settingsURL() {
    // Fixed characters only, so the text is always a valid link.
    static const std::optional<std::string> url =
        "x-apple.systempreferences:com.apple.Notifications-Settings.extension?id=" +
        std::string(velmora::shared::VelmoraIdentity::appBundleIdentifier);
    return url;
}

UNUserNotificationCenterNotifier::UNUserNotificationCenterNotifier(std::shared_ptr<NotificationCenter> center)
    : center_(std::move(center)) {}

bool UNUserNotificationCenterNotifier::requestAuthorization() {
    velmora::platform::NotificationAuthorizationAnswer answer;
    // The category is set before the question on every call; if setting it throws, no question is
    // asked and the exception's text becomes the error.
    try {
        center_->setNotificationCategories({std::string(categoryIdentifier)});
        answer = center_->requestAuthorization(NotificationCenter::alert | NotificationCenter::sound |
                                               NotificationCenter::badge);
    } catch (const std::exception& error) {
        // A thrown exception becomes a refusal carrying the exception's text, so it is logged and
        // yields false, just like an error from the centre.
        answer = {false, error.what()};
    }
    // An error wins over the grant: an answer that is granted but carries an error still returns
    // false.
    if (answer.error) {
        logger().error("Benachrichtigungen nicht erlaubt: {}", *answer.error);
        return false;
    }
    return answer.granted;
}

void UNUserNotificationCenterNotifier::post(const std::string& title, const std::string& body,
                                            const std::string& identifier,
                                            const NotificationDestination& destination) {
    std::optional<std::string> error;
    try {
        // The centre reports failure as an optional message; an engaged value and a thrown
        // exception are handled alike.
        error = center_->add({identifier, makeContent(title, body, destination)});
    } catch (const std::exception& thrown) {
        error = thrown.what();
    }
    // Only logged; the caller gets no sign that delivery failed.
    if (error) {
        logger().error("Benachrichtigung nicht zugestellt: {}", *error);
    }
}

NotificationAuthorization UNUserNotificationCenterNotifier::authorizationStatus() const {
    // The centre is asked on every call; nothing is cached.
    return authorizationFromStatus(center_->authorizationStatus());
}

velmora::platform::NotificationContent UNUserNotificationCenterNotifier::makeContent(
    const std::string& title, const std::string& body, const NotificationDestination& destination) {
    // The destination only feeds userInfo; category, thread and sound are the same for every
    // notification.
    return velmora::platform::NotificationContent{
        .title = title,
        .body = body,
        .categoryIdentifier = std::string(categoryIdentifier),
        .threadIdentifier = threadIdentifier(),
        .userInfo = destination.userInfo(),
        .defaultSound = true,
    };
}

NotificationAuthorization UNUserNotificationCenterNotifier::authorizationFromStatus(std::int64_t status) {
    // Maps the centre's raw status to three states; a value outside the listed cases, such as 7,
    // falls to default and reads as denied.
    switch (status) {
        case NotificationCenter::notDetermined:
            return NotificationAuthorization::notDetermined;
        case NotificationCenter::authorized:
        case NotificationCenter::provisional:
        case NotificationCenter::ephemeral:
            return NotificationAuthorization::authorized;
        default:
            return NotificationAuthorization::denied;
    }
}

}  // namespace ostrakit
