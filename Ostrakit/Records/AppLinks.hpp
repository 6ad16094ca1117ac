#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Ostrakit/Foundation/SlotsByKey.hpp"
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
class AppLinksByPathView;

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

// The same as AppLinksByPath keyed by views of the paths where the applications lie, in one flat table
// instead of a node per application: no copy of each path. The applications must outlive it. Never
// changed once made; copies share what they need.
class AppLinksByPathView {
  public:
    AppLinksByPathView() = default;

    // The links of the application at the path (under canonical equivalence); null when it has none.
    const AppLinks* find(std::string_view path) const;
    // The same; throws std::out_of_range for a path it has no entry for.
    const AppLinks& at(std::string_view path) const;
    std::size_t size() const { return links_.size(); }
    bool empty() const { return links_.empty(); }

    // The same paths with equal links.
    friend bool operator==(const AppLinksByPathView& a, const AppLinksByPathView& b);

  private:
    friend struct AppLinks;

    // Room for this many applications, which is never outgrown: entries stay where they are.
    explicit AppLinksByPathView(std::size_t apps);
    // The path's entry, and whether it was made now.
    std::pair<AppLinks*, bool> tryEmplace(std::string_view path);
    AppLinks* findMutable(std::string_view path);
    std::optional<std::size_t> slotOf(std::string_view path) const;

    std::vector<std::string_view> paths_;
    std::vector<AppLinks> links_;
    // By the canonical form of each path: an ASCII or composed path itself, another's composition kept
    // in `composed_`, which copies share so that their keys stay valid.
    std::optional<SlotsByKey> slots_;
    std::shared_ptr<std::deque<std::string>> composed_;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::AppLinks> {
    std::size_t operator()(const ostrakit::AppLinks& value) const;
};
