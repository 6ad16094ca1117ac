/*
 * Turns a snapshot's grants and autostart items into three grouped lists (by owning app, by
 * privacy service and by autostart kind) and narrows such lists with InventoryFilter. A build
 * gives each record a slot, packs each slot's record positions into one array with Grouping,
 * orders each group's positions by severity, name and identifier, makes one key per group, and
 * only then creates the groups in key order. Identifiers and severities come from IndexedRecords
 * by position, and name sort keys come from the RecordOrder passed in, which may be shared across
 * the three lists. Filtering rebuilds the kept groups and orders app and service groups again.
 */
#include "Ostrakit/Presentation/InventoryPresenter.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

#include "Ostrakit/Foundation/SlotsByKey.hpp"
#include "Ostrakit/History/RecordWords.hpp"
#include "Ostrakit/Presentation/RecordOrder.hpp"
#include "Ostrakit/Records/PermissionCatalog.hpp"

namespace ostrakit {

namespace {

// Returns a reference so orderPositions can use it as a name function without copying the string
// for each key.
const std::string& serviceNameRef(const PermissionGrant& grant) {
    return RecordWords::serviceName(grant.service);
}

// The group key (groupKey) as a view of the identity's own text.
std::string_view groupKeyOf(const AppIdentity& identity) {
    // The key prefers the bundle identifier, then the path, then the display name, so two
    // identities with the same bundle identifier fall in one group whatever their paths or names.
    // The view points into the identity, which must outlive it.
    if (identity.bundleID) {
        return *identity.bundleID;
    }
    if (identity.path) {
        return *identity.path;
    }
    return identity.displayName;
}

void orderGrantsByServiceName(std::vector<SharedGrant>& grants, const SeverityIndex& severities,
                              RecordOrder& names) {
    // Each grant's identifier is stored in ids for the whole sort, and the key is made with that
    // stored copy. The reserve keeps stored entries from moving as long as the key function runs
    // no more than once per grant.
    std::vector<std::string> ids;
    ids.reserve(grants.size());
    RecordOrder::sort(grants, [&](const PermissionGrant& grant) {
        const std::string& id = ids.emplace_back(grant.id());
        return RecordOrderKey{severityWeight(severities.severity(id)),
                              names.cachedNameKey(serviceNameRef(grant)), id};
    });
}

void orderGrantsByClientName(std::vector<SharedGrant>& grants, const SeverityIndex& severities,
                             RecordOrder& names) {
    std::vector<std::string> ids;
    ids.reserve(grants.size());
    RecordOrder::sort(grants, [&](const PermissionGrant& grant) {
        const std::string& id = ids.emplace_back(grant.id());
        return RecordOrderKey{severityWeight(severities.severity(id)),
                              names.cachedNameKey(grant.client.displayName), id};
    });
}

void orderItemsByLabel(std::vector<SharedAutostartItem>& items, const SeverityIndex& severities, RecordOrder& names) {
    std::vector<std::string> ids;
    ids.reserve(items.size());
    RecordOrder::sort(items, [&](const AutostartItem& item) {
        const std::string& id = ids.emplace_back(item.id());
        return RecordOrderKey{severityWeight(severities.severity(id)), names.cachedNameKey(item.label), id};
    });
}

void orderGroupsOfApps(std::vector<AppGroup>& groups, RecordOrder& names) {
    // Ties on severity and name fall back to the group key, so two apps with the same display name
    // keep a fixed order.
    RecordOrder::sort(groups, [&](const AppGroup& group) {
        return RecordOrderKey{severityWeight(group.highestSeverity()),
                              names.cachedNameKey(group.app->displayName), groupKeyOf(group.app)};
    });
}

void orderGroupsOfServices(std::vector<ServiceGroup>& groups, RecordOrder& names) {
    RecordOrder::sort(groups, [&](const ServiceGroup& group) {
        return RecordOrderKey{severityWeight(group.highestSeverity()),
                              names.cachedNameKey(group.service.displayName), group.service.id};
    });
}

// The shared records at the positions, in their order.
template <class Shared>
std::vector<Shared> recordsAt(const std::vector<Shared>& records, const std::size_t* positions, std::size_t count) {
    // Copies one element per position, so the result has exactly count entries, in the positions'
    // order.
    std::vector<Shared> picked;
    picked.reserve(count);
    for (std::size_t at = 0; at < count; ++at) {
        picked.push_back(records[positions[at]]);
    }
    return picked;
}

// For groups whose severities are set afterwards.
const SeverityIndex& noSeverities() {
    // One empty index made on first use and shared by all calls; groups built with it get their
    // real severities assigned right after.
    static const SeverityIndex none;
    return none;
}

// Groups are mostly small: up to this many records they are ordered by insertion, in place, which is
// stable as the library's sort is and so gives the same order, without its buffers.
constexpr std::size_t smallSort = 24;

// Sorts `count` positions together with their keys, stably.
void insertionSort(std::size_t* positions, RecordOrderKey* keys, std::size_t count) {
    // Moves each key left past every strictly greater key; an equal key stops the shift, so equal
    // keys keep their input order. Example: keys 2, 1, 1 with positions 7, 8, 9 become 1, 1, 2
    // with positions 8, 9, 7.
    for (std::size_t at = 1; at < count; ++at) {
        const RecordOrderKey key = keys[at];
        const std::size_t position = positions[at];
        std::size_t to = at;
        for (; to > 0 && key < keys[to - 1]; --to) {
            keys[to] = keys[to - 1];
            positions[to] = positions[to - 1];
        }
        keys[to] = key;
        positions[to] = position;
    }
}

// Orders record positions as the lists order their records: by severity, by the name `nameOf` gives,
// by identifier. `keys` is room the caller keeps across calls, so most groups sort without allocating.
template <class Shared, class NameOf>
void orderPositions(std::size_t* positions, std::size_t count, const std::vector<Shared>& records,
                    const std::vector<std::string_view>& ids,
                    const std::vector<std::optional<RiskFinding::Severity>>& severities, RecordOrder& names,
                    std::vector<RecordOrderKey>& keys, NameOf&& nameOf) {
    if (count < 2) {
        return;
    }
    // Larger groups go to RecordOrder::sortPositions, which takes a key function instead of a
    // prepared key array.
    if (count > smallSort) {
        RecordOrder::sortPositions(positions, count, [&](std::size_t position) {
            return RecordOrderKey{severityWeight(severities[position]),
                                  names.cachedNameKey(nameOf(*records[position])), ids[position]};
        });
        return;
    }
    // Clearing keeps the capacity, so later groups reuse the same storage; keys[at] belongs to
    // positions[at] and both are sorted together.
    keys.clear();
    for (std::size_t at = 0; at < count; ++at) {
        const std::size_t position = positions[at];
        keys.push_back(RecordOrderKey{severityWeight(severities[position]),
                                      names.cachedNameKey(nameOf(*records[position])), ids[position]});
    }
    insertionSort(positions, keys.data(), count);
}

// Starts from the given highest, so one call's result can seed the next, as app groups do for
// grants and then items; records without severity are skipped. Example: seed none and severities
// unset, a, b with a < b gives b.
std::optional<RiskFinding::Severity> highestAt(const std::size_t* positions, std::size_t count,
                                               const std::vector<std::optional<RiskFinding::Severity>>& severities,
                                               std::optional<RiskFinding::Severity> highest) {
    for (std::size_t at = 0; at < count; ++at) {
        if (const auto severity = severities[positions[at]]; severity && (!highest || *highest < *severity)) {
            highest = severity;
        }
    }
    return highest;
}

// Record positions grouped by the slot of each record, each group in record order, in one array: the
// positions of slot s are positions[offsets[s]] up to positions[offsets[s + 1]].
struct Grouping {
    std::vector<std::size_t> offsets;
    std::vector<std::size_t> positions;

