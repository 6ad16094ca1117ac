#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Ostrakit/Leftovers/LeftoverCandidate.hpp"
#include "Ostrakit/Leftovers/OrphanClaim.hpp"
#include "Ostrakit/Leftovers/OrphanInventory.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/InstalledApp.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"
#include "Ostrakit/Records/Snapshot.hpp"

namespace ostrakit {

// What one identifier of a removed application left in the Library.
struct OrphanGroup {
    // As written by the entry that opened the group.
    std::string identifier;
    // Safe before uncertain, then by path in file-browser order.
    std::vector<LeftoverCandidate> candidates;
    // Path → what ties the file to its removed owner, for every candidate.
    std::map<std::string, OrphanClaim> claims;

    friend bool operator==(const OrphanGroup&, const OrphanGroup&) = default;
};

// The installed applications a result was computed for, by path and bundle identifier: a result is
// outdated once an application is installed, removed, moved or re-identified, not when one is updated.
struct InstalledAppsStamp {
    struct Entry {
        std::string path;
        std::optional<std::string> bundleID;
        friend auto operator<=>(const Entry&, const Entry&) = default;
    };

    std::set<Entry> entries;

    InstalledAppsStamp() = default;
    explicit InstalledAppsStamp(const std::vector<InstalledApp>& apps);

    friend bool operator==(const InstalledAppsStamp&, const InstalledAppsStamp&) = default;
};

// One orphan scan's findings: the groups of Library data of removed applications, their autostart
// items and permission grants, the locations that could not be read, how completely the installed
// software was known, and which applications were installed.
struct OrphanScanResult {
    // In ascending order of their lower-cased identifiers.
    std::vector<OrphanGroup> groups;
    // Programs reported missing whose actions the policy allows; by label, plain order.
    std::vector<AutostartItem> autostartItems;
    // Of clients reported missing or probably missing and not Apple's; by record identifier.
    std::vector<PermissionGrant> grants;
    // Locations that exist but could not be listed, in table order.
    std::vector<std::string> unreadableLocations;
    OrphanScanCoverage coverage = OrphanScanCoverage::complete();
    InstalledAppsStamp installedApps;
    // The scan was stopped before every group was looked at: the value is well-formed but has fewer
    // groups than the Library holds, so a caller should not show it as the answer.
    bool cancelled = false;

    // No groups, items, grants or unreadable locations; complete; an empty stamp.
    static const OrphanScanResult& empty();

    // The snapshot's installed applications differ from those the result was computed for.
    bool isOutdated(const Snapshot& snapshot) const;
    // The candidates of all groups, in group order.
    std::vector<LeftoverCandidate> candidates() const;
    // The claims of all groups by path; for a path in several groups, the earliest group's.
    std::map<std::string, OrphanClaim> claims() const;

    friend bool operator==(const OrphanScanResult&, const OrphanScanResult&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::OrphanGroup> {
    std::size_t operator()(const ostrakit::OrphanGroup& value) const;
};

template <>
struct std::hash<ostrakit::InstalledAppsStamp::Entry> {
    std::size_t operator()(const ostrakit::InstalledAppsStamp::Entry& value) const;
};

template <>
struct std::hash<ostrakit::InstalledAppsStamp> {
    std::size_t operator()(const ostrakit::InstalledAppsStamp& value) const;
};

template <>
struct std::hash<ostrakit::OrphanScanResult> {
    std::size_t operator()(const ostrakit::OrphanScanResult& value) const;
};
