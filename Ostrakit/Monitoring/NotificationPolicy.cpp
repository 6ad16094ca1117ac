/*
 * Decides for each change event whether it becomes a notification. An event whose subject is not a
 * security check always passes. A check passes only on a modification where both sides are checks,
 * and then only if the enrolled flag flipped for device management or, for any other kind, the
 * comparable state rose.
 */
#include "Ostrakit/Monitoring/NotificationPolicy.hpp"

#include <optional>

namespace ostrakit {

namespace {

// The state, or the last known one when the state is unknown; none when neither helps.
std::optional<SecurityState> comparableState(const SecurityCheck& check) {
    const auto state = check.effectiveState();
    // An unknown state that remains after effectiveState() gives none, so such a check is never
    // compared and never notifies.
    if (!state || *state == SecurityState::unknown) {
        return std::nullopt;
    }
    return state;
}

}  // namespace

bool NotificationPolicy::shouldNotify(const ChangeEvent& event) const {
    const auto* check = event.subject().get<SecurityCheck>();
    if (check == nullptr) {
        return true;
    }
    // Added and removed checks stop here, as does a modification recorded without its earlier
    // subject.
    if (event.kind() != ChangeEvent::Kind::modified || !event.before()) {
        return false;
    }
    const auto* before = event.before()->get<SecurityCheck>();
    if (before == nullptr) {
        return false;
    }
    if (check->kind() == SecurityCheckKind::mdmEnrollment) {
        const auto* oldFacts =
            before->facts() ? before->facts()->as<SecurityFacts::MDMEnrollment>() : nullptr;
        const auto* newFacts = check->facts() ? check->facts()->as<SecurityFacts::MDMEnrollment>() : nullptr;
        // Only a flip of the enrolled flag counts, in either direction. If either side lacks
        // enrolment facts, nothing is sent, whatever the states did.
        return oldFacts != nullptr && newFacts != nullptr && oldFacts->enrolled != newFacts->enrolled;
    }
    const auto old = comparableState(*before);
    const auto now = comparableState(*check);
    // Both states must be comparable. For example, warning to critical notifies, while critical to
    // warning or warning to warning does not.
    return old && now && isLessSevere(*old, *now);
}

}  // namespace ostrakit
