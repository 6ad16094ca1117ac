#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/Presentation/GroupSeverities.hpp"
#include "Ostrakit/Presentation/SeverityIndex.hpp"
#include "Ostrakit/Records/PermissionCatalog.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"
#include "Ostrakit/Records/SharedRecords.hpp"

namespace ostrakit {

// The grants of one privacy service, with the severities of exactly these grants.
struct ServiceGroup {
    PermissionService service;
    // Shared with the other lists of the same snapshot.
    std::vector<SharedGrant> grants;
    GroupSeverities severities;

    ServiceGroup() = default;
    // Keeps the order of the grants it is given; keeps only the index entries of these grants.
    ServiceGroup(PermissionService service, std::vector<SharedGrant> grants, const SeverityIndex& severities);

    const std::string& id() const { return service.id; }
    std::optional<RiskFinding::Severity> highestSeverity() const { return severities.highest(); }
    bool isFlagged() const { return highestSeverity().has_value(); }
    // The severity of the group's grant with the identifier; none when it is not flagged or not here.
    std::optional<RiskFinding::Severity> severity(std::string_view recordID) const;

    friend bool operator==(const ServiceGroup&, const ServiceGroup&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::ServiceGroup> {
    std::size_t operator()(const ostrakit::ServiceGroup& value) const;
};
