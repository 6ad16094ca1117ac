#include "Ostrakit/Records/AppLinks.hpp"

#include <algorithm>
#include <bit>
#include <deque>
#include <functional>
#include <string_view>
#include <vector>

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

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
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
template <class Map>
class LinksIndex {
  public:
    template <class App>
    LinksIndex(const std::vector<App>& apps, Map& result) : result_(result), byBundleID_(apps.size()) {
        result.reserve(apps.size());
        for (const App& shared : apps) {
            const InstalledApp& app = appOf(shared);
            const auto [entry, inserted] = result.try_emplace(typename Map::key_type(app.path));
            if (inserted && app.bundleID) {
                byBundleID_.add(canonical(*app.bundleID), &entry->second);
            }
        }
    }

    // Calls `add` once with the links of each application the identity belongs to.
    template <class Add>
    void forEachOwner(const AppIdentity& identity, Add&& add) {
        AppLinks* byPath = nullptr;
        if (identity.path) {
            if (const auto found = result_.find(*identity.path); found != result_.end()) {
                byPath = &found->second;
            }
        }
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

    Map& result_;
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

template <class Map, class App>
Map linksByPath(const std::vector<App>& apps, const SharedRecords& records) {
    // The applications are indexed and the records walked once, in snapshot order, so each application's
    // links come in that order without sorting. Entries are made in place; a value in the map stays where
    // it is while others are added.
    Map result;
    LinksIndex<Map> index(apps, result);
    for (const SharedGrant& grant : records.grants) {
        index.forEachOwner(grant->client, [&](AppLinks& links) { links.grants.push_back(grant); });
    }
    for (const SharedAutostartItem& item : records.autostartItems) {
        if (const auto& owner = item->owner) {
            index.forEachOwner(*owner, [&](AppLinks& links) { links.autostartItems.push_back(item); });
        }
    }
    return result;
}

}  // namespace

AppLinksByPath AppLinks::byAppPath(const std::vector<InstalledApp>& apps, const SharedRecords& records) {
    return linksByPath<AppLinksByPath>(apps, records);
}

AppLinksByPathView AppLinks::byAppPath(const std::vector<SharedInstalledApp>& apps,
                                       const SharedRecords& records) {
    return linksByPath<AppLinksByPathView>(apps, records);
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::AppLinks>::operator()(const ostrakit::AppLinks& value) const {
    return velmora::support::Hasher{}.add(value.grants).add(value.autostartItems).value();
}
