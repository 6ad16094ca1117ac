#pragma once

#include <functional>

#include "Ostrakit/Monitoring/NotificationDestination.hpp"
#include "Platform/NotificationCenter.hpp"

namespace ostrakit {

// Hands every click on a notification of ours to `open`, with the place it leads to: the destination
// its user info carries, or the history when it carries none that reads back. The destination is a
// key for the current snapshot; `open` looks it up, it never opens a path. Replaces the centre's
// response handler; an empty `open` stops the routing. `open` may be called on any thread.
void routeNotificationClicks(velmora::platform::NotificationCenter& center,
                             std::function<void(const NotificationDestination&)> open);

}  // namespace ostrakit
