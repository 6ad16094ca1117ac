#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace ostrakit {

// Why an action may not touch a record. The text is shown verbatim as a disabled button's explanation
// and as the message of ActionError::notAllowed.
enum class ActionAvailabilityReason {
    appleComponent,
    notInstalled,
    presenceUnknown,
    noBundleIdentifier,
    managedBySystemSettings,
    noPlist,
    nonAquaSession,
    appleLabelInSystemDomain,
    // Never given by the policy: the autostart actions find it out at run time.
    conflictingService,
};

std::string_view description(ActionAvailabilityReason reason);

// Whether an action may act on a record: available, or read-only with a reason.
struct ActionAvailability {
    // Absent for available.
    std::optional<ActionAvailabilityReason> readOnlyReason;

    static ActionAvailability available() { return {}; }
    static ActionAvailability readOnly(ActionAvailabilityReason reason) { return {reason}; }

    bool isAvailable() const { return !readOnlyReason; }

    friend bool operator==(const ActionAvailability&, const ActionAvailability&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::ActionAvailability> {
    std::size_t operator()(const ostrakit::ActionAvailability& value) const {
        return value.readOnlyReason ? static_cast<std::size_t>(*value.readOnlyReason) + 1 : 0;
    }
};
