/*
 * Builds an application's group from its shared records, finds the severity of one of its records
 * and hashes a group. The group's severity entries point at records by place: a place below the
 * grant count is a grant, and higher places count on into the autostart items. Both lists must
 * therefore keep the order the group was built with.
 */
#include "Ostrakit/Presentation/AppGroup.hpp"

#include "Support/Hasher.hpp"

namespace ostrakit {

// The first identifier present wins, so two identities with one bundle identifier group together
// even when their paths differ.
std::string groupKey(const AppIdentity& identity) {
    if (identity.bundleID) {
        return *identity.bundleID;
    }
    if (identity.path) {
        return *identity.path;
    }
    return identity.displayName;
}

// The severities are built from this->grants and this->autostartItems, the moved-in members,
// because the parameters are empty after the move. The member order sets both lists before
// severities.
AppGroup::AppGroup(SharedAppIdentity app, std::vector<SharedGrant> grants,
                   std::vector<SharedAutostartItem> autostartItems, const SeverityIndex& severities)
    : app(std::move(app)),
      grants(std::move(grants)),
      autostartItems(std::move(autostartItems)),
      severities(severities, this->grants, this->autostartItems) {}

std::optional<RiskFinding::Severity> AppGroup::severity(std::string_view recordID) const {
    // Flagged records are few: each one's identifier is made and compared.
    for (const GroupSeverities::Entry& entry : severities.entries()) {
        // With 2 grants, place 1 reads grants[1] and place 3 reads autostartItems[1].
        const bool matches = entry.place < grants.size()
                                 ? grants[entry.place]->id() == recordID
                                 : autostartItems[entry.place - grants.size()]->id() == recordID;
        if (matches) {
            return entry.severity;
        }
    }
    return std::nullopt;
}

}  // namespace ostrakit

// The severities are hashed through byRecordID, given the group's own two lists.
std::size_t std::hash<ostrakit::AppGroup>::operator()(const ostrakit::AppGroup& value) const {
    return velmora::support::Hasher{}
        .add(value.app)
        .add(value.grants)
        .add(value.autostartItems)
        .add(value.severities.byRecordID(value.grants, value.autostartItems))
        .value();
}
