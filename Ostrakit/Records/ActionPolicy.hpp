#pragma once

#include <memory>

#include "Ostrakit/Records/ActionAvailability.hpp"
#include "Ostrakit/Records/AppleComponent.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// Whether a grant may be reset, or an autostart item enabled, disabled or removed. Asked by the screens
// to grey a control out and again by the performers, which refuse the same records, so no caller can
// get past it. Pure apart from the Apple-component tests, which look at the root's paths (links and
// real paths) at the moment of the call.
class ActionPolicy {
  public:
    explicit ActionPolicy(std::shared_ptr<const velmora::platform::SystemRoot> root);

    ActionAvailability availability(const PermissionGrant& grant) const;
    // One rule set for enabling, disabling and removing.
    ActionAvailability availability(const AutostartItem& item) const;

  private:
    AppleComponent appleComponent_;
};

}  // namespace ostrakit
