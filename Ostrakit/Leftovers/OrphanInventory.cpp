/*
 * Collects what is installed, so the orphan scanner can ask whether an identifier, team or vendor
 * name still belongs to something: apps from the snapshot and from walking the application
 * folders, components, present autostart programs and signing teams. build gathers this data and
 * records how complete it is in the coverage. The constructor lower-cases every identifier into
 * bundleIDs, ownerNames and a BundleIDOwnership index. The queries match vendor labels,
 * dot-separated pieces and folded names against KnownApp::matchNames. owner() tries the
 * identifiers, then the team, then the vendor folder, in that order.
 */
#include "Ostrakit/Leftovers/OrphanInventory.hpp"

#include <algorithm>
#include <unordered_map>

#include "Ostrakit/AppMetadata/AppBundleInfo.hpp"
#include "Ostrakit/AppMetadata/BundleNameReader.hpp"
#include "Ostrakit/Foundation/PathDisplay.hpp"
#include "Ostrakit/Leftovers/BundleIdentifierRules.hpp"
#include "Ostrakit/Leftovers/LeftoverMatcher.hpp"
#include "Ostrakit/Leftovers/LibraryLayout.hpp"
#include "Ostrakit/Records/AppleComponent.hpp"
#include "Ostrakit/Scanning/AppInventorySource.hpp"
#include "Support/Hasher.hpp"
#include "Support/TextComparison.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

using velmora::support::foldedIgnoringCaseAndDiacritics;
using velmora::support::lowercased;

namespace {

// Splits at dots and drops empty pieces, so "com..acme.app." gives {"com", "acme", "app"} and ""
// gives none. The condition start <= size lets the last piece be taken. After a final dot, start
// equals size, find fails and the empty piece is skipped.
std::vector<std::string> pieces(std::string_view text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t dot = text.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? text.size() : dot;
        if (end > start) {
            result.emplace_back(text.substr(start, end - start));
        }
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    return result;
}

std::string lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Signatures of these kinds carry a team identifier; one without it leaves a team unknown.
bool needsTeam(SigningInfo::Kind kind) {
    using Kind = SigningInfo::Kind;
    // A missing teamID on a kind not listed here never clears allTeamsKnown.
    return kind == Kind::appStore || kind == Kind::developerID || kind == Kind::development || kind == Kind::unknown;
}

std::string countPart(int count, std::string_view text) {
    return std::to_string(count) + std::string(text);
}

}  // namespace

// Candidates are the display name, the bundle folder name without ".app", the vendor label and the
// last identifier piece. Each is folded, then kept only if it has at least four graphemes and is
// not a generic word. Duplicates such as an app "Notes" whose identifier ends in ".notes" are
// inserted once.
OrphanInventory::KnownApp OrphanInventory::KnownApp::make(std::string name, std::string_view path,
                                                          std::optional<std::string> bundleID) {
    std::vector<std::string> candidates{name};
    if (lowercased(path).ends_with(".app")) {
        const std::string file = lastComponent(path);
        // A folder named just ".app" gives an empty candidate, which the length filter below
        // drops.
        if (file.size() >= 4) {
            candidates.push_back(file.substr(0, file.size() - 4));
        }
    }
    if (bundleID) {
        if (auto vendor = vendorLabel(*bundleID)) {
            candidates.push_back(std::move(*vendor));
        }
        if (auto labels = pieces(*bundleID); !labels.empty()) {
            candidates.push_back(std::move(labels.back()));
        }
    }
    KnownApp app{std::move(name), std::move(bundleID), {}};
    for (const std::string& candidate : candidates) {
        std::string folded = foldedIgnoringCaseAndDiacritics(candidate);
        if (velmora::support::graphemeCount(folded) >= 4 && !LeftoverMatcher::genericNameWords().contains(folded)) {
            app.matchNames.insert(std::move(folded));
        }
    }
    return app;
}

// ownerNames keeps the first name for each identifier. Apps are added before components, so an
// app's name wins over a component with the same identifier. bundleIDs may hold duplicates.
OrphanInventory::OrphanInventory(OrphanScanCoverage coverage, std::vector<KnownApp> apps,
                                 std::vector<ComponentInventory::Component> components,
                                 std::map<std::string, std::string> teamOwners, bool allTeamsKnown)
    : coverage(std::move(coverage)),
      components(std::move(components)),
      teamOwners(std::move(teamOwners)),
      allTeamsKnown(allTeamsKnown),
      apps(std::move(apps)) {
    for (const KnownApp& app : this->apps) {
        if (app.bundleID) {
            std::string identifier = lowercased(*app.bundleID);
            ownerNames.try_emplace(identifier, app.name);
            bundleIDs.push_back(std::move(identifier));
        }
    }
    for (const ComponentInventory::Component& component : this->components) {
        std::string identifier = lowercased(component.identifier);
        ownerNames.try_emplace(identifier, component.name);
        bundleIDs.push_back(std::move(identifier));
    }
    // Built only after bundleIDs holds both apps and components.
    ownership = BundleIDOwnership(bundleIDs);
}