    // Marks a record that belongs to no slot; such a record takes no place in positions.
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    // `slotOf` has each record's slot, or none for a record in no group.
    Grouping(const std::vector<std::size_t>& slotOf, std::size_t slots) : offsets(slots + 1, 0) {
        // A counting sort: count each slot's records one entry ahead, turn the counts into start
        // offsets by running sums, then drop each record at its slot's next free place. Example:
        // slotOf 1, 0, none, 1 with two slots gives counts 0, 1, 2, offsets 0, 1, 3 and positions
        // 1, 0, 3, so slot 1 holds records 0 and 3. Every slot other than none must be below
        // slots.
        for (const std::size_t slot : slotOf) {
            if (slot != none) {
                ++offsets[slot + 1];
            }
        }
        for (std::size_t slot = 0; slot < slots; ++slot) {
            offsets[slot + 1] += offsets[slot];
        }
        positions.resize(offsets[slots]);
        // One write cursor per slot, starting at that slot's offset; records are visited in order,
        // so each slot's positions come out ascending.
        std::vector<std::size_t> next(offsets.begin(), offsets.end() - 1);
        for (std::size_t record = 0; record < slotOf.size(); ++record) {
            if (slotOf[record] != none) {
                positions[next[slotOf[record]]++] = record;
            }
        }
    }

