/*
 * Builds the read-only model the screens draw from: grouped permission, service and autostart
 * lists, name-sorted applications, metrics, security overview, application notices,
 * per-application links, findings and cleanup hints per record, and badges. Both make overloads
 * funnel into makeFrom. The input overload lets records and applications point into the shared
 * snapshot through aliasing shared_ptrs, while the plain overload copies the records once. Lookups
 * after construction go through the per-record maps; the severity helpers combine per-group and
 * per-application maxima.
 */
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "Ostrakit/Presentation/IndexedRecords.hpp"
#include "Ostrakit/Presentation/InventoryPresenter.hpp"
#include "Ostrakit/Presentation/RecordOrder.hpp"
#include "Ostrakit/Records/AppleComponent.hpp"
#include "Support/Hasher.hpp"
#include "Support/TextComparison.hpp"

namespace ostrakit {

namespace {

// The state's recent events, then the recent additions it does not carry, each once. Without additions
// that is the events themselves, which are then read where they lie instead of being copied.
const std::vector<HistoryEvent>& combinedEvents(const std::vector<HistoryEvent>& events,
                                                const std::vector<HistoryEvent>& recentAdditions,
                                                std::vector<HistoryEvent>& combined) {
    // Nothing is copied in this case and `combined` is left untouched; the caller must keep
    // `events` alive while it uses the result.
    if (recentAdditions.empty()) {
        return events;
    }
    combined = events;
    // Only the events' ids are checked against each addition. For example, events A,B with
    // additions B,C give A,B,C.
    std::unordered_set<velmora::support::UUID> known;
    known.reserve(events.size());
    for (const HistoryEvent& event : events) {
        known.insert(event.id);
    }
    for (const HistoryEvent& addition : recentAdditions) {
        if (!known.contains(addition.id)) {
            combined.push_back(addition);
        }
    }
    return combined;
}

// By name as the file browser sorts; equal names by path, so the order never depends on the scan's.
// The keys come from the names of the lists, which share most of their texts with the applications'.
std::vector<SharedInstalledApp> appsByName(const std::vector<SharedInstalledApp>& apps, RecordOrder& names) {
    // Each key is fetched once per application rather than once per comparison; the shared cache
    // reuses keys already made for the lists.
    std::vector<NameSortKey> keys;
    keys.reserve(apps.size());
    for (const SharedInstalledApp& app : apps) {
        keys.push_back(names.cachedFinderKey(app->name));
    }
    // Sorting indices keeps keys[i] aligned with apps[i], and the handles are copied only once, at
    // the end.
    std::vector<std::size_t> order(apps.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (const int byName = keys[a].compare(keys[b]); byName != 0) {
            return byName < 0;
        }
        // Ties on the name fall back to the path string, e.g. two apps both named "Notes" are
        // ordered by their paths.
        return apps[a]->path < apps[b]->path;
    });
    std::vector<SharedInstalledApp> sorted;
    sorted.reserve(apps.size());
    for (const std::size_t index : order) {
        sorted.push_back(apps[index]);
    }
    return sorted;
}

// The snapshot's records shared without a copy: each handle keeps the snapshot alive and points into it.
SharedRecords sharedInPlace(const std::shared_ptr<const Snapshot>& snapshot) {
    SharedRecords records;
    records.grants.reserve(snapshot->grants.size());
    for (const PermissionGrant& grant : snapshot->grants) {
        // The aliasing constructor shares ownership of the whole snapshot while pointing at one
        // element, so no record is copied and each handle keeps the snapshot alive.
        records.grants.emplace_back(std::shared_ptr<const PermissionGrant>(snapshot, &grant));
    }
    records.autostartItems.reserve(snapshot->autostartItems.size());
    for (const AutostartItem& item : snapshot->autostartItems) {
        records.autostartItems.emplace_back(std::shared_ptr<const AutostartItem>(snapshot, &item));
    }
    return records;
}

std::vector<SharedInstalledApp> appsInPlace(const std::shared_ptr<const Snapshot>& snapshot) {
    std::vector<SharedInstalledApp> apps;
    apps.reserve(snapshot->installedApps.size());
    for (const InstalledApp& app : snapshot->installedApps) {
        apps.emplace_back(std::shared_ptr<const InstalledApp>(snapshot, &app));
    }
    return apps;
}

// Each application copied once, the copies shared as the records' are.
std::vector<SharedInstalledApp> appsCopied(const Snapshot& snapshot) {
    // One heap vector holds all the copies, and every handle shares ownership of that single
    // vector.
    auto copies = std::make_shared<const std::vector<InstalledApp>>(snapshot.installedApps);
    std::vector<SharedInstalledApp> apps;
    apps.reserve(copies->size());
    for (const InstalledApp& app : *copies) {
        apps.emplace_back(std::shared_ptr<const InstalledApp>(copies, &app));
    }
    return apps;
}

PresentationSnapshot makeFrom(const Snapshot& snapshot, const SharedRecords& records,
                              const std::vector<SharedInstalledApp>& apps,
                              const std::shared_ptr<const std::vector<RiskFinding>>& findings,
                              const std::vector<HistoryEvent>& events,
                              const std::vector<HistoryEvent>& recentAdditions, velmora::support::Date now,
                              const PresentationContext& context);

const std::vector<RiskFinding>& listOf(const std::shared_ptr<const std::vector<RiskFinding>>& findings) {
    // Allocated once and never deleted, so the returned reference stays usable for the whole run,
    // even during static destruction.
    static const std::vector<RiskFinding>& none = *new std::vector<RiskFinding>;
    return findings ? *findings : none;
}

// An absent severity yields the other one, e.g. (none, high) gives high. When both are present the
// larger wins by the enum's own ordering.
std::optional<RiskFinding::Severity> higher(std::optional<RiskFinding::Severity> a,
                                            std::optional<RiskFinding::Severity> b) {
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    return std::max(*a, *b);
}

template <class Group>
std::optional<RiskFinding::Severity> highestOf(const std::vector<Group>& groups) {
    std::optional<RiskFinding::Severity> result;
    for (const Group& group : groups) {
        result = higher(result, group.highestSeverity());
    }
    return result;
}

// Applications have no group type here, so each one's severity is looked up by its path in the
// findings.
std::optional<RiskFinding::Severity> highestOfApps(const PresentationSnapshot& snapshot) {
    std::optional<RiskFinding::Severity> result;
    for (const SharedInstalledApp& app : snapshot.installedApps) {
        result = higher(result, snapshot.severity(app->path));
    }
    return result;
}

}  // namespace

