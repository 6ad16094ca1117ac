/*
 * Implements the derived views and hashes of the scan result. The stamp of installed applications
 * is kept as a set of path and identifier pairs, and one empty result is shared by all callers.
 * Candidates and claims are flattened across groups. The std::hash specialisations feed each field
 * of their type into Hasher in declaration order.
 */
#include "Ostrakit/Leftovers/OrphanScanResult.hpp"

#include "Support/Hasher.hpp"

namespace ostrakit {

InstalledAppsStamp::InstalledAppsStamp(const std::vector<InstalledApp>& apps) {
    for (const InstalledApp& app : apps) {
        // Because the entries are a set, listing order and repeated pairs have no effect: two
        // snapshots that list the same apps in a different order give equal stamps.
        entries.insert({app.path, app.bundleID});
    }
}

const OrphanScanResult& OrphanScanResult::empty() {
    // Built once on first use and shared, so every caller gets a reference to the same value.
    static const OrphanScanResult result;
    return result;
}

bool OrphanScanResult::isOutdated(const Snapshot& snapshot) const {
    // Only paths and identifiers enter the stamp, so an update that keeps both leaves the result
    // current.
    return InstalledAppsStamp(snapshot.installedApps) != installedApps;
}

std::vector<LeftoverCandidate> OrphanScanResult::candidates() const {
    std::vector<LeftoverCandidate> all;
    for (const OrphanGroup& group : groups) {
        all.insert(all.end(), group.candidates.begin(), group.candidates.end());
    }
    return all;
}

std::map<std::string, OrphanClaim> OrphanScanResult::claims() const {
    std::map<std::string, OrphanClaim> all;
    for (const OrphanGroup& group : groups) {
        for (const auto& [path, claim] : group.claims) {
            // try_emplace keeps the first group's claim for a path, and claims for that path from
            // later groups are ignored.
            all.try_emplace(path, claim);
        }
    }
    return all;
}

}  // namespace ostrakit

using velmora::support::Hasher;

std::size_t std::hash<ostrakit::OrphanGroup>::operator()(const ostrakit::OrphanGroup& value) const {
    // The claims are a map ordered by path, so their order is the same for equal groups.
    return Hasher{}.add(value.identifier).add(value.candidates).add(value.claims).value();
}

std::size_t std::hash<ostrakit::InstalledAppsStamp::Entry>::operator()(
    const ostrakit::InstalledAppsStamp::Entry& value) const {
    return Hasher{}.add(value.path).add(value.bundleID).value();
}

std::size_t std::hash<ostrakit::InstalledAppsStamp>::operator()(const ostrakit::InstalledAppsStamp& value) const {
    return Hasher{}.add(value.entries).value();
}

std::size_t std::hash<ostrakit::OrphanScanResult>::operator()(const ostrakit::OrphanScanResult& value) const {
    return Hasher{}
        .add(value.groups)
        .add(value.autostartItems)
        .add(value.grants)
        .add(value.unreadableLocations)
        .add(value.coverage)
        .add(value.installedApps)
        .add(value.cancelled)
        .value();
}
