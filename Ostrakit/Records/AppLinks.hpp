#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/InstalledApp.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"
#include "Ostrakit/Records/SharedRecords.hpp"
#include "Ostrakit/Records/Snapshot.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

struct AppLinks;

// Keyed by application path under canonical equivalence: two spellings of one path are one entry.
using AppLinksByPath = std::unordered_map<std::string, AppLinks, velmora::support::CanonicallyEquivalentHash,
                                          velmora::support::CanonicallyEquivalentEqual>;
// The same keyed by a view of the path where the application lies: no copy of each path. The
// applications must outlive the map.
using AppLinksByPathView = std::unordered_map<std::string_view, AppLinks, velmora::support::CanonicallyEquivalentHash,
                                              velmora::support::CanonicallyEquivalentEqual>;

// The grants and autostart items of a snapshot that belong to one installed application, in snapshot
// order. An identity (a grant's client, an item's owner) belongs to the application when both have a
// bundle identifier and they are equal, or when the identity's path equals the application's. Texts
// compare under Unicode canonical equivalence, otherwise exactly: no case folding, no link resolution,
// no trailing-slash handling. An absent bundle identifier matches nothing; an item without owner
// belongs to no application, wherever its program lies.
struct AppLinks {
    // Shared with every other list that shows the same records.
    std::vector<SharedGrant> grants;
    std::vector<SharedAutostartItem> autostartItems;

    static AppLinks forApp(const InstalledApp& app, const Snapshot& snapshot);

    // The links of every application of the list, by its path, from one index of the snapshot instead
    // of a walk per application. A repeated path keeps the first application's links.
    static AppLinksByPath byAppPath(const std::vector<InstalledApp>& apps, const Snapshot& snapshot);
    // The same over records already shared, which the links then share too.
    static AppLinksByPath byAppPath(const std::vector<InstalledApp>& apps, const SharedRecords& records);
    // The same over shared applications, keyed by views of their paths: the handles keep them alive.
    static AppLinksByPathView byAppPath(const std::vector<SharedInstalledApp>& apps, const SharedRecords& records);

    friend bool operator==(const AppLinks&, const AppLinks&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::AppLinks> {
    std::size_t operator()(const ostrakit::AppLinks& value) const;
};