PresentationSnapshot PresentationSnapshot::make(const PresentationInput& input, velmora::support::Date now,
                                                const PresentationContext& context) {
    // Records, applications and findings all share the input's objects; the only new allocations
    // are the handle vectors.
    return makeFrom(*input.snapshot, sharedInPlace(input.snapshot), appsInPlace(input.snapshot),
                    input.findings.shared(), input.events, input.recentAdditions, now, context);
}

PresentationSnapshot PresentationSnapshot::make(const Snapshot& snapshot, const std::vector<RiskFinding>& findings,
                                                const std::vector<HistoryEvent>& events,
                                                const std::vector<HistoryEvent>& recentAdditions,
                                                velmora::support::Date now, const PresentationContext& context) {
    // Each record copied once: the three lists and the links per application share the copies.
    return makeFrom(snapshot, SharedRecords(snapshot), appsCopied(snapshot),
                    std::make_shared<const std::vector<RiskFinding>>(findings), events, recentAdditions, now,
                    context);
}

namespace {

PresentationSnapshot makeFrom(const Snapshot& snapshot, const SharedRecords& records,
                              const std::vector<SharedInstalledApp>& apps,
                              const std::shared_ptr<const std::vector<RiskFinding>>& sharedFindings,
                              const std::vector<HistoryEvent>& events,
                              const std::vector<HistoryEvent>& recentAdditions, velmora::support::Date now,
                              const PresentationContext& context) {
    // A null findings pointer reads as an empty list.
    const std::vector<RiskFinding>& findings = listOf(sharedFindings);
    // This buffer lives for the whole function, so the reference from combinedEvents stays valid
    // wherever `combined` is used below.
    std::vector<HistoryEvent> withAdditions;
    const std::vector<HistoryEvent>& combined = combinedEvents(events, recentAdditions, withAdditions);
    PresentationSnapshot result;
    // The hints are built first because the per-record map and the badges below read them.
    result.cleanupHints = CleanupHints::make(snapshot, context.root);
    // One index for the lists and the metrics, and each record's identifier and severity once for all.
    SeverityIndex index(findings);
    const IndexedRecords indexed(records, index);
    {
        // One set of name keys for the three lists and the applications: they share most names.
        RecordOrder names;
        // The names block ends right after the sorts, so the key cache is freed before the
        // remaining work.
        names.reserve(records.grants.size() + records.autostartItems.size() + apps.size());
        result.appGroups = InventoryPresenter::appGroups(indexed, names);
        result.serviceGroups = InventoryPresenter::serviceGroups(indexed, names);
        result.autostartSections = InventoryPresenter::autostartSections(indexed, names);
        result.installedApps = appsByName(apps, names);
    }
    // The metrics see the combined events, so recent additions count even before the state's
    // events include them.
    result.metrics = DashboardMetrics::of(snapshot, indexed, combined, now, AppleComponent(context.root));
    result.security = SecurityOverview(snapshot.securityChecks, now, context.calendar);
    const SourceID appsSource = SourceID::apps();
    // Errors come before limitations, each in snapshot order, and only those from the apps source
    // are kept.
    for (const SourceError& error : snapshot.sourceErrors) {
        if (error.source == appsSource) {
            result.appNotices.push_back(error.message);
        }
    }
    for (const SourceLimitation& limitation : snapshot.sourceLimitations) {
        if (limitation.source == appsSource) {
            result.appNotices.push_back(limitation.message);
        }
    }
    result.appLinksByID = AppLinks::byAppPath(apps, records);
    result.findingsByRecordID = FindingsByRecord(sharedFindings);
    for (const CleanupHint& hint : result.cleanupHints) {
        // try_emplace keeps the first hint for a record id; a later hint with the same id stays in
        // the list but not in the map.
        result.cleanupHintsByRecordID.try_emplace(hint.recordID, hint);
    }
    // Last, as the index goes to the badges instead of being copied: nothing reads it afterwards.
    result.badges = RecordBadges(std::move(index), combined, result.cleanupHints, now);
    return result;
}

}  // namespace

