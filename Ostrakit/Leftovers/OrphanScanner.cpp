/*
 * Finds Library entries named after bundle identifiers that nothing installed owns, and turns them
 * into groups of data left by removed applications. scan builds the inventory and walks the
 * locations with collectEntries. It then folds the entries into buckets by dot-bounded identifier
 * prefix and asks the resolver ahead of time through one PresenceCache. After that it groups
 * bucket by bucket, sharing takenFolders between groups. Sizes are measured once over all
 * candidates and written back by path, while autostart items and grants come from the snapshot
 * alone.
 */
#include "Ostrakit/Leftovers/OrphanScanner.hpp"

#include <algorithm>
#include <unordered_map>

#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Ostrakit/Foundation/FileSizeCalculator.hpp"
#include "Ostrakit/Leftovers/BundleIdentifierRules.hpp"
#include "Ostrakit/Leftovers/LeftoverScanner.hpp"
#include "Ostrakit/Leftovers/VisibleEntries.hpp"
#include "Ostrakit/Records/ActionPolicy.hpp"
#include "Ostrakit/Records/AppleComponent.hpp"
#include "Shared/AppleIdentifier.hpp"
#include "Support/TextComparison.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

using velmora::support::lowercased;

namespace {

// Only a proper suffix counts: a name that is just ".plist" gives none rather than an empty
// identifier.
std::optional<std::string> withoutSuffix(const std::string& name, std::string_view suffix) {
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
        return name.substr(0, name.size() - suffix.size());
    }
    return std::nullopt;
}

// An identifier read from an entry name, with the team when the name was a team-prefixed group
// container.
struct NamedIdentifier {
    std::string identifier;
    std::optional<std::string> team;
};

// The identifier an entry name carries in a location of the given naming, with the team of a
// team-prefixed group container.
std::optional<NamedIdentifier> identifierIn(const std::string& name, LeftoverNaming naming) {
    std::optional<std::string> candidate;
    // Bundle-identifier and group-container locations use the whole name. Preferences and saved
    // state must carry their file suffix, and a name without it is skipped.
    switch (naming) {
        case LeftoverNaming::bundleID:
        case LeftoverNaming::groupContainer:
            candidate = name;
            break;
        case LeftoverNaming::preferences:
            candidate = withoutSuffix(name, ".plist");
            break;
        case LeftoverNaming::savedState:
            candidate = withoutSuffix(name, ".savedState");
            break;
    }
    if (!candidate) {
        return std::nullopt;
    }
    const auto container = GroupContainerName::parse(*candidate);
    // A name that does not parse as a group container is taken as a plain identifier, except in a
    // group-container location, where it is dropped.
    if (!container) {
        if (naming == LeftoverNaming::groupContainer) {
            return std::nullopt;
        }
        return NamedIdentifier{std::move(*candidate), std::nullopt};
    }
    // For a group-prefixed name, the text after the prefix is the identifier, and there is no
    // team.
    if (const auto* group = std::get_if<GroupContainerName::Group>(&container->value)) {
        return NamedIdentifier{group->rest, std::nullopt};
    }
    // Otherwise the prefix is a team. Its rest may itself be group-prefixed, in which case the
    // inner rest is the identifier. Either way the team is kept for the team-owner check.
    const auto& team = std::get<GroupContainerName::Team>(container->value);
    const auto inner = GroupContainerName::parse(team.rest);
    if (inner) {
        if (const auto* group = std::get_if<GroupContainerName::Group>(&inner->value)) {
            return NamedIdentifier{group->rest, team.team};
        }
    }
    return NamedIdentifier{team.rest, team.team};
}

}  // namespace

// layout_ is declared before removalGuard_, so it is initialised first and copies layout before
// removalGuard_ moves from it. Reordering these members would leave layout_ with a moved-from
// value.
OrphanScanner::OrphanScanner(LibraryLayout layout, std::shared_ptr<AppResolving> resolver,
                             std::shared_ptr<const FileSizeMeasuring> sizes,
                             OrphanInventory::PreferredLanguages preferredLanguages)
    : layout_(layout),
      resolver_(std::move(resolver)),
      sizes_(std::move(sizes)),
      preferredLanguages_(std::move(preferredLanguages)),
      removalGuard_(std::move(layout)) {}

