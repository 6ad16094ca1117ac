#include "Ostrakit/Records/ActionPolicy.hpp"

#include <algorithm>

#include "Shared/AppleIdentifier.hpp"

namespace ostrakit {

using Reason = ActionAvailabilityReason;
using velmora::shared::AppleIdentifier;

ActionPolicy::ActionPolicy(std::shared_ptr<const velmora::platform::SystemRoot> root)
    : appleComponent_(std::move(root)) {}

ActionAvailability ActionPolicy::availability(const PermissionGrant& grant) const {
    if (appleComponent_.isAppleComponent(grant)) {
        return ActionAvailability::readOnly(Reason::appleComponent);
    }
    // The reset tool works by bundle identifier only: a grant recorded for a path, or for another
    // identifier than the client now carries, cannot be reset.
    if (!grant.client.bundleID || *grant.client.bundleID != grant.clientID) {
        return ActionAvailability::readOnly(Reason::noBundleIdentifier);
    }
    switch (grant.client.presence) {
        case Presence::present:
            return ActionAvailability::available();
        case Presence::missing:
        case Presence::probablyMissing:
            return ActionAvailability::readOnly(Reason::notInstalled);
        case Presence::unknown:
            break;
    }
    return ActionAvailability::readOnly(Reason::presenceUnknown);
}

ActionAvailability ActionPolicy::availability(const AutostartItem& item) const {
    const bool managedBySystemSettings =
        item.kind == AutostartKind::loginItem || item.kind == AutostartKind::backgroundTask;
    // Items with a plist are Apple's only without signs of another maker; those without one by label or
    // owner alone.
    if (appleComponent_.isAppleComponent(item)) {
        return ActionAvailability::readOnly(Reason::appleComponent);
    }
    if (!item.plistPath) {
        return ActionAvailability::readOnly(managedBySystemSettings ? Reason::managedBySystemSettings
                                                                    : Reason::noPlist);
    }
    if (managedBySystemSettings) {
        return ActionAvailability::readOnly(Reason::managedBySystemSettings);
    }
    if (item.domain == AutostartDomain::system && AppleIdentifier::isApple(item.label)) {
        return ActionAvailability::readOnly(Reason::appleLabelInSystemDomain);
    }
    if (item.kind == AutostartKind::launchAgent && item.sessionTypes &&
        std::ranges::find(*item.sessionTypes, "Aqua") == item.sessionTypes->end()) {
        return ActionAvailability::readOnly(Reason::nonAquaSession);
    }
    return ActionAvailability::available();
}

}  // namespace ostrakit
