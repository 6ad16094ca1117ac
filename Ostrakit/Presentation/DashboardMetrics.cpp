/*
 * Computes the dashboard numbers from one snapshot: distinct non-Apple clients holding a granted
 * permission, records added in the last seven days, flagged and hint counts by severity, and the
 * newest history events. The constructor and both of builders go through fill. They differ only in
 * whether precomputed record identifiers are at hand. The text methods phrase flaggedCount and
 * hintCount for the findings tile.
 */
#include "Ostrakit/Presentation/DashboardMetrics.hpp"

#include <algorithm>
#include <bitset>
#include <unordered_set>

#include "Ostrakit/Foundation/SlotsByKey.hpp"
#include "Ostrakit/Presentation/RecordBadges.hpp"
#include "Ostrakit/Presentation/SeverityIndex.hpp"
#include "Support/Hasher.hpp"

namespace ostrakit {

namespace {

// A client's key is its bundle identifier, else its path, else its display name, so two grants to
// one bundle count once. count doubles as the next slot number, so it always equals the number of
// distinct keys stored.
int appsWithAccessOf(const Snapshot& snapshot, const AppleComponent& apple) {
    SlotsByKey keys(snapshot.grants.size());
    std::size_t count = 0;
    for (const PermissionGrant& grant : snapshot.grants) {
        if (!grant.authValue.isGranted()) {
            continue;
        }
        const AppIdentity& client = grant.client;
        const std::string_view key = client.bundleID ? *client.bundleID : client.path ? *client.path : client.displayName;
        // A key already counted needs no second look; the Apple test may read the disk.
        if (!keys.contains(key) && !apple.isAppleComponent(grant)) {
            keys.tryEmplace(key, count++);
        }
    }
    return static_cast<int>(count);
}

// Counts the distinct recently added identifiers that still exist: grants, autostart items and
// installed apps by path. Grant and item identifiers come from records when given, otherwise from
// the snapshot.
int newSince7DaysOf(const Snapshot& snapshot, const IndexedRecords* records, const std::vector<HistoryEvent>& events,
                    velmora::support::Date now) {
    const std::unordered_set<std::string> added = RecordBadges::newRecordIDsOf(events, now);
    if (added.empty()) {
        return 0;
    }
    // The additions are few and the records many: each record is looked up among the additions, and an
    // identifier that two records share counts once.
    // Views of the additions, so that a record's identifier is looked up as it lies. Only an identifier
    // with the length and last character of an addition can be one: most are ruled out unhashed.
    const auto shapeOf = [](std::string_view id) -> std::size_t {
        // Packs length mod 64 and last byte mod 64 into 0..4095. For example, "abc" (length 3, 'c'
        // = 99) gives 3*64 + 35 = 227. Equal shapes do not mean equal identifiers, so a set bit
        // only permits the real look-up.
        return id.empty() ? 0 : (id.size() % 64) * 64 + static_cast<unsigned char>(id.back()) % 64;
    };
    SlotsByKey addedIDs(added.size());
    std::bitset<64 * 64> shapes;
    std::size_t slots = 0;
    for (const std::string& id : added) {
        // The additions come from a set, so each one is distinct and gets its own slot 0..n-1.
        addedIDs.tryEmplace(id, slots++);
        shapes.set(shapeOf(id));
    }
    std::vector<bool> present(slots, false);
    std::size_t presentCount = 0;
    const auto note = [&](std::string_view id) {
        if (!shapes.test(shapeOf(id))) {
            return;
        }
        // present marks each slot once, so an identifier that appears in two records, or twice in
        // one list, adds one.
        if (const auto slot = addedIDs.find(id); slot && !present[*slot]) {
            present[*slot] = true;
            ++presentCount;
        }
    };
    // Apps are looked up by path in both branches. IndexedRecords supplies the grant and item
    // identifiers already worked out.
    if (records != nullptr) {
        for (const std::string_view id : records->grantIDs) {
            note(id);
        }
        for (const std::string_view id : records->itemIDs) {
            note(id);
        }
    } else {
        for (const PermissionGrant& grant : snapshot.grants) {
            note(grant.id());
        }
        for (const AutostartItem& item : snapshot.autostartItems) {
            note(item.id());
        }
    }
    for (const InstalledApp& app : snapshot.installedApps) {
        note(app.path);
    }
    return static_cast<int>(presentCount);
}

std::string hintsText(int count) {
    // Exactly one gives the singular "1 Hinweis"; any other count gives "<n> Hinweise".
    return count == 1 ? std::string("1 Hinweis") : std::to_string(count) + " Hinweise";
}

}  // namespace

DashboardMetrics::DashboardMetrics(const Snapshot& snapshot, const std::vector<RiskFinding>& findings,
                                   const std::vector<HistoryEvent>& events, velmora::support::Date now,
                                   const AppleComponent& apple)
    : DashboardMetrics(of(snapshot, SeverityIndex(findings), events, now, apple)) {}

DashboardMetrics DashboardMetrics::of(const Snapshot& snapshot, const SeverityIndex& severities,
                                      const std::vector<HistoryEvent>& events, velmora::support::Date now,
                                      const AppleComponent& apple) {
    DashboardMetrics metrics;
    metrics.fill(snapshot, severities, nullptr, events, now, apple);
    return metrics;
}

DashboardMetrics DashboardMetrics::of(const Snapshot& snapshot, const IndexedRecords& records,
                                      const std::vector<HistoryEvent>& events, velmora::support::Date now,
                                      const AppleComponent& apple) {
    DashboardMetrics metrics;
    metrics.fill(snapshot, records.index, &records, events, now, apple);
    return metrics;
}

void DashboardMetrics::fill(const Snapshot& snapshot, const SeverityIndex& severities, const IndexedRecords* records,
                            const std::vector<HistoryEvent>& events, velmora::support::Date now,
                            const AppleComponent& apple) {
    appsWithAccess = appsWithAccessOf(snapshot, apple);
    newSince7Days = newSince7DaysOf(snapshot, records, events, now);
    // Each record in the index counts once: low severity goes to hintCount, every other severity
    // to flaggedCount.
    for (const auto& [id, severity] : severities.byRecordID) {
        ++(severity == RiskFinding::Severity::low ? hintCount : flaggedCount);
    }
    std::vector<const HistoryEvent*> ordered;
    ordered.reserve(events.size());
    for (const HistoryEvent& event : events) {
        ordered.push_back(&event);
    }
    // Pointers are sorted instead of events, so only the kept events (at most recentChangesLimit)
    // are copied. The stable sort keeps equal detection times in their input order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const HistoryEvent* a, const HistoryEvent* b) {
        return a->event.detectedAt() > b->event.detectedAt();
    });
    recentChanges.reserve(std::min<std::size_t>(ordered.size(), recentChangesLimit));
    for (std::size_t at = 0; at < ordered.size() && at < recentChangesLimit; ++at) {
        recentChanges.push_back(*ordered[at]);
    }
}

