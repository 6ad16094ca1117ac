/*
 * Supplies the System Settings link for the automation permission, a trash that refuses every
 * item, and hashes for trash outcomes and reports that cover every field the equality operators
 * compare.
 */
#include "Ostrakit/Actions/TrashPerforming.hpp"

#include "Ostrakit/Records/PermissionCatalog.hpp"
#include "Support/Hasher.hpp"

namespace ostrakit {

const std::optional<std::string>& TrashPermission::settingsURL() {
    // A function-local static is initialised once, even with concurrent first calls, and every
    // call returns the same reference.
    static const std::optional<std::string> url =
        PermissionCatalog::service(PermissionService::automationServiceID).settingsURL();
    return url;
}

TrashPermission UnavailableTrash::permission() {
    return TrashPermission::unavailable(message);
}

// The blocking reason is ignored. Outcomes are keyed by path, so duplicates collapse into one
// entry, and failure is set even for an empty list.
TrashReport UnavailableTrash::trash(const std::vector<LeftoverCandidate>& candidates, const BlockingReason&) {
    TrashReport report;
    for (const auto& candidate : candidates) {
        report.outcomes.emplace(candidate.path, TrashItemOutcome::remaining(message));
    }
    report.failure = message;
    return report;
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::TrashItemOutcome>::operator()(const ostrakit::TrashItemOutcome& value) const {
    return velmora::support::Hasher{}.add(static_cast<int>(value.kind)).add(value.text).value();
}

std::size_t std::hash<ostrakit::TrashReport>::operator()(const ostrakit::TrashReport& value) const {
    velmora::support::Hasher hasher;
    // The map iterates in key order, so equal reports always feed the hasher the same sequence.
    hasher.add(value.outcomes.size());
    for (const auto& [path, outcome] : value.outcomes) {
        hasher.add(path).add(std::hash<ostrakit::TrashItemOutcome>{}(outcome));
    }
    return hasher.add(value.failure).value();
}