OrphanInventory OrphanInventory::build(const Snapshot& snapshot, const LibraryLayout& layout,
                                       const PreferredLanguages& preferredLanguages) {
    const auto unavailable = [](std::string reason) {
        return OrphanInventory(OrphanScanCoverage::unavailable(std::move(reason)), {}, {}, {}, false);
    };
    // An apps source that is missing from the baseline or has failed makes the whole inventory
    // unavailable.
    if (!snapshot.baselineSources.contains(SourceID::apps()) || snapshot.failedSources().contains(SourceID::apps())) {
        return unavailable(inventoryMissingText);
    }

    std::vector<KnownApp> apps;
    std::unordered_map<std::string, const InstalledApp*> byPath;
    bool allTeamsKnown = true;
    for (const InstalledApp& app : snapshot.installedApps) {
        apps.push_back(KnownApp::make(app.name, app.path, app.bundleID));
        // byPath lets the folder walk skip bundles the snapshot already has with an identifier;
        // try_emplace keeps the first app for each path.
        byPath.try_emplace(app.path, &app);
        // One app that needs a team but has none makes every team claim uncheckable.
        if (!app.signing.teamID && needsTeam(app.signing.kind)) {
            allTeamsKnown = false;
        }
    }

    const auto& root = layout.root();
    const AppleComponent paths(layout.sharedRoot());
    const BundleNameReader names(layout.sharedRoot(), preferredLanguages);
    int unreadableFolders = 0;
    int appsWithoutBundleID = 0;
    for (const std::string& folder : layout.applicationFolders()) {
        const AppInventorySource::Walk walk = AppInventorySource::entries(root, folder, AppInventorySource::maxDepth);
        if (const auto canonical = paths.canonicalPath(folder);
            canonical && std::ranges::find(walk.unreadableFolders, *canonical) != walk.unreadableFolders.end()) {
            // If the application folder itself, in canonical form, is among the walk's unreadable
            // folders, the inventory becomes unavailable. Unreadable folders below it only add to
            // the count.
            return unavailable(unreadableAppFolderPrefix + PathDisplay::abbreviated(folder, layout.home()));
        }
        unreadableFolders += static_cast<int>(walk.unreadableFolders.size());
        for (const AppInventorySource::Entry& entry : walk.entries) {
            // A snapshot app listed without an identifier is read again here, so it can appear in
            // apps twice: once without an identifier and once with one.
            if (const auto known = byPath.find(entry.path); known != byPath.end() && known->second->bundleID) {
                continue;
            }
            const bool isLink = entry.kind == AppInventorySource::Entry::Kind::symlink;
            // A symlink is read at its target but recorded under the link's own path.
            const auto info = AppBundleInfo::read(root, isLink ? entry.target : entry.path, names);
            if (!info || !info->bundleID) {
                ++appsWithoutBundleID;
                continue;
            }
            apps.push_back(KnownApp::make(info->name, entry.path, info->bundleID));
            // A bundle the scan did not record brings no team identifier.
            allTeamsKnown = false;
        }
    }

    ComponentInventory loaded = ComponentInventory::load(layout);
    std::vector<ComponentInventory::Component> components = std::move(loaded.components);
    for (const AutostartItem& item : snapshot.autostartItems) {
        if (item.programPresence != Presence::present) {
            continue;
        }
        // Each present autostart program counts as a component under its label, and under its
        // owner's bundle identifier when known; each value serves as both identifier and name.
        components.push_back({item.label, item.label});
        if (item.owner && item.owner->bundleID) {
            components.push_back({*item.owner->bundleID, *item.owner->bundleID});
        }
    }

    std::map<std::string, std::string> teamOwners;
    for (const InstalledApp& app : snapshot.installedApps) {
        if (app.signing.teamID) {
            // The first app seen with a team identifier names that team.
            teamOwners.try_emplace(*app.signing.teamID, app.name);
        }
    }
    return OrphanInventory(coverageFor(unreadableFolders, appsWithoutBundleID, loaded.unreadableFolders),
                           std::move(apps), std::move(components), std::move(teamOwners), allTeamsKnown);
}

// Builds the reason from the non-zero counts in a fixed order, joined with ", " after
// incompletePrefix. For example, 2 unreadable folders and 1 app without an identifier give
// incompletePrefix followed by "2 Ordner nicht lesbar, 1 App ohne bekannte Bundle-ID". With all
// counts zero the coverage is complete.
OrphanScanCoverage OrphanInventory::coverageFor(int unreadableFolders, int appsWithoutBundleID,
                                                int unreadableComponentFolders) {
    std::vector<std::string> parts;
    if (unreadableFolders >= 1) {
        parts.push_back(countPart(unreadableFolders, " Ordner nicht lesbar"));
    }
    if (appsWithoutBundleID >= 1) {
        parts.push_back(countPart(appsWithoutBundleID, appsWithoutBundleID == 1 ? " App ohne bekannte Bundle-ID"
                                                                                 : " Apps ohne bekannte Bundle-ID"));
    }
    if (unreadableComponentFolders >= 1) {
        parts.push_back(countPart(unreadableComponentFolders, " Komponenten-Ordner nicht lesbar"));
    }
    if (parts.empty()) {
        return OrphanScanCoverage::complete();
    }
    std::string reason = incompletePrefix;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        reason += (index == 0 ? "" : ", ") + parts[index];
    }
    return OrphanScanCoverage::incomplete(std::move(reason));
}

