#pragma once

#include <string>

#include "Ostrakit/Monitoring/NotificationDestination.hpp"

namespace ostrakit {

// The seam through which change notifications reach the user. Both calls block for the platform's
// answer (keep them off the GUI thread) and never fail towards the caller.
class UserNotifying {
  public:
    virtual ~UserNotifying() = default;

    // Whether notifications are allowed.
    virtual bool requestAuthorization() = 0;
    virtual void post(const std::string& title, const std::string& body, const std::string& identifier,
                      const NotificationDestination& destination) = 0;
};

}  // namespace ostrakit
