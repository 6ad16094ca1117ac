#include "Ostrakit/Presentation/InventoryPresenter.hpp"

#include <array>
#include <unordered_map>

#include "Ostrakit/Presentation/RecordOrder.hpp"
#include "Ostrakit/Presentation/RecordWords.hpp"
#include "Ostrakit/Records/PermissionCatalog.hpp"

namespace ostrakit {

namespace {

const std::string& serviceNameRef(const PermissionGrant& grant) {
    return RecordWords::serviceName(grant.service);
}

void orderGrantsByServiceName(std::vector<SharedGrant>& grants, const SeverityIndex& severities,
                              RecordOrder& names) {
    RecordOrder::sort(grants, [&](const PermissionGrant& grant) {
        std::string id = grant.id();
        const int weight = severityWeight(severities.severity(id));
        return RecordOrderKey{weight, names.cachedNameKey(serviceNameRef(grant)), std::move(id)};
    });
}

void orderGrantsByClientName(std::vector<SharedGrant>& grants, const SeverityIndex& severities,
                             RecordOrder& names) {
    RecordOrder::sort(grants, [&](const PermissionGrant& grant) {
        std::string id = grant.id();
        const int weight = severityWeight(severities.severity(id));
        return RecordOrderKey{weight, names.cachedNameKey(grant.client.displayName), std::move(id)};
    });
}

void orderItemsByLabel(std::vector<SharedAutostartItem>& items, const SeverityIndex& severities, RecordOrder& names) {
    RecordOrder::sort(items, [&](const AutostartItem& item) {
        std::string id = item.id();
        const int weight = severityWeight(severities.severity(id));
        return RecordOrderKey{weight, names.cachedNameKey(item.label), std::move(id)};
    });
}

void orderGroupsOfApps(std::vector<AppGroup>& groups, RecordOrder& names) {
    RecordOrder::sort(groups, [&](const AppGroup& group) {
        return RecordOrderKey{severityWeight(group.highestSeverity()), names.cachedNameKey(group.app.displayName),
                              group.id()};
    });
}

void orderGroupsOfServices(std::vector<ServiceGroup>& groups, RecordOrder& names) {
    RecordOrder::sort(groups, [&](const ServiceGroup& group) {
        return RecordOrderKey{severityWeight(group.highestSeverity()),
                              names.cachedNameKey(group.service.displayName), group.service.id};
    });
}

}  // namespace

std::string InventoryPresenter::serviceName(const PermissionGrant& grant) {
    return serviceNameRef(grant);
}

std::vector<AppGroup> InventoryPresenter::appGroups(const Snapshot& snapshot,
                                                    const std::vector<RiskFinding>& findings) {
    RecordOrder names;
    return appGroups(SharedRecords(snapshot), SeverityIndex(findings), names);
}

std::vector<ServiceGroup> InventoryPresenter::serviceGroups(const Snapshot& snapshot,
                                                            const std::vector<RiskFinding>& findings) {
    RecordOrder names;
    return serviceGroups(SharedRecords(snapshot), SeverityIndex(findings), names);
}

std::vector<AutostartSection> InventoryPresenter::autostartSections(const Snapshot& snapshot,
                                                                    const std::vector<RiskFinding>& findings) {
    RecordOrder names;
    return autostartSections(SharedRecords(snapshot), SeverityIndex(findings), names);
}

std::vector<AppGroup> InventoryPresenter::appGroups(const SharedRecords& records, const SeverityIndex& index,
                                                    RecordOrder& names) {
    struct Slot {
        const AppIdentity* app = nullptr;
        std::vector<SharedGrant> grants;
        std::vector<SharedAutostartItem> items;
    };
    std::vector<Slot> slots;
    std::unordered_map<std::string, std::size_t> slotOfKey;
    const auto slotFor = [&](const AppIdentity& identity) -> Slot& {
        const auto [entry, inserted] = slotOfKey.try_emplace(groupKey(identity), slots.size());
        if (inserted) {
            slots.push_back(Slot{&identity, {}, {}});
        }
        return slots[entry->second];
    };
    for (const SharedGrant& grant : records.grants) {
        slotFor(grant->client).grants.push_back(grant);
    }
    for (const SharedAutostartItem& item : records.autostartItems) {
        if (item->owner) {
            slotFor(*item->owner).items.push_back(item);
        }
    }
    std::vector<AppGroup> groups;
    groups.reserve(slots.size());
    for (Slot& slot : slots) {
        orderGrantsByServiceName(slot.grants, index, names);
        orderItemsByLabel(slot.items, index, names);
        groups.emplace_back(*slot.app, std::move(slot.grants), std::move(slot.items), index);
    }
    orderGroupsOfApps(groups, names);
    return groups;
}

std::vector<ServiceGroup> InventoryPresenter::serviceGroups(const SharedRecords& records, const SeverityIndex& index,
                                                            RecordOrder& names) {
    std::vector<std::vector<SharedGrant>> slots;
    std::unordered_map<std::string_view, std::size_t> slotOfService;
    for (const SharedGrant& grant : records.grants) {
        const auto [entry, inserted] = slotOfService.try_emplace(grant->service, slots.size());
        if (inserted) {
            slots.emplace_back();
        }
        slots[entry->second].push_back(grant);
    }
    std::vector<ServiceGroup> groups;
    groups.reserve(slots.size());
    for (std::vector<SharedGrant>& grants : slots) {
        PermissionService service = PermissionCatalog::service(grants.front()->service);
        orderGrantsByClientName(grants, index, names);
        groups.emplace_back(std::move(service), std::move(grants), index);
    }
    orderGroupsOfServices(groups, names);
    return groups;
}

std::vector<AutostartSection> InventoryPresenter::autostartSections(const SharedRecords& records,
                                                                    const SeverityIndex& index, RecordOrder& names) {
    constexpr std::array kinds{AutostartKind::loginItem, AutostartKind::launchAgent, AutostartKind::launchDaemon,
                               AutostartKind::backgroundTask};
    std::array<std::vector<SharedAutostartItem>, kinds.size()> byKind;
    for (const SharedAutostartItem& item : records.autostartItems) {
        byKind[static_cast<std::size_t>(item->kind)].push_back(item);
    }
    std::vector<AutostartSection> sections;
    for (std::size_t at = 0; at < kinds.size(); ++at) {
        if (byKind[at].empty()) {
            continue;
        }
        orderItemsByLabel(byKind[at], index, names);
        sections.emplace_back(kinds[at], std::move(byKind[at]), index);
    }
    return sections;
}

void InventoryPresenter::orderAppGroupGrants(std::vector<SharedGrant>& grants, const SeverityIndex& severities) {
    RecordOrder names;
    orderGrantsByServiceName(grants, severities, names);
}

void InventoryPresenter::orderItems(std::vector<SharedAutostartItem>& items, const SeverityIndex& severities) {
    RecordOrder names;
    orderItemsByLabel(items, severities, names);
}

void InventoryPresenter::orderServiceGroupGrants(std::vector<SharedGrant>& grants,
                                                 const SeverityIndex& severities) {
    RecordOrder names;
    orderGrantsByClientName(grants, severities, names);
}

void InventoryPresenter::orderAppGroups(std::vector<AppGroup>& groups) {
    RecordOrder names;
    orderGroupsOfApps(groups, names);
}

void InventoryPresenter::orderServiceGroups(std::vector<ServiceGroup>& groups) {
    RecordOrder names;
    orderGroupsOfServices(groups, names);
}

namespace {

// The flag test of a group's records: an entry in the group's own severities.
template <class Group>
InventoryFilter::FlagLookup flaggedIn(const Group& group) {
    return [&group](const std::string& recordID) { return group.severities.severity(recordID).has_value(); };
}

}  // namespace

std::vector<AppGroup> InventoryPresenter::filterAppGroups(const std::vector<AppGroup>& groups, std::string_view search,
                                                          GrantStateFilter state, ScopeFilter scope,
                                                          bool onlyFlagged) {
    const InventoryFilter filter(search, state, scope, onlyFlagged);
    std::vector<AppGroup> kept;
    for (const AppGroup& group : groups) {
        const auto isFlagged = flaggedIn(group);
        std::vector<SharedGrant> grants = filter.kept(group.grants, isFlagged);
        std::vector<SharedAutostartItem> items = filter.kept(group.autostartItems, isFlagged);
        if (!grants.empty() || !items.empty()) {
            kept.emplace_back(group.app, std::move(grants), std::move(items), group.severities);
        }
    }
    orderAppGroups(kept);
    return kept;
}

std::vector<ServiceGroup> InventoryPresenter::filterServiceGroups(const std::vector<ServiceGroup>& groups,
                                                                  std::string_view search, GrantStateFilter state,
                                                                  ScopeFilter scope, bool onlyFlagged) {
    const InventoryFilter filter(search, state, scope, onlyFlagged);
    std::vector<ServiceGroup> kept;
    for (const ServiceGroup& group : groups) {
        std::vector<SharedGrant> grants = filter.kept(group.grants, flaggedIn(group));
        if (!grants.empty()) {
            kept.emplace_back(group.service, std::move(grants), group.severities);
        }
    }
    orderServiceGroups(kept);
    return kept;
}

std::vector<AutostartSection> InventoryPresenter::filterAutostartSections(
    const std::vector<AutostartSection>& sections, std::string_view search, GrantStateFilter state,
    ScopeFilter scope, bool onlyFlagged) {
    const InventoryFilter filter(search, state, scope, onlyFlagged);
    std::vector<AutostartSection> kept;
    for (const AutostartSection& section : sections) {
        std::vector<SharedAutostartItem> items = filter.kept(section.items, flaggedIn(section));
        if (!items.empty()) {
            kept.emplace_back(section.kind, std::move(items), section.severities);
        }
    }
    return kept;
}

}  // namespace ostrakit