    std::size_t* begin(std::size_t slot) { return positions.data() + offsets[slot]; }
    std::size_t count(std::size_t slot) const { return offsets[slot + 1] - offsets[slot]; }
};

const std::string& labelOf(const AutostartItem& item) {
    return item.label;
}

const std::string& clientNameOf(const PermissionGrant& grant) {
    return grant.client.displayName;
}

}  // namespace

std::string InventoryPresenter::serviceName(const PermissionGrant& grant) {
    return serviceNameRef(grant);
}

std::vector<AppGroup> InventoryPresenter::appGroups(const Snapshot& snapshot,
                                                    const std::vector<RiskFinding>& findings) {
    // Each snapshot entry point makes its own RecordOrder, so name keys are not shared between
    // separate calls.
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
    return appGroups(IndexedRecords(records, index), names);
}

std::vector<ServiceGroup> InventoryPresenter::serviceGroups(const SharedRecords& records, const SeverityIndex& index,
                                                            RecordOrder& names) {
    return serviceGroups(IndexedRecords(records, index), names);
}

std::vector<AutostartSection> InventoryPresenter::autostartSections(const SharedRecords& records,
                                                                    const SeverityIndex& index, RecordOrder& names) {
    return autostartSections(IndexedRecords(records, index), names);
}

std::vector<AppGroup> InventoryPresenter::appGroups(const IndexedRecords& indexed, RecordOrder& names) {
    const SharedRecords& records = indexed.records;
    // Each group's first identity, found by its key, a view of the shared records' own text. The group
    // shares the identity with the record it came from.
    std::vector<SharedAppIdentity> apps;
    // Sized for the most keys possible: one per grant plus one per item.
    SlotsByKey slotOfKey(records.grants.size() + records.autostartItems.size());
    // Gives the slot for the identity's key. A new key takes the next free slot and records that
    // identity as its group's app. The key views the shared record's text, which records keeps
    // alive.
    const auto slotFor = [&](const auto& record, const AppIdentity& identity) {
        const auto [slot, inserted] = slotOfKey.tryEmplace(groupKeyOf(identity), apps.size());
        if (inserted) {
            // An aliasing pointer: it shares ownership with the record but points at the identity
            // inside it, so the identity lives as long as the group holds it.
            apps.emplace_back(std::shared_ptr<const AppIdentity>(record.shared(), &identity));
        }
        return slot;
    };
    std::vector<std::size_t> slotOfGrant;
    slotOfGrant.reserve(records.grants.size());
    for (const SharedGrant& grant : records.grants) {
        slotOfGrant.push_back(slotFor(grant, grant->client));
    }
    std::vector<std::size_t> slotOfItem;
    slotOfItem.reserve(records.autostartItems.size());
    for (const SharedAutostartItem& item : records.autostartItems) {
        // Items without owner get none and so take no place in any app group.
        slotOfItem.push_back(item->owner ? slotFor(item, *item->owner) : Grouping::none);
    }
    // Both groupings are built only after every record has a slot, since apps.size() is then the
    // final group count.
    Grouping grants(slotOfGrant, apps.size());
    Grouping items(slotOfItem, apps.size());

    // The records of each group in order and the group's own key first; the groups are then made once,
    // in their order, instead of being made and moved.
    std::vector<RecordOrderKey> keys;
    keys.reserve(apps.size());
    // The insertion path never holds more than smallSort keys, so with this reserve scratch does
    // not grow across groups.
    std::vector<RecordOrderKey> scratch;
    scratch.reserve(smallSort);
    for (std::size_t slot = 0; slot < apps.size(); ++slot) {
        std::size_t* grantsOfApp = grants.begin(slot);
        const std::size_t grantCount = grants.count(slot);
        std::size_t* itemsOfApp = items.begin(slot);
        const std::size_t itemCount = items.count(slot);
        // Within an app, grants are ordered by service name and items by label.
        orderPositions(grantsOfApp, grantCount, records.grants, indexed.grantIDs, indexed.grantSeverities, names,
                       scratch, serviceNameRef);
        orderPositions(itemsOfApp, itemCount, records.autostartItems, indexed.itemIDs, indexed.itemSeverities, names,
                       scratch, labelOf);
        const auto highest = highestAt(itemsOfApp, itemCount, indexed.itemSeverities,
                                       highestAt(grantsOfApp, grantCount, indexed.grantSeverities, std::nullopt));
        keys.push_back(RecordOrderKey{severityWeight(highest), names.cachedNameKey(apps[slot]->displayName),
                                      groupKeyOf(*apps[slot])});
    }
    std::vector<AppGroup> groups;
    groups.reserve(apps.size());
    // apps[slot] is moved from here, so each slot must appear once in orderOf's result.
    for (const std::size_t slot : RecordOrder::orderOf(keys)) {
        // Made with its identity: a group made empty would first make an identity of its own.
        AppGroup& group = groups.emplace_back(
            std::move(apps[slot]), recordsAt(records.grants, grants.begin(slot), grants.count(slot)),
            recordsAt(records.autostartItems, items.begin(slot), items.count(slot)), noSeverities());
        // Severities are gathered for the grants' positions and then the items', the same order as
        // the group's records.
        group.severities =
            indexed.severitiesOf(grants.begin(slot), grants.count(slot), items.begin(slot), items.count(slot));
    }
    return groups;
}

std::vector<ServiceGroup> InventoryPresenter::serviceGroups(const IndexedRecords& indexed, RecordOrder& names) {
    const SharedRecords& records = indexed.records;
    std::vector<const std::string*> services;
    // Keys are views into each grant's service text, kept alive by records; the first grant of a
    // service gives both its slot and the text pointer stored in services.
    std::unordered_map<std::string_view, std::size_t> slotOfService;
    std::vector<std::size_t> slotOfGrant;
    slotOfGrant.reserve(records.grants.size());
    for (const SharedGrant& grant : records.grants) {
        const auto [entry, inserted] = slotOfService.try_emplace(grant->service, services.size());
        if (inserted) {
            services.push_back(&grant->service);
        }
        slotOfGrant.push_back(entry->second);
    }
    Grouping grants(slotOfGrant, services.size());
    std::vector<RecordOrderKey> keys;
    keys.reserve(services.size());
    std::vector<RecordOrderKey> scratch;
    scratch.reserve(smallSort);
    for (std::size_t slot = 0; slot < services.size(); ++slot) {
        std::size_t* grantsOfService = grants.begin(slot);
        const std::size_t count = grants.count(slot);
        orderPositions(grantsOfService, count, records.grants, indexed.grantIDs, indexed.grantSeverities, names,
                       scratch, clientNameOf);
        keys.push_back(RecordOrderKey{
            severityWeight(highestAt(grantsOfService, count, indexed.grantSeverities, std::nullopt)),
            names.cachedNameKey(RecordWords::serviceName(*services[slot])), *services[slot]});
    }
    std::vector<ServiceGroup> groups;
    groups.reserve(services.size());
    for (const std::size_t slot : RecordOrder::orderOf(keys)) {
        ServiceGroup& group = groups.emplace_back();
        group.service = PermissionCatalog::service(*services[slot]);
        group.grants = recordsAt(records.grants, grants.begin(slot), grants.count(slot));
        // A service group has no items, so no item positions are passed.
        group.severities = indexed.severitiesOf(grants.begin(slot), grants.count(slot), nullptr, 0);
    }
    return groups;
}

std::vector<AutostartSection> InventoryPresenter::autostartSections(const IndexedRecords& indexed,
                                                                    RecordOrder& names) {
    const SharedRecords& records = indexed.records;
    // An item's slot is its kind's numeric value used as an index into this array, so this order
    // must match the enum's values, and every item's kind must be below the array size.
    constexpr std::array kinds{AutostartKind::loginItem, AutostartKind::launchAgent, AutostartKind::launchDaemon,
                               AutostartKind::backgroundTask};
    std::vector<std::size_t> slotOfItem;
    slotOfItem.reserve(records.autostartItems.size());
    for (const SharedAutostartItem& item : records.autostartItems) {
        slotOfItem.push_back(static_cast<std::size_t>(item->kind));
    }
    Grouping items(slotOfItem, kinds.size());
    std::vector<RecordOrderKey> scratch;
    std::vector<AutostartSection> sections;
    for (std::size_t kind = 0; kind < kinds.size(); ++kind) {
        const std::size_t count = items.count(kind);
        // Kinds with no items get no section; the sections keep this array's order.
        if (count == 0) {
            continue;
        }
        std::size_t* itemsOfKind = items.begin(kind);
        orderPositions(itemsOfKind, count, records.autostartItems, indexed.itemIDs, indexed.itemSeverities, names,
                       scratch, labelOf);
        AutostartSection& section = sections.emplace_back();
        section.kind = kinds[kind];
        section.items = recordsAt(records.autostartItems, itemsOfKind, count);
        section.severities = indexed.severitiesOf(nullptr, 0, itemsOfKind, count);
    }
    return sections;
}

// Each of these order functions makes its own RecordOrder, so name keys are computed afresh on
// every call.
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

// The records of a group that the filter keeps, in order, and their places in the group (the first at
// `firstPlace`); a record is flagged when the group has a severity for its place.
template <class Shared>
std::vector<Shared> keptRecords(const InventoryFilter& filter, const std::vector<Shared>& records,
                                const GroupSeverities& severities, std::size_t firstPlace,
                                std::vector<std::size_t>& places) {
    std::vector<Shared> kept;
    for (std::size_t at = 0; at < records.size(); ++at) {
        // Places count through the whole group: an app group's item places follow its grants, so
        // with two grants the item at index 1 has place 3.
        const std::size_t place = firstPlace + at;
        // The lookup ignores the identifier and answers whether the group has a severity at this
        // record's place.
        const InventoryFilter::FlagLookup isFlagged = [&](const std::string&) {
            return severities.at(place).has_value();
        };
        if (filter.keeps(*records[at], isFlagged)) {
            kept.push_back(records[at]);
            places.push_back(place);
        }
    }
    return kept;
}

}  // namespace

