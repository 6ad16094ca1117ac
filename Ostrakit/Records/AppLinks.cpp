#include "Ostrakit/Records/AppLinks.hpp"

#include <algorithm>

#include "Support/Hasher.hpp"

namespace ostrakit {

using velmora::support::isCanonicallyEquivalent;
using velmora::support::nfcNormalized;

namespace {

bool belongsTo(const AppIdentity& identity, const InstalledApp& app) {
    if (app.bundleID && identity.bundleID && isCanonicallyEquivalent(*app.bundleID, *identity.bundleID)) {
        return true;
    }
    return identity.path && isCanonicallyEquivalent(*identity.path, app.path);
}

// Positions of records by the canonical (NFC) form of their identity's bundle identifier and path.
struct IdentityIndex {
    std::unordered_map<std::string, std::vector<std::size_t>> byBundleID;
    std::unordered_map<std::string, std::vector<std::size_t>> byPath;

    void add(const AppIdentity& identity, std::size_t position) {
        if (identity.bundleID) {
            byBundleID[nfcNormalized(*identity.bundleID)].push_back(position);
        }
        if (identity.path) {
            byPath[nfcNormalized(*identity.path)].push_back(position);
        }
    }

    // Ascending and without repeats, so a record that matches both ways comes once and in snapshot order.
    std::vector<std::size_t> positionsFor(const InstalledApp& app) const {
        std::vector<std::size_t> positions;
        if (const auto found = byPath.find(nfcNormalized(app.path)); found != byPath.end()) {
            positions = found->second;
        }
        if (app.bundleID) {
            if (const auto found = byBundleID.find(nfcNormalized(*app.bundleID)); found != byBundleID.end()) {
                positions.insert(positions.end(), found->second.begin(), found->second.end());
            }
        }
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        return positions;
    }
};

template <class R>
std::vector<R> recordsAt(const std::vector<R>& records, const std::vector<std::size_t>& positions) {
    std::vector<R> picked;
    picked.reserve(positions.size());
    for (const std::size_t position : positions) {
        picked.push_back(records[position]);
    }
    return picked;
}

}  // namespace

AppLinks AppLinks::forApp(const InstalledApp& app, const Snapshot& snapshot) {
    AppLinks links;
    for (const PermissionGrant& grant : snapshot.grants) {
        if (belongsTo(grant.client, app)) {
            links.grants.push_back(grant);
        }
    }
    for (const AutostartItem& item : snapshot.autostartItems) {
        if (item.owner && belongsTo(*item.owner, app)) {
            links.autostartItems.push_back(item);
        }
    }
    return links;
}

AppLinksByPath AppLinks::byAppPath(const std::vector<InstalledApp>& apps, const Snapshot& snapshot) {
    return byAppPath(apps, SharedRecords(snapshot));
}

AppLinksByPath AppLinks::byAppPath(const std::vector<InstalledApp>& apps, const SharedRecords& records) {
    IdentityIndex grantIndex;
    for (std::size_t i = 0; i < records.grants.size(); ++i) {
        grantIndex.add(records.grants[i]->client, i);
    }
    IdentityIndex itemIndex;
    for (std::size_t i = 0; i < records.autostartItems.size(); ++i) {
        if (const auto& owner = records.autostartItems[i]->owner) {
            itemIndex.add(*owner, i);
        }
    }
    AppLinksByPath result;
    for (const InstalledApp& app : apps) {
        if (result.contains(app.path)) {
            continue;
        }
        result.emplace(app.path,
                       AppLinks{
                           .grants = recordsAt(records.grants, grantIndex.positionsFor(app)),
                           .autostartItems = recordsAt(records.autostartItems, itemIndex.positionsFor(app)),
                       });
    }
    return result;
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::AppLinks>::operator()(const ostrakit::AppLinks& value) const {
    return velmora::support::Hasher{}.add(value.grants).add(value.autostartItems).value();
}
