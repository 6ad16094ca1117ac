/*
 * Records the app bundles a removal moved and hides them from snapshots taken before that removal.
 * record adds or re-dates paths, and prune drops old entries. Both applied overloads filter only
 * installedApps, through hides.
 */
#include "Ostrakit/Presentation/TrashedApps.hpp"

#include <algorithm>

namespace ostrakit {

void TrashedApps::record(const RemovalReport& report, velmora::support::Date now) {
    for (const RemovalReport::Entry& entry : report.entries) {
        const LeftoverCandidate* file = entry.subject.file();
        if (entry.result.succeeded() && file != nullptr && file->kind == LeftoverKind::appBundle) {
            // A later removal of the same path replaces the earlier date.
            removedAt.insert_or_assign(file->path, now);
        }
    }
}

void TrashedApps::prune(velmora::support::Date before) {
    // An entry dated exactly `before` is dropped as well.
    std::erase_if(removedAt, [before](const auto& entry) { return entry.second <= before; });
}

namespace {

bool hides(const std::map<std::string, velmora::support::Date>& removedAt, const Snapshot& snapshot,
           const InstalledApp& app) {
    const auto entry = removedAt.find(app.path);
    // The removal must be strictly later than takenAt, so a snapshot taken at the removal time
    // itself still shows the app.
    return entry != removedAt.end() && entry->second > snapshot.takenAt;
}

}  // namespace

Snapshot TrashedApps::applied(const Snapshot& snapshot) const {
    Snapshot copy = snapshot;
    if (!removedAt.empty()) {
        std::erase_if(copy.installedApps, [&](const InstalledApp& app) { return hides(removedAt, snapshot, app); });
    }
    return copy;
}

std::shared_ptr<const Snapshot> TrashedApps::applied(std::shared_ptr<const Snapshot> snapshot) const {
    // Sharing the snapshot as it is when nothing of it is hidden keeps an input as cheap as the state.
    if (!snapshot || removedAt.empty() ||
        std::none_of(snapshot->installedApps.begin(), snapshot->installedApps.end(),
                     [&](const InstalledApp& app) { return hides(removedAt, *snapshot, app); })) {
        return snapshot;
    }
    return std::make_shared<const Snapshot>(applied(*snapshot));
}

}  // namespace ostrakit
