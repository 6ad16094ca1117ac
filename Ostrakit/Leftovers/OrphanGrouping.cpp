// The group step of the orphan scanner: which entries of a bucket are confirmed gone, the notes that
// explain every doubt, the claims, and the folders named after the vendor.

#include <algorithm>

#include "Ostrakit/Leftovers/BundleIdentifierRules.hpp"
#include "Ostrakit/Leftovers/LeftoverMatcher.hpp"
#include "Ostrakit/Leftovers/OrphanScanner.hpp"
#include "Ostrakit/Leftovers/VisibleEntries.hpp"
#include "Support/JoinedText.hpp"
#include "Support/TextComparison.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

using velmora::support::joined;

using velmora::support::foldedIgnoringCaseAndDiacritics;
using velmora::support::lowercased;

namespace {

// Returns the whole string when there is no slash; a path ending in "/" yields an empty name.
std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Returns nothing unless presence reports both the bucket's identifier and at least one entry
// identifier as missing. Entries whose identifier is still present are left out and only named in
// a note. takenFolders outlives the call, and a vendor folder already in it is not offered again,
// so sharing one set across buckets offers each folder at most once.
std::optional<OrphanGroup> OrphanScanner::group(const Bucket& bucket, const OrphanInventory& inventory,
                                                PresenceCache& presence, std::set<std::string>& takenFolders) const {
    if (!presence.isMissing(bucket.identifier)) {
        return std::nullopt;
    }
    std::vector<const Entry*> kept;
    std::vector<std::string> unconfirmed;
    for (const Entry& entry : bucket.entries) {
        if (presence.isMissing(entry.identifier)) {
            kept.push_back(&entry);
        } else {
            unconfirmed.push_back(entry.identifier);
        }
    }
    if (kept.empty()) {
        return std::nullopt;
    }

    // These notes apply to every kept entry, and any note at all makes an entry uncertain instead
    // of safe.
    std::vector<std::string> groupNotes;
    if (inventory.coverage.isIncomplete()) {
        groupNotes.push_back(inventory.coverage.reason());
    }
    if (isLibraryIdentifier(bucket.identifier)) {
        groupNotes.emplace_back(libraryNote);
    }
    const std::vector<std::string> vendorApps = inventory.vendorAppNames(bucket.identifier);
    if (!vendorApps.empty()) {
        groupNotes.push_back(vendorAppsPrefix + joined(vendorApps, ", "));
    }
    const std::vector<std::string> vendorComponents = inventory.vendorComponentNames(bucket.identifier);
    if (!vendorComponents.empty()) {
        groupNotes.push_back(vendorComponentsPrefix + joined(vendorComponents, ", "));
    }
    std::vector<std::string> similar;
    for (std::string& name : inventory.similarAppNames(bucket.identifier)) {
        // Drops names already listed as vendor apps, so one app is not named in two notes.
        if (std::ranges::find(vendorApps, name) == vendorApps.end()) {
            similar.push_back(std::move(name));
        }
    }
    if (!similar.empty()) {
        groupNotes.push_back(similarNamePrefix + joined(similar, ", "));
    }
    if (!unconfirmed.empty()) {
        // Sorting and de-duplicating keep the note the same whatever the entry order.
        velmora::support::sortUniqueByUnicodeScalars(unconfirmed);
        groupNotes.push_back(unconfirmedPrefix + joined(unconfirmed, ", "));
    }

    OrphanGroup made{bucket.identifier, {}, {}};
    for (const Entry* entry : kept) {
        std::vector<std::string> identifiers{entry->identifier};
        if (bucket.identifier != entry->identifier) {
            identifiers.push_back(bucket.identifier);
            // A claim carries the entry's identifier and, when it differs, the bucket's as well.
            // Sorting fixes the order, so {"com.b.x", "com.a"} becomes {"com.a", "com.b.x"}.
            velmora::support::sortByUnicodeScalars(identifiers);
        }
        // try_emplace keeps the first claim when two entries share a path.
        made.claims.try_emplace(entry->path, OrphanClaim{std::move(identifiers), entry->team, std::nullopt});

        std::vector<std::string> fileNotes = groupNotes;
        for (std::string& note : notes(*entry, inventory)) {
            fileNotes.push_back(std::move(note));
        }
        // An entry is safe only when neither the group nor the entry itself raised a note.
        const bool safe = fileNotes.empty();
        made.candidates.push_back(LeftoverCandidate{
            .path = entry->path,
            .kind = entry->kind,
            .confidence = safe ? LeftoverConfidence::safe : LeftoverConfidence::uncertain,
            .size = FileSize::unknown(),
            .note = safe ? std::nullopt : std::optional<std::string>(joined(fileNotes, "; ")),
            .identity = entry->identity});
    }

    // Only where nothing installed could be the vendor's: a vendor folder may hold the data of every
    // application of that vendor.
    if (vendorApps.empty() && vendorComponents.empty() && similar.empty() && !isLibraryIdentifier(bucket.identifier)) {
        for (LeftoverCandidate& folder : vendorFolders(bucket.identifier, inventory)) {
            // insert returns false in second when this group or an earlier one has already taken
            // the path.
            if (!takenFolders.insert(folder.path).second) {
                continue;
            }
            const std::string name = lastComponent(folder.path);
            // insert_or_assign replaces any entry claim for the same path. The claim's identifiers
            // are the folder name and the bucket identifier. The vendor folder record also lets
            // owner() match by app name and by the group's vendor and similar-name lookups.
            made.claims.insert_or_assign(
                folder.path, OrphanClaim{{name, bucket.identifier},
                                         std::nullopt,
                                         OrphanClaim::VendorFolder{name, bucket.identifier}});
            made.candidates.push_back(std::move(folder));
        }
    }

    // Sorted once, after both entry candidates and vendor folders are in.
    std::sort(made.candidates.begin(), made.candidates.end(), &LeftoverCandidate::sortsBefore);
    return made;
}

// Each of the three conditions adds its own note independently, so one entry can collect all
// three.
std::vector<std::string> OrphanScanner::notes(const Entry& entry, const OrphanInventory& inventory) {
    std::vector<std::string> found;
    // A team claim can only be checked when every installed app's team is known.
    if (entry.team && !inventory.allTeamsKnown) {
        found.emplace_back(teamUncheckableNote);
    }
    if (entry.isSystemWide) {
        found.emplace_back(systemWideNote);
    }
    if (entry.kind == LeftoverKind::container || entry.kind == LeftoverKind::groupContainer) {
        found.emplace_back(appDataNote);
    }
    return found;
}

std::vector<LeftoverCandidate> OrphanScanner::vendorFolders(const std::string& identifier,
                                                            const OrphanInventory& inventory) const {
    // Offers no vendor folders when the identifier has no vendor label, or when that label is a
    // generic word, a system component name or a name an installed app matches.
    const auto vendor = vendorLabel(identifier);
    if (!vendor || LeftoverMatcher::genericNameWords().contains(*vendor) ||
        LeftoverMatcher::systemComponentNames().contains(*vendor) || inventory.appName(*vendor)) {
        return {};
    }
    std::vector<LeftoverCandidate> found;
    for (const LeftoverLocation& location : layout_.leftoverLocations()) {
        // Only locations whose flag allows name matches are searched; in this layout those are
        // Application Support, Caches and Logs.
        if (!location.allowsNameMatches) {
            continue;
        }
        const auto names = visibleEntries(layout_.root(), location.directory);
        if (!names) {
            continue;
        }
        for (const std::string& name : *names) {
            // The folded folder name must equal the vendor label exactly, and a name that an
            // installed identifier owns is skipped.
            if (foldedIgnoringCaseAndDiacritics(name) != *vendor || inventory.owningIdentifier(name)) {
                continue;
            }
            std::string path = location.directory + "/" + name;
            const RemovalGuard::Inspection inspection = removalGuard_.inspect(path, std::nullopt);
            const FileIdentity* identity = inspection.identity();
            // Skips folders the removal guard gives no identity for, so every returned candidate
            // carries one.
            if (identity == nullptr) {
                continue;
            }
            found.push_back(LeftoverCandidate{.path = std::move(path),
                                              .kind = location.kind,
                                              .confidence = LeftoverConfidence::uncertain,
                                              .size = FileSize::unknown(),
                                              .note = std::string(vendorFolderNote),
                                              .identity = *identity});
        }
    }
    return found;
}

}  // namespace ostrakit
