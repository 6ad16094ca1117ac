#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Ostrakit/Leftovers/LeftoverCandidate.hpp"
#include "Ostrakit/Leftovers/OrphanClaim.hpp"
#include "Ostrakit/Leftovers/OrphanScanResult.hpp"
#include "Ostrakit/Records/ActionPolicy.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/InstalledApp.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"
#include "Ostrakit/Records/Snapshot.hpp"

namespace ostrakit {

// What the user ticked on the removal sheet or the cleanup page: record identifiers of grants and
// autostart items, and leftover files by path.
struct RemovalSelection {
    std::set<std::string> selected;

    RemovalSelection() = default;
    explicit RemovalSelection(std::set<std::string> ids) : selected(std::move(ids)) {}
    template <class Range>
    static RemovalSelection of(const Range& ids) {
        return RemovalSelection(std::set<std::string>(std::begin(ids), std::end(ids)));
    }
    // The safe candidates' paths and every given grant and autostart item.
    static RemovalSelection preselecting(const std::vector<LeftoverCandidate>& candidates,
                                         const std::vector<PermissionGrant>& grants,
                                         const std::vector<AutostartItem>& autostartItems);

    bool contains(const std::string& id) const { return selected.contains(id); }
    void set(const std::string& id, bool isSelected);
    void toggle(const std::string& id);

    friend bool operator==(const RemovalSelection&, const RemovalSelection&) = default;
};

// Exactly what one removal run may touch. Built only by RemovalPlanning, from the records of the moment
// and the user's selection; the runner and coordinator carry it unchanged.
struct RemovalPlan {
    static constexpr const char* cleanupID = "cleanup";

    // Absent in a cleanup plan.
    std::optional<InstalledApp> app;
    std::vector<PermissionGrant> grants;
    std::vector<AutostartItem> autostartItems;
    std::vector<LeftoverCandidate> files;
    // Carried so the confirmation can name them; nothing is done with them.
    std::vector<std::string> unreadableLocations;
    // File path → what ties it to a removed owner; tested again right before the file is moved. Empty in
    // an application plan.
    std::map<std::string, OrphanClaim> orphanClaims;

    // The application's path, or "cleanup".
    std::string id() const { return app ? app->path : std::string(cleanupID); }
    // Neither grants, nor autostart items, nor files; claims and unreadable locations do not count.
    bool isEmpty() const { return grants.empty() && autostartItems.empty() && files.empty(); }
    std::int64_t totalBytes() const;
    // The size text of the files, as the confirmation names it.
    std::string sizeText() const;

    friend bool operator==(const RemovalPlan&, const RemovalPlan&) = default;
};

// Whether this app may remove an application at all.
//   removable:           yes;
//   homebrew(command):   installed as a Homebrew cask; the user is asked to run `command` instead;
//   velmoraItself:       it is this application.
struct RemovalRoute {
    struct Removable {
        friend bool operator==(const Removable&, const Removable&) = default;
    };
    struct Homebrew {
        std::string command;
        friend bool operator==(const Homebrew&, const Homebrew&) = default;
    };
    struct VelmoraItself {
        friend bool operator==(const VelmoraItself&, const VelmoraItself&) = default;
    };

    std::variant<Removable, Homebrew, VelmoraItself> value;

    static RemovalRoute removable() { return {Removable{}}; }
    static RemovalRoute homebrew(std::string command) { return {Homebrew{std::move(command)}}; }
    static RemovalRoute velmoraItself() { return {VelmoraItself{}}; }

    friend bool operator==(const RemovalRoute&, const RemovalRoute&) = default;
};

// The totals of a list of leftover files.
struct SizeTotals {
    // Sum of the measured sizes.
    std::int64_t bytes = 0;
    // Files whose size could not be read, and files whose measurement did not finish.
    std::int64_t unreadable = 0;
    std::int64_t unknown = 0;

    friend bool operator==(const SizeTotals&, const SizeTotals&) = default;
};

// The plan builders, the route, and the size texts of the review, cleanup and confirmation. All pure.
struct RemovalPlanning {
    // The application's related grants and autostart items (its links in the snapshot, snapshot order)
    // that are selected and that the policy allows, and the selected leftover files in scan order.
    static RemovalPlan plan(const InstalledApp& app, const LeftoverScanResult& leftovers,
                            const Snapshot& snapshot, const RemovalSelection& selection,
                            const ActionPolicy& policy);
    // The selected autostart items and files of a cleanup, with the claims of the selected files. Grants
    // of removed applications never enter: the reset tool needs the installed application.
    static RemovalPlan cleanupPlan(const OrphanScanResult& result, const RemovalSelection& selection);

    // Exact, case-sensitive comparisons; this application installed as a cask is still itself.
    static RemovalRoute route(const InstalledApp& app, const std::string& ownBundleID,
                              const std::string& ownBundlePath);

    // For one shell word: unchanged when made only of a–z, 0–9 and "@._+-", else in single quotes with
    // every single quote written as '\''.
    static std::string shellQuoted(const std::string& text);

    static SizeTotals sizeTotals(const std::vector<LeftoverCandidate>& files);
    // "12,3 MB", "mindestens 12,3 MB", "mindestens 12,3 MB, 2 Größen nicht lesbar", "Größe unbekannt",
    // "Größe nicht lesbar". The number of unmeasured files is never written out.
    static std::string sizeText(const SizeTotals& totals);
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::RemovalSelection> {
    std::size_t operator()(const ostrakit::RemovalSelection& value) const;
};

template <>
struct std::hash<ostrakit::RemovalPlan> {
    std::size_t operator()(const ostrakit::RemovalPlan& value) const;
};

template <>
struct std::hash<ostrakit::RemovalRoute> {
    std::size_t operator()(const ostrakit::RemovalRoute& value) const;
};