std::vector<std::string> OrphanInventory::names(std::vector<std::string> names) {
    // Sorting and de-duplicating by Unicode scalars make each result stable, so a caller's front()
    // is deterministic.
    velmora::support::sortUniqueByUnicodeScalars(names);
    return names;
}

std::vector<std::string> OrphanInventory::vendorAppNames(std::string_view identifier) const {
    const auto vendor = vendorLabel(identifier);
    if (!vendor) {
        return {};
    }
    std::vector<std::string> found;
    for (const KnownApp& app : apps) {
        // vendor holds a value here, so an app whose identifier has no label never compares equal.
        if (app.bundleID && vendorLabel(*app.bundleID) == vendor) {
            found.push_back(app.name);
        }
    }
    return names(std::move(found));
}

std::vector<std::string> OrphanInventory::vendorComponentNames(std::string_view identifier) const {
    const auto vendor = vendorLabel(identifier);
    if (!vendor) {
        return {};
    }
    std::vector<std::string> found;
    for (const ComponentInventory::Component& component : components) {
        if (vendorLabel(component.identifier) == vendor) {
            found.push_back(component.name);
        }
    }
    return names(std::move(found));
}

// Matches whole folded dot pieces against match names. "com.acme.fooed" matches an app whose match
// names include "fooed", but not one whose match names only include "fooe".
std::vector<std::string> OrphanInventory::similarAppNames(std::string_view text) const {
    std::set<std::string, std::less<>> words;
    for (const std::string& piece : pieces(text)) {
        words.insert(foldedIgnoringCaseAndDiacritics(piece));
    }
    std::vector<std::string> found;
    for (const KnownApp& app : apps) {
        if (std::ranges::any_of(app.matchNames, [&](const std::string& name) { return words.contains(name); })) {
            found.push_back(app.name);
        }
    }
    return names(std::move(found));
}

// Returns the first app in inventory order whose match names contain the folded word.
std::optional<std::string> OrphanInventory::appName(std::string_view word) const {
    const std::string folded = foldedIgnoringCaseAndDiacritics(word);
    for (const KnownApp& app : apps) {
        if (app.matchNames.contains(folded)) {
            return app.name;
        }
    }
    return std::nullopt;
}

// Tries the ownership index first, then treats the identifier as a parent prefix: "com.acme" is
// owned by an installed "com.acme.editor", and the appended dot keeps "com.ac" from matching. The
// first such identifier in bundleIDs order is returned.
std::optional<std::string> OrphanInventory::owningIdentifier(std::string_view identifier) const {
    const std::string lowered = lowercased(identifier);
    if (auto owner = ownership.owner(lowered)) {
        return owner;
    }
    const std::string parent = lowered + ".";
    for (const std::string& installed : bundleIDs) {
        if (installed.starts_with(parent)) {
            return installed;
        }
    }
    return std::nullopt;
}

// The first hit wins, in this order: each claim identifier, reported by its stored owner name or
// else by the owning identifier itself; then the team; then, for vendor folders, the folder name,
// and after it the group's vendor apps, vendor components and similar names.
std::optional<std::string> OrphanInventory::owner(const OrphanClaim& claim) const {
    for (const std::string& identifier : claim.identifiers) {
        if (const auto owning = owningIdentifier(identifier)) {
            const auto name = ownerNames.find(*owning);
            return name != ownerNames.end() ? name->second : *owning;
        }
    }
    if (claim.team) {
        if (const auto found = teamOwners.find(*claim.team); found != teamOwners.end()) {
            return found->second;
        }
    }
    if (!claim.vendorFolder) {
        return std::nullopt;
    }
    const auto& folder = *claim.vendorFolder;
    if (auto name = appName(folder.name)) {
        return name;
    }
    // Member pointers let the three lookups share one loop. Each returns a sorted list, so front()
    // is the first name in scalar order.
    for (const auto& lookup : {&OrphanInventory::vendorAppNames, &OrphanInventory::vendorComponentNames,
                               &OrphanInventory::similarAppNames}) {
        if (auto found = (this->*lookup)(folder.groupIdentifier); !found.empty()) {
            return found.front();
        }
    }
    return std::nullopt;
}

}  // namespace ostrakit

// Complete coverage hashes only its kind; every other kind also adds its reason.
std::size_t std::hash<ostrakit::OrphanScanCoverage>::operator()(const ostrakit::OrphanScanCoverage& value) const {
    velmora::support::Hasher hasher;
    hasher.add(static_cast<int>(value.kind()));
    if (!value.isComplete()) {
        hasher.add(value.reason());
    }
    return hasher.value();
}

