#include "Ostrakit/Presentation/AppGroup.hpp"

#include <unordered_set>

#include "Support/Hasher.hpp"

namespace ostrakit {

std::string groupKey(const AppIdentity& identity) {
    if (identity.bundleID) {
        return *identity.bundleID;
    }
    if (identity.path) {
        return *identity.path;
    }
    return identity.displayName;
}

namespace {

SeverityIndex restricted(const SeverityIndex& index, const std::vector<SharedGrant>& grants,
                         const std::vector<SharedAutostartItem>& items) {
    SeverityIndex result;
    if (index.isEmpty()) {
        return result;
    }
    for (const PermissionGrant& grant : grants) {
        std::string id = grant.id();
        if (const auto severity = index.severity(id)) {
            result.byRecordID.insert_or_assign(std::move(id), *severity);
        }
    }
    for (const AutostartItem& item : items) {
        std::string id = item.id();
        if (const auto severity = index.severity(id)) {
            result.byRecordID.insert_or_assign(std::move(id), *severity);
        }
    }
    return result;
}

}  // namespace

AppGroup::AppGroup(SharedAppIdentity app, std::vector<SharedGrant> grants, std::vector<SharedAutostartItem> autostartItems,
                   const SeverityIndex& severities)
    : app(std::move(app)),
      grants(std::move(grants)),
      autostartItems(std::move(autostartItems)),
      severities(restricted(severities, this->grants, this->autostartItems)) {}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::AppGroup>::operator()(const ostrakit::AppGroup& value) const {
    return velmora::support::Hasher{}
        .add(value.app)
        .add(value.grants)
        .add(value.autostartItems)
        .add(value.severities)
        .value();
}
