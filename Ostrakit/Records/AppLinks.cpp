#include "Ostrakit/Records/AppLinks.hpp"

#include <algorithm>
#include <bit>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "Support/Hasher.hpp"

namespace ostrakit {

using velmora::support::isAscii;
using velmora::support::isCanonicallyEquivalent;
using velmora::support::nfcNormalized;

namespace {

bool belongsTo(const AppIdentity& identity, const InstalledApp& app) {
    if (app.bundleID && identity.bundleID && isCanonicallyEquivalent(*app.bundleID, *identity.bundleID)) {
        return true;
    }
    return identity.path && isCanonicallyEquivalent(*identity.path, app.path);
}

const InstalledApp& appOf(const InstalledApp& app) { return app; }
const InstalledApp& appOf(const SharedInstalledApp& app) { return *app; }

// Links by a text key in one flat table instead of a node per entry; several entries may share a key.
// Room for twice the most entries it will hold, so it never fills and never grows.
class LinksByKey {
  public:
    explicit LinksByKey(std::size_t mostEntries) {
        entries_.resize(std::bit_ceil(std::max<std::size_t>(16, 2 * mostEntries)));
    }

    bool empty() const { return count_ == 0; }

    void add(std::string_view key, AppLinks* links) {
        const std::size_t hash = std::hash<std::string_view>{}(key);
        std::size_t at = hash & mask();
        while (entries_[at].links != nullptr) {
            at = (at + 1) & mask();
        }
        entries_[at] = Entry{key, hash, links};
        ++count_;
    }

    // Calls `visit` with the links of each entry under the key. Entries of one key all lie in the run of
    // occupied places that starts where the key's hash points, as nothing is ever removed.
    template <class Visit>
    void forEach(std::string_view key, Visit&& visit) const {
        const std::size_t hash = std::hash<std::string_view>{}(key);
        for (std::size_t at = hash & mask(); entries_[at].links != nullptr; at = (at + 1) & mask()) {
            if (entries_[at].hash == hash && entries_[at].key == key) {
                visit(entries_[at].links);
            }
        }
    }

  private:
    std::size_t mask() const { return entries_.size() - 1; }

    struct Entry {
        std::string_view key;
        std::size_t hash = 0;
        AppLinks* links = nullptr;
    };
    std::vector<Entry> entries_;
    std::size_t count_ = 0;
};

// The links being gathered, by application path (the result itself) and by the canonical (NFC) form of
// the bundle identifiers of the applications that have one.
// The map's entry for a path, made when new, and whether it was made; its entry for a path, or null.
template <class Map>
std::pair<AppLinks*, bool> emplaceLinks(Map& map, const std::string& path) {
    const auto [entry, inserted] = map.try_emplace(typename Map::key_type(path));
    return {&entry->second, inserted};
}

template <class Map>
AppLinks* findLinks(Map& map, const std::string& path) {
    const auto found = map.find(path);
    return found != map.end() ? &found->second : nullptr;
}

template <class Map, class Find>
class LinksIndex {
  public:
    // `emplace` and `find` reach the entries of `result` as emplaceLinks and findLinks do.
    template <class App, class Emplace>
    LinksIndex(const std::vector<App>& apps, Map& result, Emplace&& emplace, Find find)
        : find_(std::move(find)), byBundleID_(apps.size()) {
        for (const App& shared : apps) {
            const InstalledApp& app = appOf(shared);
            const auto [links, inserted] = emplace(result, app.path);
            if (inserted && app.bundleID) {
                byBundleID_.add(canonical(*app.bundleID), links);
            }
        }
    }

    // Calls `add` once with the links of each application the identity belongs to.
    template <class Add>
    void forEachOwner(const AppIdentity& identity, Add&& add) {
        AppLinks* const byPath = identity.path ? find_(*identity.path) : nullptr;
        bool byPathAdded = false;
        if (identity.bundleID && !byBundleID_.empty()) {
            std::string composed;
            const std::string_view key = isAscii(*identity.bundleID)
                                             ? std::string_view(*identity.bundleID)
                                             : std::string_view(composed = nfcNormalized(*identity.bundleID));
            byBundleID_.forEach(key, [&](AppLinks* links) {
                byPathAdded = byPathAdded || links == byPath;
                add(*links);
            });
        }
        // Unless it belongs by its identifier already.
        if (byPath && !byPathAdded) {
            add(*byPath);
        }
    }