std::string DashboardMetrics::findingsTitle() const {
    if (flaggedCount < 1 && hintCount < 1) {
        return "Keine Auffälligkeiten gefunden";
    }
    // With hints only, e.g. flaggedCount 0 and hintCount 3, the title reads "Keine Auffälligkeiten
    // · 3 Hinweise".
    std::string title = flaggedCount >= 1 ? "Einträge mit Prüfbedarf" : "Keine Auffälligkeiten";
    if (hintCount >= 1) {
        title += " · " + hintsText(hintCount);
    }
    return title;
}

std::string DashboardMetrics::findingsAccessibilityLabel() const {
    if (flaggedCount < 1 && hintCount < 1) {
        return "Keine Auffälligkeiten gefunden";
    }
    std::string label = flaggedCount >= 1 ? "Einträge mit Prüfbedarf" : "Keine Auffälligkeiten";
    if (hintCount >= 1) {
        label += ", dazu " + hintsText(hintCount) + " mit niedrigem Risiko";
    }
    return label;
}

std::string_view DashboardMetrics::findingsHint() const {
    // Same precedence as the title: flagged records first, then hints, then the permissions list
    // when there are neither.
    if (flaggedCount >= 1) {
        return "Zeigt nur die auffälligen Einträge.";
    }
    if (hintCount >= 1) {
        return "Zeigt die Einträge mit Hinweisen.";
    }
    return "Zeigt die Berechtigungen.";
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::DashboardMetrics>::operator()(const ostrakit::DashboardMetrics& value) const {
    return velmora::support::Hasher{}
        .add(value.appsWithAccess)
        .add(value.newSince7Days)
        .add(value.flaggedCount)
        .add(value.hintCount)
        .add(value.recentChanges)
        .value();
}