std::vector<RiskFinding> PresentationSnapshot::findings(std::string_view recordID) const {
    // Returns a fresh vector, so callers may keep it after the snapshot is gone.
    return findingsByRecordID.of(recordID);
}

const CleanupHint* PresentationSnapshot::cleanupHint(std::string_view recordID) const {
    // The returned pointer points into this snapshot's map and is valid only while the snapshot
    // lives unchanged.
    const auto found = cleanupHintsByRecordID.find(std::string(recordID));
    return found != cleanupHintsByRecordID.end() ? &found->second : nullptr;
}

std::optional<RiskFinding::Severity> PresentationSnapshot::severity(std::string_view recordID) const {
    return findingsByRecordID.highest(recordID);
}

const AppLinks& PresentationSnapshot::links(const InstalledApp& app) const {
    static const AppLinks none;
    // An application without links gets the shared empty value rather than a null.
    const AppLinks* found = appLinksByID.find(app.path);
    return found != nullptr ? *found : none;
}

InstalledAppDetail PresentationSnapshot::appDetail(const InstalledApp& app,
                                                   const std::optional<AppUsageDetails>& details,
                                                   velmora::support::Date now,
                                                   const velmora::support::Calendar& calendar,
                                                   std::string_view home) const {
    const AppLinks& appLinks = links(app);
    // The linked grants and autostart items are built into new vectors from the link ranges for
    // the detail.
    return InstalledAppDetail::make(app, details, findings(app.path),
                                    std::vector<PermissionGrant>(appLinks.grants.begin(), appLinks.grants.end()),
                                    std::vector<AutostartItem>(appLinks.autostartItems.begin(),
                                                               appLinks.autostartItems.end()),
                                    now, calendar, home);
}

std::optional<RiskFinding::Severity> PresentationSnapshot::highestSeverity() const {
    // App groups are not consulted; applications count through their own path lookups.
    return higher(higher(highestOf(serviceGroups), highestOf(autostartSections)), highestOfApps(*this));
}

FlaggedArea PresentationSnapshot::highestSeverityByArea() const {
    const bool flagged = metrics.flaggedCount > 0;
    const auto opens = [flagged](std::optional<RiskFinding::Severity> severity) {
        // A severity opens its area unless it is low while flagged items exist. For example, with
        // flaggedCount 2, low services and high autostart items, the result is autostart.
        return severity && (*severity != RiskFinding::Severity::low || !flagged);
    };
    if (opens(highestOf(serviceGroups))) {
        return FlaggedArea::permissions;
    }
    if (opens(highestOf(autostartSections))) {
        return FlaggedArea::autostart;
    }
    if (opens(highestOfApps(*this))) {
        return FlaggedArea::apps;
    }
    // With nothing qualifying, including no severities at all, the permissions area is the
    // default.
    return FlaggedArea::permissions;
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::PresentationSnapshot>::operator()(
    const ostrakit::PresentationSnapshot& value) const {
    // The dictionaries follow from the ordered fields (and have no order of their own); their sizes stand
    // for them.
    return velmora::support::Hasher{}
        .add(value.appGroups)
        .add(value.serviceGroups)
        .add(value.autostartSections)
        .add(value.badges)
        .add(value.cleanupHints)
        .add(value.metrics)
        .add(value.security)
        .add(value.installedApps)
        .add(value.appNotices)
        .add(value.appLinksByID.size())
        .add(value.findingsByRecordID.size())
        .add(value.cleanupHintsByRecordID.size())
        .value();
}
