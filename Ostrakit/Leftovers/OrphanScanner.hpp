#pragma once

#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "Ostrakit/Foundation/FileIdentity.hpp"
#include "Ostrakit/Leftovers/LeftoverCandidate.hpp"
#include "Ostrakit/Leftovers/LibraryLayout.hpp"
#include "Ostrakit/Leftovers/OrphanInventory.hpp"
#include "Ostrakit/Leftovers/OrphanScanResult.hpp"
#include "Ostrakit/Leftovers/PresenceCache.hpp"
#include "Ostrakit/Leftovers/RemovalGuard.hpp"
#include "Ostrakit/Records/Snapshot.hpp"

namespace ostrakit {

class AppResolving;
class FileSizeMeasuring;

// Finds what applications that are no longer installed left in the Library: the top level of the 14
// leftover locations, every entry named after a bundle identifier that neither Apple, nor an installed
// application or component, nor an installed team owns, gathered by identifier (a parent takes its
// descendants), each group kept only when the resolver confirms its applications gone. Every doubt is
// a note and makes the file uncertain; folders named only after the vendor are offered once, always
// uncertain. Each file carries the claim that the cleanup checks again right before moving it.
//
// The resolver is asked about all identifiers before grouping, several at once, each once per scan:
// most of a scan is waiting for Spotlight's answers.
//
// Blocking; callers run it off the UI thread and cancel it with a stop request: the look-ups not begun
// are dropped, the groups the answers at hand decide (the first ones in order) are measured and
// returned with `cancelled` set. Keeps nothing between scans.
class OrphanScanner {
  public:
    // One kept directory entry of a location.
    struct Entry {
        // The location's directory, "/", the name as listed.
        std::string path;
        // Read from the name, letter case as written.
        std::string identifier;
        LeftoverKind kind = LeftoverKind::caches;
        // From a team-prefixed group container name.
        std::optional<std::string> team;
        // As the removal guard read it during the walk.
        FileIdentity identity;
        // The location lies in the system root's Library folder.
        bool isSystemWide = false;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    struct Bucket {
        // The identifier of the entry that opened it, as written.
        std::string identifier;
        std::vector<Entry> entries;

        friend bool operator==(const Bucket&, const Bucket&) = default;
    };

    struct Walk {
        std::vector<Entry> entries;
        std::vector<std::string> unreadableLocations;
    };

    static constexpr const char* libraryNote = "Kennung einer Bibliothek – gehört evtl. zu einer installierten App";
    static constexpr const char* vendorAppsPrefix = "Hersteller hat installierte Apps: ";
    static constexpr const char* vendorComponentsPrefix = "Hersteller hat installierte Komponenten: ";
    static constexpr const char* similarNamePrefix = "Name ähnelt installierter App: ";
    static constexpr const char* unconfirmedPrefix = "Verwandte Kennung nicht als entfernt bestätigt: ";
    static constexpr const char* teamUncheckableNote = "Team-ID nicht bei allen Apps prüfbar";
    static constexpr const char* systemWideNote = "Systemweiter Ort – kann zu einer Komponente ohne App gehören";
    static constexpr const char* appDataNote =
        "Enthält App-Daten – die App könnte auf einem nicht angeschlossenen Laufwerk liegen";
    static constexpr const char* vendorFolderNote = "Ordner nach Herstellername";

    // `preferredLanguages` chooses the localised names of bundles the snapshot does not know.
    OrphanScanner(LibraryLayout layout, std::shared_ptr<AppResolving> resolver,
                  std::shared_ptr<const FileSizeMeasuring> sizes, OrphanInventory::PreferredLanguages preferredLanguages);

    const LibraryLayout& layout() const { return layout_; }
    const RemovalGuard& removalGuard() const { return removalGuard_; }

    // Never fails; an unavailable inventory gives a result without groups.
    OrphanScanResult scan(const Snapshot& snapshot, std::stop_token stop = {}) const;

    // The kept entries in walk order (location order, then listing order) and the locations that
    // exist but cannot be listed.
    Walk collectEntries(const OrphanInventory& inventory) const;

    // Shortest identifiers first, so a parent opens its bucket before its descendants join it; sorted
    // by lower-cased identifier.
    static std::vector<Bucket> buckets(std::vector<Entry> entries);

    // Asks `presence` about every identifier grouping the buckets will ask, several at once: the bucket
    // identifiers, then the entry identifiers of the buckets confirmed gone. Stops asking at a stop.
    static void askAhead(const std::vector<Bucket>& buckets, PresenceCache& presence, std::stop_token stop);

    // Whether `presence` knows all the bucket's group needs, so making it asks nothing.
    static bool isDecided(const Bucket& bucket, const PresenceCache& presence);

    // The group of one bucket, none when its applications are not all confirmed gone. Asks the
    // resolver through `presence`; records the vendor folders it offers in `takenFolders`.
    std::optional<OrphanGroup> group(const Bucket& bucket, const OrphanInventory& inventory, PresenceCache& presence,
                                     std::set<std::string>& takenFolders) const;

    // The entry's own notes: an unknown team, a system-wide location, application data.
    static std::vector<std::string> notes(const Entry& entry, const OrphanInventory& inventory);

    // Folders in the locations that allow name matches, named like the identifier's vendor and owned by
    // nothing installed; none when the vendor label is a generic or system word or names an installed
    // application.
    std::vector<LeftoverCandidate> vendorFolders(const std::string& identifier, const OrphanInventory& inventory) const;

    // Autostart items whose program is missing and whose actions the policy allows, by label.
    std::vector<AutostartItem> removedAppAutostartItems(const Snapshot& snapshot) const;
    // Grants whose client is missing or probably missing and not Apple's, by record identifier.
    std::vector<PermissionGrant> removedAppGrants(const Snapshot& snapshot) const;

  private:
    LibraryLayout layout_;
    std::shared_ptr<AppResolving> resolver_;
    std::shared_ptr<const FileSizeMeasuring> sizes_;
    OrphanInventory::PreferredLanguages preferredLanguages_;
    RemovalGuard removalGuard_;
};

}  // namespace ostrakit