std::vector<AppGroup> InventoryPresenter::filterAppGroups(const std::vector<AppGroup>& groups, std::string_view search,
                                                          GrantStateFilter state, ScopeFilter scope,
                                                          bool onlyFlagged) {
    const InventoryFilter filter(search, state, scope, onlyFlagged);
    std::vector<AppGroup> kept;
    for (const AppGroup& group : groups) {
        // places collects the kept grants' and items' places in one list, in the rebuilt group's
        // record order, so the narrowed severities line up with its records.
        std::vector<std::size_t> places;
        std::vector<SharedGrant> grants = keptRecords(filter, group.grants, group.severities, 0, places);
        std::vector<SharedAutostartItem> items =
            keptRecords(filter, group.autostartItems, group.severities, group.grants.size(), places);
        // A group with no kept record is dropped.
        if (!grants.empty() || !items.empty()) {
            AppGroup& keptGroup =
                kept.emplace_back(group.app, std::move(grants), std::move(items), noSeverities());
            // The rebuilt group starts with the empty index and then takes the original severities
            // narrowed to the kept places.
            keptGroup.severities = group.severities.kept(places);
        }
    }
    // Records keep their relative order, but a group's highest severity may have been filtered
    // away, so the groups are ordered again.
    orderAppGroups(kept);
    return kept;
}

