#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/Monitoring/RiskFinding.hpp"
#include "Ostrakit/Presentation/AppGroup.hpp"
#include "Ostrakit/Presentation/AutostartSection.hpp"
#include "Ostrakit/Presentation/IndexedRecords.hpp"
#include "Ostrakit/Presentation/InventoryFilter.hpp"
#include "Ostrakit/Presentation/RecordOrder.hpp"
#include "Ostrakit/Presentation/ServiceGroup.hpp"
#include "Ostrakit/Records/SharedRecords.hpp"
#include "Ostrakit/Records/Snapshot.hpp"

namespace ostrakit {

// The grouped lists of the permission and autostart screens, flagged entries first (RecordOrder).
// Pure value code: each call builds one severity index from the findings and hands it to every group.
struct InventoryPresenter {
    // By owning application: each key's grants, and its owned autostart items; items without owner
    // are in no app group. The group's app is the first identity met for the key (grant clients in
    // snapshot order, then item owners).
    static std::vector<AppGroup> appGroups(const Snapshot& snapshot, const std::vector<RiskFinding>& findings);
    // By privacy service; a service the catalogue lacks is shown by its raw identifier.
    static std::vector<ServiceGroup> serviceGroups(const Snapshot& snapshot, const std::vector<RiskFinding>& findings);
    // By kind, in the kind order login item, launch agent, launch daemon, background task; empty kinds
    // have no section.
    static std::vector<AutostartSection> autostartSections(const Snapshot& snapshot,
                                                           const std::vector<RiskFinding>& findings);

    // The same over a snapshot's shared records, which the groups then share, with an index already
    // built and name keys shared across the three lists of one snapshot.
    static std::vector<AppGroup> appGroups(const SharedRecords& records, const SeverityIndex& index,
                                           RecordOrder& names);
    static std::vector<ServiceGroup> serviceGroups(const SharedRecords& records, const SeverityIndex& index,
                                                   RecordOrder& names);
    static std::vector<AutostartSection> autostartSections(const SharedRecords& records, const SeverityIndex& index,
                                                           RecordOrder& names);
    // The same with the records' identifiers and severities worked out once for all three lists.
    static std::vector<AppGroup> appGroups(const IndexedRecords& records, RecordOrder& names);
    static std::vector<ServiceGroup> serviceGroups(const IndexedRecords& records, RecordOrder& names);
    static std::vector<AutostartSection> autostartSections(const IndexedRecords& records, RecordOrder& names);

    // The record order of the groups' records and of the groups themselves, for whoever rebuilds groups
    // (the list filters): grants of an app group by service name, its items by label, grants of a service
    // group by client name, app groups by app name, service groups by service name.
    static void orderAppGroupGrants(std::vector<SharedGrant>& grants, const SeverityIndex& severities);
    static void orderItems(std::vector<SharedAutostartItem>& items, const SeverityIndex& severities);
    static void orderServiceGroupGrants(std::vector<SharedGrant>& grants, const SeverityIndex& severities);
    static void orderAppGroups(std::vector<AppGroup>& groups);
    static void orderServiceGroups(std::vector<ServiceGroup>& groups);

    // The groups narrowed to the records the list filter keeps (InventoryFilter), a record flagged when
    // its group has a severity for it. Groups left empty are dropped; the others are rebuilt, so their
    // severities shrink to the kept records, and app and service groups are ordered again since a
    // group's highest severity may have gone. Sections keep their kind order.
    static std::vector<AppGroup> filterAppGroups(const std::vector<AppGroup>& groups, std::string_view search,
                                                 GrantStateFilter state, ScopeFilter scope, bool onlyFlagged);
    static std::vector<ServiceGroup> filterServiceGroups(const std::vector<ServiceGroup>& groups,
                                                         std::string_view search, GrantStateFilter state,
                                                         ScopeFilter scope, bool onlyFlagged);
    static std::vector<AutostartSection> filterAutostartSections(const std::vector<AutostartSection>& sections,
                                                                 std::string_view search, GrantStateFilter state,
                                                                 ScopeFilter scope, bool onlyFlagged);

    // The catalogue's display name of a grant's service, or the raw identifier.
    static std::string serviceName(const PermissionGrant& grant);
};

}  // namespace ostrakit
