#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/Leftovers/BundleIDOwnership.hpp"
#include "Ostrakit/Leftovers/ComponentInventory.hpp"
#include "Ostrakit/Leftovers/OrphanClaim.hpp"
#include "Ostrakit/Records/Snapshot.hpp"

namespace ostrakit {

class LibraryLayout;

// How completely the orphan analysis knows what is installed: everything, in part (the reason becomes
// the first note of every file offered), or not at all (nothing is offered).
class OrphanScanCoverage {
  public:
    enum class Kind { complete, incomplete, unavailable };

    static OrphanScanCoverage complete() { return {Kind::complete, {}}; }
    static OrphanScanCoverage incomplete(std::string reason) { return {Kind::incomplete, std::move(reason)}; }
    static OrphanScanCoverage unavailable(std::string reason) { return {Kind::unavailable, std::move(reason)}; }

    Kind kind() const { return kind_; }
    bool isComplete() const { return kind_ == Kind::complete; }
    bool isIncomplete() const { return kind_ == Kind::incomplete; }
    bool isUnavailable() const { return kind_ == Kind::unavailable; }
    // The German reason; empty for complete.
    const std::string& reason() const { return reason_; }

    friend bool operator==(const OrphanScanCoverage&, const OrphanScanCoverage&) = default;

  private:
    OrphanScanCoverage(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}

    Kind kind_;
    std::string reason_;
};

// What is installed, as the orphan analysis needs it to decide that Library data has no owner: the
// snapshot's applications and the bundles in the application folders it does not know with an
// identifier, the plug-in components and helper tools, the programs of autostart items, the teams of
// the installed applications, and every identifier and name these may own data under. Built once per
// orphan scan and once more right before cleanup data is moved; an immutable value.
//
// Building it reads the disk (the application folders to three levels, Info.plists, the component
// folders), so callers run it off the UI thread. Nothing fails: every problem is in `coverage`.
struct OrphanInventory {
    struct KnownApp {
        std::string name;
        // As read, letter case kept.
        std::optional<std::string> bundleID;
        // Folded names the application's data may be named by.
        std::set<std::string> matchNames;

        // The match names are the display name, the bundle's file name, the identifier's vendor label
        // and its last label, each folded, of at least four characters and no generic word.
        static KnownApp make(std::string name, std::string_view path, std::optional<std::string> bundleID);

        friend bool operator==(const KnownApp&, const KnownApp&) = default;
    };

    using PreferredLanguages = std::function<std::vector<std::string>()>;

    static constexpr const char* inventoryMissingText = "App-Inventar liegt nicht vor";
    static constexpr const char* unreadableAppFolderPrefix = "App-Ordner nicht lesbar: ";
    static constexpr const char* incompletePrefix = "App-Inventar unvollständig: ";

    OrphanScanCoverage coverage = OrphanScanCoverage::complete();
    // Those found in the component folders, then those of autostart items whose program is present.
    std::vector<ComponentInventory::Component> components;
    // Team identifier → the display name of the first application of the snapshot signed by it.
    std::map<std::string, std::string> teamOwners;
    // Every known application came from the snapshot and each that needs a team identifier has one.
    bool allTeamsKnown = false;
    // The snapshot's applications, then the bundles found on disk.
    std::vector<KnownApp> apps;
    BundleIDOwnership ownership;
    // Lower-cased: those of the known applications in order, then those of the components; repeats kept.
    std::vector<std::string> bundleIDs;
    // Lower-cased identifier → name; the first for an identifier wins, applications before components.
    std::map<std::string, std::string> ownerNames;

    OrphanInventory() = default;
    // Assembles the identifier tables from the applications and components.
    OrphanInventory(OrphanScanCoverage coverage, std::vector<KnownApp> apps,
                    std::vector<ComponentInventory::Component> components,
                    std::map<std::string, std::string> teamOwners, bool allTeamsKnown);

    // The snapshot without a delivered application inventory, or an application folder that exists but
    // cannot be listed, gives the empty inventory, unavailable. `preferredLanguages` chooses the
    // localised names of bundles the snapshot does not know.
    static OrphanInventory build(const Snapshot& snapshot, const LibraryLayout& layout,
                                 const PreferredLanguages& preferredLanguages);

    // Complete without any count, else incomplete with one part per count in this order.
    static OrphanScanCoverage coverageFor(int unreadableFolders, int appsWithoutBundleID,
                                          int unreadableComponentFolders);

    // The names of the known applications of the identifier's vendor; each once, in plain order.
    std::vector<std::string> vendorAppNames(std::string_view identifier) const;
    // The same over the components.
    std::vector<std::string> vendorComponentNames(std::string_view identifier) const;
    // The known applications with a match name equal to one of the text's dot-separated pieces, folded.
    std::vector<std::string> similarAppNames(std::string_view text) const;
    // The first known application with the folded word among its match names.
    std::optional<std::string> appName(std::string_view word) const;

    // The name of what installed now owns the claimed data: by identifier (the claimed one or one it is
    // the parent of), else by team, else, for a vendor folder, by name, vendor or similar names.
    std::optional<std::string> owner(const OrphanClaim& claim) const;

    // The identifier's owner among `bundleIDs`: the ownership list's, else the first installed
    // identifier the given one is the parent of. Lower-cased.
    std::optional<std::string> owningIdentifier(std::string_view identifier) const;

    static std::vector<std::string> names(std::vector<std::string> names);

    friend bool operator==(const OrphanInventory&, const OrphanInventory&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::OrphanScanCoverage> {
    std::size_t operator()(const ostrakit::OrphanScanCoverage& value) const;
};