OrphanScanResult OrphanScanner::scan(const Snapshot& snapshot, std::stop_token stop) const {
    // Rebuilt for every scan, and nothing carries over between scans.
    const OrphanInventory inventory = OrphanInventory::build(snapshot, layout_, preferredLanguages_);
    // The walk runs even when the inventory is unavailable, so unreadable locations are still
    // reported in that case.
    Walk walk = collectEntries(inventory);

    OrphanScanResult result;
    if (!inventory.coverage.isUnavailable()) {
        // One cache per scan, shared by askAhead and by every call to group, so the questions
        // asked ahead are answered from it during grouping.
        PresenceCache presence(resolver_);
        const std::vector<Bucket> made = buckets(std::move(walk.entries));
        askAhead(made, presence, stop);
        // Vendor folders offered by an earlier group are recorded here, so later groups do not
        // offer them again.
        std::set<std::string> takenFolders;
        for (const Bucket& bucket : made) {
            // After a stop only what the answers at hand decide is grouped, up to the first bucket they
            // leave open: the groups stay those a full scan begins with.
            if (stop.stop_requested() && !isDecided(bucket, presence)) {
                result.cancelled = true;
                break;
            }
            if (auto made = group(bucket, inventory, presence, takenFolders)) {
                result.groups.push_back(std::move(*made));
            }
        }
    }

    // All groups' candidates are measured together in a single pass, which the stop token can cut
    // short.
    std::vector<LeftoverCandidate> measured = result.candidates();
    LeftoverScanner::measureSizes(
        measured, [this](const LeftoverCandidate&) -> const FileSizeMeasuring& { return *sizes_; }, stop);
    std::unordered_map<std::string, FileSize> sizes;
    for (const LeftoverCandidate& candidate : measured) {
        // try_emplace keeps the first size measured for a path, and every copy of that path in any
        // group receives it.
        sizes.try_emplace(candidate.path, candidate.size);
    }
    for (OrphanGroup& group : result.groups) {
        for (LeftoverCandidate& candidate : group.candidates) {
            const auto found = sizes.find(candidate.path);
            // A candidate whose path is not among the measured ones gets an unknown size.
            candidate.size = found != sizes.end() ? found->second : FileSize::unknown();
        }
    }
    // A stop that came while the last group was made, or during the measurements, still leaves the
    // result short of what a full scan gives (sizes unknown at least).
    result.cancelled = result.cancelled || stop.stop_requested();

    // These come from the snapshot alone, so they are filled in even when the inventory is
    // unavailable or the scan was stopped.
    result.autostartItems = removedAppAutostartItems(snapshot);
    result.grants = removedAppGrants(snapshot);
    result.unreadableLocations = std::move(walk.unreadableLocations);
    result.coverage = inventory.coverage;
    result.installedApps = InstalledAppsStamp(snapshot.installedApps);
    return result;
}

void OrphanScanner::askAhead(const std::vector<Bucket>& buckets, PresenceCache& presence, std::stop_token stop) {
    // The same questions grouping asks, in two rounds: a bucket's own identifier decides whether its
    // entries' identifiers are asked at all.
    std::vector<std::string> opening;
    opening.reserve(buckets.size());
    for (const Bucket& bucket : buckets) {
        opening.push_back(bucket.identifier);
    }
    // First round: only the bucket identifiers.
    presence.askAll(opening, stop);
    std::vector<std::string> members;
    for (const Bucket& bucket : buckets) {
        // value_or(false) treats an unanswered identifier as not missing, so its bucket's entries
        // are not asked about. For example, with "com.a" missing and "com.b" present, only com.a's
        // entry identifiers go to the second round.
        if (presence.knownMissing(bucket.identifier).value_or(false)) {
            for (const Entry& entry : bucket.entries) {
                members.push_back(entry.identifier);
            }
        }
    }
    presence.askAll(members, stop);
}

bool OrphanScanner::isDecided(const Bucket& bucket, const PresenceCache& presence) {
    const std::optional<bool> missing = presence.knownMissing(bucket.identifier);
    // An unanswered bucket identifier is undecided. One known to be present is decided and needs
    // nothing further. One known to be missing also needs an answer for every entry identifier.
    if (!missing || !*missing) {
        return missing.has_value();
    }
    return std::ranges::all_of(bucket.entries,
                               [&](const Entry& entry) { return presence.knownMissing(entry.identifier).has_value(); });
}

OrphanScanner::Walk OrphanScanner::collectEntries(const OrphanInventory& inventory) const {
    Walk walk;
    for (const LeftoverLocation& location : layout_.leftoverLocations()) {
        const auto names = visibleEntries(layout_.root(), location.directory);
        // A location that cannot be listed is recorded and skipped, while the other locations are
        // still walked.
        if (!names) {
            walk.unreadableLocations.push_back(location.directory);
            continue;
        }
        const bool isSystemWide = layout_.isSystemWide(location.directory);
        for (const std::string& name : *names) {
            auto named = identifierIn(name, location.naming);
            // Names that yield no identifier, or nothing shaped like a bundle identifier, are
            // skipped.
            if (!named || !looksLikeBundleIdentifier(named->identifier)) {
                continue;
            }
            // Both the full name and the extracted identifier are lower-cased and checked against
            // Apple's, so a prefixed container of an Apple identifier is dropped too.
            if (isAppleIdentifier(lowercased(name)) || isAppleIdentifier(lowercased(named->identifier))) {
                continue;
            }
            // Skipped when an installed app or component owns the identifier, directly or as a
            // parent.
            if (inventory.owningIdentifier(named->identifier)) {
                continue;
            }
            // A team-prefixed container is also skipped when its team signed an installed
            // application.
            if (named->team && inventory.teamOwners.contains(*named->team)) {
                continue;
            }
            std::string path = location.directory + "/" + name;
            const RemovalGuard::Inspection inspection = removalGuard_.inspect(path, std::nullopt);
            const FileIdentity* identity = inspection.identity();
            // When the removal guard gives no identity, the entry is skipped. Otherwise the
            // identity read here stays on the entry.
            if (identity == nullptr) {
                continue;
            }
            walk.entries.push_back(Entry{.path = std::move(path),
                                         .identifier = std::move(named->identifier),
                                         .kind = location.kind,
                                         .team = std::move(named->team),
                                         .identity = *identity,
                                         .isSystemWide = isSystemWide});
        }
    }
    return walk;
}

