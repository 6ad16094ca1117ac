#include "Ostrakit/Presentation/ServiceGroup.hpp"

#include "Support/Hasher.hpp"

namespace ostrakit {

ServiceGroup::ServiceGroup(PermissionService service, std::vector<SharedGrant> grants,
                           const SeverityIndex& severities)
    : service(std::move(service)), grants(std::move(grants)) {
    if (severities.isEmpty()) {
        return;
    }
    for (const PermissionGrant& grant : this->grants) {
        std::string id = grant.id();
        if (const auto severity = severities.severity(id)) {
            this->severities.byRecordID.insert_or_assign(std::move(id), *severity);
        }
    }
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::ServiceGroup>::operator()(const ostrakit::ServiceGroup& value) const {
    return velmora::support::Hasher{}.add(value.service).add(value.grants).add(value.severities).value();
}
