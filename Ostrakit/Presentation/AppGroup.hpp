#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/Presentation/GroupSeverities.hpp"
#include "Ostrakit/Presentation/SeverityIndex.hpp"
#include "Ostrakit/Records/AppIdentity.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"
#include "Ostrakit/Records/SharedRecords.hpp"

namespace ostrakit {

// The group key of an application: its bundle identifier, else its path, else its display name. Two
// identities with one key are one application, whatever else differs.
std::string groupKey(const AppIdentity& identity);

// An application identity shared with the record it was taken from.
using SharedAppIdentity = velmora::support::SharedValue<AppIdentity>;

// The grants and autostart items of one application, with the severities of exactly these records. The
// records are shared with the other lists of the same snapshot.
struct AppGroup {
    // Shared with the grant or autostart item it was taken from.
    SharedAppIdentity app;
    std::vector<SharedGrant> grants;
    std::vector<SharedAutostartItem> autostartItems;
    GroupSeverities severities;

    AppGroup() = default;
    // Keeps the order of the lists it is given; keeps only the index entries of these records.
    AppGroup(SharedAppIdentity app, std::vector<SharedGrant> grants, std::vector<SharedAutostartItem> autostartItems,
             const SeverityIndex& severities);

    // The group key of the app: what lists and selections identify the group by.
    std::string id() const { return groupKey(app); }
    std::optional<RiskFinding::Severity> highestSeverity() const { return severities.highest(); }
    bool isFlagged() const { return highestSeverity().has_value(); }
    // The severity of the group's record with the identifier; none when it is not flagged or not here.
    std::optional<RiskFinding::Severity> severity(std::string_view recordID) const;

    friend bool operator==(const AppGroup&, const AppGroup&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::AppGroup> {
    std::size_t operator()(const ostrakit::AppGroup& value) const;
};
