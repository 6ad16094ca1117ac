/*
 * Installs the notification centre's response handler, which turns each clicked notification into
 * a destination for the caller.
 */
#include "Ostrakit/Monitoring/NotificationClicks.hpp"

#include <utility>

namespace ostrakit {

void routeNotificationClicks(velmora::platform::NotificationCenter& center,
                             std::function<void(const NotificationDestination&)> open) {
    // An empty callback clears the handler instead of installing one.
    if (!open) {
        center.setResponseHandler({});
        return;
    }
    center.setResponseHandler(
        [open = std::move(open)](const velmora::platform::NotificationResponse& response) {
            // Missing or unreadable user info falls back to the history.
            open(NotificationDestination::fromUserInfo(response.userInfo)
                     .value_or(NotificationDestination{NotificationDestination::History{}}));
        });
}

}  // namespace ostrakit