std::vector<OrphanScanner::Bucket> OrphanScanner::buckets(std::vector<Entry> entries) {
    // The stable sort by length keeps walk order among identifiers of equal length. It also makes
    // a parent such as "com.acme" open its bucket before "com.acme.helper" arrives.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.identifier.size() < b.identifier.size();
    });
    std::vector<Bucket> made;
    std::vector<std::string> keys;
    for (Entry& entry : entries) {
        const std::string key = lowercased(entry.identifier);
        std::size_t index = 0;
        for (; index < keys.size(); ++index) {
            // An entry joins the first bucket whose key equals its lower-cased identifier or is a
            // prefix ending at a dot. For example, "com.acme.app" joins "com.acme", but
            // "com.acmecorp" does not. Matching ignores case, while the bucket's identifier keeps
            // the spelling of the entry that opened it.
            if (key == keys[index] || (key.size() > keys[index].size() && key.starts_with(keys[index]) &&
                                       key[keys[index].size()] == '.')) {
                break;
            }
        }
        if (index == keys.size()) {
            keys.push_back(key);
            made.push_back(Bucket{entry.identifier, {}});
        }
        made[index].entries.push_back(std::move(entry));
    }
    // Buckets are reordered through an index permutation, because the keys and the buckets must
    // stay paired while sorting by key.
    std::vector<std::size_t> order(made.size());
    for (std::size_t index = 0; index < order.size(); ++index) {
        order[index] = index;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<Bucket> sorted;
    sorted.reserve(made.size());
    for (std::size_t index : order) {
        sorted.push_back(std::move(made[index]));
    }
    return sorted;
}

std::vector<AutostartItem> OrphanScanner::removedAppAutostartItems(const Snapshot& snapshot) const {
    const ActionPolicy policy(layout_.sharedRoot());
    std::vector<AutostartItem> items;
    for (const AutostartItem& item : snapshot.autostartItems) {
        // Only items whose program is reported missing and whose actions the policy allows are
        // kept.
        if (item.programPresence == Presence::missing && policy.availability(item).isAvailable()) {
            items.push_back(item);
        }
    }
    // Labels are ordered by Unicode scalar values, and equal labels keep snapshot order.
    std::stable_sort(items.begin(), items.end(),
                     [](const AutostartItem& a, const AutostartItem& b) {
                         return velmora::support::unicodeScalarLess(a.label, b.label);
                     });
    return items;
}

std::vector<PermissionGrant> OrphanScanner::removedAppGrants(const Snapshot& snapshot) const {
    const AppleComponent apple(layout_.sharedRoot());
    std::vector<PermissionGrant> grants;
    for (const PermissionGrant& grant : snapshot.grants) {
        const Presence presence = grant.client.presence;
        // Any presence other than missing or probably missing keeps the grant out.
        if (presence != Presence::missing && presence != Presence::probablyMissing) {
            continue;
        }
        // Apple is checked three ways: the client record, the client ID as an Apple identifier,
        // and the client ID given as text to the component check.
        if (apple.isAppleComponent(grant.client) || velmora::shared::AppleIdentifier::isApple(grant.clientID) ||
            apple.isAppleComponent(std::string_view(grant.clientID))) {
            continue;
        }
        grants.push_back(grant);
    }
    // Sorting (id, pointer) pairs computes each grant's id once instead of at every comparison.
    // The pointers stay valid because grants is not changed after this point.
    std::vector<std::pair<std::string, const PermissionGrant*>> keyed;
    for (const PermissionGrant& grant : grants) {
        keyed.emplace_back(grant.id(), &grant);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return velmora::support::unicodeScalarLess(a.first, b.first);
    });
    std::vector<PermissionGrant> sorted;
    sorted.reserve(keyed.size());
    for (const auto& [id, grant] : keyed) {
        sorted.push_back(*grant);
    }
    return sorted;
}

}  // namespace ostrakit
