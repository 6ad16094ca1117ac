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

void orderGrantsByServiceName(std::vector<PermissionGrant>& grants, const SeverityIndex& severities,
                              RecordOrder& names) {
    RecordOrder::sort(grants, [&](const PermissionGrant& grant) {
        std::string id = grant.id();
        const int weight = severityWeight(severities.severity(id));
        return RecordOrderKey{weight, names.cachedNameKey(serviceNameRef(grant)), std::move(id)};
    });
}

void orderGrantsByClientName(std::vector<PermissionGrant>& grants, const SeverityIndex& severities,
                             RecordOrder& names) {
    RecordOrder::sort(grants, [&](const PermissionGrant& grant) {
        std::string id = grant.id();
        const int weight = severityWeight(severities.severity(id));
        return RecordOrderKey{weight, names.cachedNameKey(grant.client.displayName), std::move(id)};
    });
}

void orderItemsByLabel(std::vector<AutostartItem>& items, const SeverityIndex& severities, RecordOrder& names) {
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
    const SeverityIndex index(findings);
    struct Slot {
        const AppIdentity* app = nullptr;
        std::vector<PermissionGrant> grants;
        std::vector<AutostartItem> items;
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
    for (const PermissionGrant& grant : snapshot.grants) {
        slotFor(grant.client).grants.push_back(grant);
    }
    for (const AutostartItem& item : snapshot.autostartItems) {
        if (item.owner) {
            slotFor(*item.owner).items.push_back(item);
        }
    }
    RecordOrder names;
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

std::vector<ServiceGroup> InventoryPresenter::serviceGroups(const Snapshot& snapshot,
                                                            const std::vector<RiskFinding>& findings) {
    const SeverityIndex index(findings);
    std::vector<std::vector<PermissionGrant>> slots;
    std::unordered_map<std::string_view, std::size_t> slotOfService;
    for (const PermissionGrant& grant : snapshot.grants) {
        const auto [entry, inserted] = slotOfService.try_emplace(grant.service, slots.size());
        if (inserted) {
            slots.emplace_back();
        }
        slots[entry->second].push_back(grant);
    }
    RecordOrder names;
    std::vector<ServiceGroup> groups;
    groups.reserve(slots.size());
    for (std::vector<PermissionGrant>& grants : slots) {
        PermissionService service = PermissionCatalog::service(grants.front().service);
        orderGrantsByClientName(grants, index, names);
        groups.emplace_back(std::move(service), std::move(grants), index);
    }
    orderGroupsOfServices(groups, names);
    return groups;
}

std::vector<AutostartSection> InventoryPresenter::autostartSections(const Snapshot& snapshot,
                                                                    const std::vector<RiskFinding>& findings) {
    const SeverityIndex index(findings);
    constexpr std::array kinds{AutostartKind::loginItem, AutostartKind::launchAgent, AutostartKind::launchDaemon,
                               AutostartKind::backgroundTask};
    std::array<std::vector<AutostartItem>, kinds.size()> byKind;
    for (const AutostartItem& item : snapshot.autostartItems) {
        byKind[static_cast<std::size_t>(item.kind)].push_back(item);
    }
    RecordOrder names;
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

void InventoryPresenter::orderAppGroupGrants(std::vector<PermissionGrant>& grants, const SeverityIndex& severities) {
    RecordOrder names;
    orderGrantsByServiceName(grants, severities, names);
}

void InventoryPresenter::orderItems(std::vector<AutostartItem>& items, const SeverityIndex& severities) {
    RecordOrder names;
    orderItemsByLabel(items, severities, names);
}

void InventoryPresenter::orderServiceGroupGrants(std::vector<PermissionGrant>& grants,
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

}  // namespace ostrakit