std::vector<ServiceGroup> InventoryPresenter::filterServiceGroups(const std::vector<ServiceGroup>& groups,
                                                                  std::string_view search, GrantStateFilter state,
                                                                  ScopeFilter scope, bool onlyFlagged) {
    const InventoryFilter filter(search, state, scope, onlyFlagged);
    std::vector<ServiceGroup> kept;
    for (const ServiceGroup& group : groups) {
        std::vector<std::size_t> places;
        std::vector<SharedGrant> grants = keptRecords(filter, group.grants, group.severities, 0, places);
        if (!grants.empty()) {
            ServiceGroup& keptGroup = kept.emplace_back();
            keptGroup.service = group.service;
            keptGroup.grants = std::move(grants);
            keptGroup.severities = group.severities.kept(places);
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
        std::vector<std::size_t> places;
        std::vector<SharedAutostartItem> items =
            keptRecords(filter, section.items, section.severities, 0, places);
        if (!items.empty()) {
            AutostartSection& keptSection = kept.emplace_back();
            keptSection.kind = section.kind;
            keptSection.items = std::move(items);
            keptSection.severities = section.severities.kept(places);
        }
    }
    // Sections are not reordered; they keep the input order, which is kind order for sections
    // built here.
    return kept;
}

}  // namespace ostrakit
