/*
 * Groups one privacy service's shared grants with the severities of just those grants, which are
 * indexed by position in that list.
 */
#include "Ostrakit/Presentation/ServiceGroup.hpp"

#include "Support/Hasher.hpp"

namespace ostrakit {

ServiceGroup::ServiceGroup(PermissionService service, std::vector<SharedGrant> grants,
                           const SeverityIndex& severities)
    : service(std::move(service)), grants(std::move(grants)), severities(severities, this->grants, {}) {}

std::optional<RiskFinding::Severity> ServiceGroup::severity(std::string_view recordID) const {
    // Maps each flagged entry back to its grant by position; a grant that has no entry gives none.
    for (const GroupSeverities::Entry& entry : severities.entries()) {
        if (grants[entry.place]->id() == recordID) {
            return entry.severity;
        }
    }
    return std::nullopt;
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::ServiceGroup>::operator()(const ostrakit::ServiceGroup& value) const {
    return velmora::support::Hasher{}
        .add(value.service)
        .add(value.grants)
        .add(value.severities.byRecordID(value.grants, {}))
        .value();
}
