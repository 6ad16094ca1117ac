#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/Leftovers/BundleIDOwnership.hpp"
#include "Ostrakit/Leftovers/LeftoverLocation.hpp"
#include "Ostrakit/Leftovers/LibraryLayout.hpp"
#include "Ostrakit/Records/InstalledApp.hpp"

namespace ostrakit {

class AppleComponent;

// Decides whether one entry of one Library location belongs to the application being removed, and how
// sure that is. Built once per scan from the application, all installed applications and the system's
// own applications, then asked for every entry.
//
// Evidence by identifier (the entry is named after the application's bundle identifier or one it
// owns, or is a group container of its identifier or team) is safe unless another installed
// application may share the item, which a note then says. Evidence by name (a folder named like the
// application in a location that allows it) is always uncertain and never counts for Apple's
// applications, generic words or the names of system components.
struct LeftoverMatcher {
    struct Match {
        LeftoverConfidence confidence = LeftoverConfidence::uncertain;
        std::optional<std::string> note;
        friend bool operator==(const Match&, const Match&) = default;
    };

    // Lower-cased bundle identifier; absent when the application has none.
    std::optional<std::string> appID;
    // Folded words that stand for the application's name.
    std::set<std::string> names;
    bool isAppleApp = false;
    // An Apple application the user may remove (not one of the system's own).
    bool isVerifiedAppleApp = false;
    std::optional<std::string> teamID;
    BundleIDOwnership ownership;
    // Other installed copies with the same identifier.
    std::optional<std::string> duplicateNote;
    // For matches by name: other applications of the same vendor or team.
    std::optional<std::string> vendorNote;
    // For group containers of the application's team.
    std::optional<std::string> teamContainerNote;

    // `installedApps` may contain the application itself; it is told apart by path.
    LeftoverMatcher(const InstalledApp& app, const std::vector<InstalledApp>& installedApps,
                    const SystemAppIdentities& systemApps, const AppleComponent& appleComponent);

    std::optional<Match> match(std::string_view entryName, const LeftoverLocation& location) const;

    // "Gehört evtl. auch zu: " and the names, each once, in plain order, joined by ", "; none for none.
    static std::optional<std::string> alsoBelongsNote(std::vector<std::string> appNames);

    // Words that never stand for a particular application.
    static const std::set<std::string, std::less<>>& genericNameWords();
    // Names of Apple's and the system's components.
    static const std::set<std::string, std::less<>>& systemComponentNames();
};

}  // namespace ostrakit