  private:
    // An ASCII text is its own canonical form and is viewed where it lies; other forms are kept here, at
    // places that do not move.
    std::string_view canonical(const std::string& text) {
        if (isAscii(text)) {
            return text;
        }
        return composed_.emplace_back(nfcNormalized(text));
    }

    Find find_;
    std::deque<std::string> composed_;
    // Several applications may share an identifier; each gets the record.
    LinksByKey byBundleID_;
};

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

namespace {

template <class Map, class App, class Emplace, class Find>
void linksByPath(const std::vector<App>& apps, const SharedRecords& records, Map& result, Emplace&& emplace,
                 Find&& find) {
    // The applications are indexed and the records walked once, in snapshot order, so each application's
    // links come in that order without sorting. Entries are made in place; an entry stays where it is
    // while others are added.
    const auto findIn = [&result, &find](const std::string& path) { return find(result, path); };
    LinksIndex<Map, decltype(findIn)> index(apps, result, std::forward<Emplace>(emplace), findIn);
    for (const SharedGrant& grant : records.grants) {
        index.forEachOwner(grant->client, [&](AppLinks& links) { links.grants.push_back(grant); });
    }
    for (const SharedAutostartItem& item : records.autostartItems) {
        if (const auto& owner = item->owner) {
            index.forEachOwner(*owner, [&](AppLinks& links) { links.autostartItems.push_back(item); });
        }
    }
}

}  // namespace

AppLinksByPath AppLinks::byAppPath(const std::vector<InstalledApp>& apps, const SharedRecords& records) {
    AppLinksByPath result;
    result.reserve(apps.size());
    linksByPath(apps, records, result, emplaceLinks<AppLinksByPath>, findLinks<AppLinksByPath>);
    return result;
}

AppLinksByPathView AppLinks::byAppPath(const std::vector<SharedInstalledApp>& apps,
                                       const SharedRecords& records) {
    AppLinksByPathView result(apps.size());
    linksByPath(
        apps, records, result,
        [](AppLinksByPathView& view, const std::string& path) { return view.tryEmplace(path); },
        [](AppLinksByPathView& view, const std::string& path) { return view.findMutable(path); });
    return result;
}

AppLinksByPathView::AppLinksByPathView(std::size_t apps)
    : slots_(std::in_place, apps), composed_(std::make_shared<std::deque<std::string>>()) {
    paths_.reserve(apps);
    links_.reserve(apps);
}

std::optional<std::size_t> AppLinksByPathView::slotOf(std::string_view path) const {
    if (!slots_) {
        return std::nullopt;
    }
    if (isAscii(path)) {
        return slots_->find(path);
    }
    return slots_->find(nfcNormalized(path));
}

std::pair<AppLinks*, bool> AppLinksByPathView::tryEmplace(std::string_view path) {
    const std::string_view key =
        isAscii(path) ? path : std::string_view(composed_->emplace_back(nfcNormalized(path)));
    const auto [slot, inserted] = slots_->tryEmplace(key, links_.size());
    if (inserted) {
        paths_.push_back(path);
        links_.emplace_back();
    }
    return {&links_[slot], inserted};
}

AppLinks* AppLinksByPathView::findMutable(std::string_view path) {
    const auto slot = slotOf(path);
    return slot ? &links_[*slot] : nullptr;
}

const AppLinks* AppLinksByPathView::find(std::string_view path) const {
    const auto slot = slotOf(path);
    return slot ? &links_[*slot] : nullptr;
}

const AppLinks& AppLinksByPathView::at(std::string_view path) const {
    if (const AppLinks* links = find(path)) {
        return *links;
    }
    throw std::out_of_range("AppLinksByPathView::at");
}

bool operator==(const AppLinksByPathView& a, const AppLinksByPathView& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t at = 0; at < a.paths_.size(); ++at) {
        const AppLinks* other = b.find(a.paths_[at]);
        if (other == nullptr || !(*other == a.links_[at])) {
            return false;
        }
    }
    return true;
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::AppLinks>::operator()(const ostrakit::AppLinks& value) const {
    return velmora::support::Hasher{}.add(value.grants).add(value.autostartItems).value();
}
