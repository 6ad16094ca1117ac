/*
 * Builds removal plans from an application's snapshot links or from an orphan scan, keeping only
 * what the user's RemovalSelection holds, and derives the removal route, shell quoting and size
 * texts. A selection usually starts from preselecting and is then changed with set or toggle; plan
 * or cleanupPlan then copy the selected items in source order. sizeTotals feeds both totalBytes
 * and sizeText. The hash specializations combine the same fields the defaulted equality compares,
 * so equal values hash alike.
 */
#include "Ostrakit/Actions/RemovalPlan.hpp"

#include <limits>

#include "Ostrakit/Records/AppLinks.hpp"
#include "Support/ByteCountText.hpp"
#include "Support/Hasher.hpp"

namespace ostrakit {

std::int64_t RemovalPlan::totalBytes() const {
    // Only measured sizes are summed; unreadable and unknown files add nothing, so this is a lower
    // bound whenever sizeText says "mindestens".
    return RemovalPlanning::sizeTotals(files).bytes;
}

RemovalPlan RemovalPlanning::plan(const InstalledApp& app, const LeftoverScanResult& leftovers,
                                  const Snapshot& snapshot, const RemovalSelection& selection,
                                  const ActionPolicy& policy) {
    RemovalPlan plan;
    plan.app = app;
    // Grants and autostart items come only from the app's links, so a selected identifier that is
    // not linked to this app never enters the plan.
    const AppLinks links = AppLinks::forApp(app, snapshot);
    // A selected record the policy rates read-only (an Apple component, a client no longer present)
    // stays out without a note: the sheet already shows it greyed out.
    for (const PermissionGrant& grant : links.grants) {
        if (selection.contains(grant.id()) && policy.availability(grant).isAvailable()) {
            plan.grants.push_back(grant);
        }
    }
    for (const AutostartItem& item : links.autostartItems) {
        if (selection.contains(item.id()) && policy.availability(item).isAvailable()) {
            plan.autostartItems.push_back(item);
        }
    }
    // Files are matched by path and are not checked against the policy.
    for (const LeftoverCandidate& candidate : leftovers.candidates) {
        if (selection.contains(candidate.path)) {
            plan.files.push_back(candidate);
        }
    }
    // Copied whatever the selection is, because the confirmation names them.
    plan.unreadableLocations = leftovers.unreadableLocations;
    return plan;
}

RemovalPlan RemovalPlanning::cleanupPlan(const OrphanScanResult& result, const RemovalSelection& selection) {
    // The app stays empty, so id() yields "cleanup" for this plan.
    RemovalPlan plan;
    // The orphan result lists only autostart items the policy allows.
    for (const AutostartItem& item : result.autostartItems) {
        if (selection.contains(item.id())) {
            plan.autostartItems.push_back(item);
        }
    }
    for (const LeftoverCandidate& candidate : result.candidates()) {
        if (selection.contains(candidate.path)) {
            plan.files.push_back(candidate);
        }
    }
    plan.unreadableLocations = result.unreadableLocations;
    // A claim enters only when its path is selected.
    for (auto& [path, claim] : result.claims()) {
        if (selection.contains(path)) {
            plan.orphanClaims.emplace(path, claim);
        }
    }
    return plan;
}

RemovalRoute RemovalPlanning::route(const InstalledApp& app, const std::string& ownBundleID,
                                    const std::string& ownBundlePath) {
    // Tested before the cask check, so this app installed through Homebrew still routes to
    // velmoraItself; a match on either the bundle ID or the path is enough.
    if ((app.bundleID && *app.bundleID == ownBundleID) || app.path == ownBundlePath) {
        return RemovalRoute::velmoraItself();
    }
    if (const auto* homebrew = std::get_if<AppOrigin::Homebrew>(&app.origin.value)) {
        // The cask is quoted as one shell word: "foo" gives "brew uninstall --cask foo", while "a
        // b" gives "brew uninstall --cask 'a b'".
        return RemovalRoute::homebrew("brew uninstall --cask " + shellQuoted(homebrew->cask));
    }
    return RemovalRoute::removable();
}

std::string RemovalPlanning::shellQuoted(const std::string& text) {
    const auto isPlain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' || c == '.' || c == '_' ||
               c == '+' || c == '-';
    };
    // An empty text starts as not plain, so "" becomes "''", an empty quoted word rather than
    // nothing.
    bool plain = !text.empty();
    for (const char c : text) {
        // Upper-case letters are not plain, so "Foo" comes back as "'Foo'".
        plain = plain && isPlain(c);
    }
    if (plain) {
        return text;
    }
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            // Closes the quote, adds an escaped quote and reopens it: "it's" becomes "'it'\''s'".
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

RemovalSelection RemovalSelection::preselecting(const std::vector<LeftoverCandidate>& candidates,
                                                const std::vector<PermissionGrant>& grants,
                                                const std::vector<AutostartItem>& autostartItems) {
    RemovalSelection selection;
    for (const LeftoverCandidate& candidate : candidates) {
        // Only safe files are ticked in advance; every grant and autostart item is ticked, and
        // plan later drops those the policy does not allow.
        if (candidate.isSafe()) {
            selection.selected.insert(candidate.path);
        }
    }
    for (const PermissionGrant& grant : grants) {
        selection.selected.insert(grant.id());
    }
    for (const AutostartItem& item : autostartItems) {
        selection.selected.insert(item.id());
    }
    return selection;
}

// Inserting an identifier already present, or erasing one that is absent, changes nothing.
void RemovalSelection::set(const std::string& id, bool isSelected) {
    if (isSelected) {
        selected.insert(id);
    } else {
        selected.erase(id);
    }
}

void RemovalSelection::toggle(const std::string& id) {
    set(id, !contains(id));
}

std::string RemovalPlan::sizeText() const {
    return RemovalPlanning::sizeText(RemovalPlanning::sizeTotals(files));
}

SizeTotals RemovalPlanning::sizeTotals(const std::vector<LeftoverCandidate>& files) {
    SizeTotals totals;
    for (const LeftoverCandidate& file : files) {
        // A present byte count means measured, including zero bytes.
        if (const auto bytes = file.size.bytes()) {
            // Saturates instead of overflowing; no real set of files comes near.
            totals.bytes = *bytes > std::numeric_limits<std::int64_t>::max() - totals.bytes
                               ? std::numeric_limits<std::int64_t>::max()
                               : totals.bytes + *bytes;
        } else if (file.size.kind() == FileSize::Kind::unreadable) {
            ++totals.unreadable;
        } else {
            ++totals.unknown;
        }
    }
    return totals;
}

std::string RemovalPlanning::sizeText(const SizeTotals& totals) {
    const std::string formatted = velmora::support::germanFileSizeText(totals.bytes);
    // When every file was measured, the plain size is returned, even for zero bytes.
    if (totals.unreadable == 0 && totals.unknown == 0) {
        return formatted;
    }
    // When nothing measured adds up to more than zero, unknown wins over unreadable: one unknown
    // and three unreadable files give "Größe unbekannt".
    if (totals.bytes <= 0) {
        return totals.unknown > 0 ? "Größe unbekannt" : "Größe nicht lesbar";
    }
    // Only unknown sizes are missing, and their count is not shown.
    if (totals.unreadable == 0) {
        return "mindestens " + formatted;
    }
    // One unreadable file gives "1 Größe"; three give "3 Größen".
    const std::string count =
        totals.unreadable == 1 ? "1 Größe" : std::to_string(totals.unreadable) + " Größen";
    return "mindestens " + formatted + ", " + count + " nicht lesbar";
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::RemovalSelection>::operator()(const ostrakit::RemovalSelection& value) const {
    // std::set iterates in sorted order, so equal selections hash alike whatever the order of
    // insertion.
    return velmora::support::Hasher{}.add(value.selected).value();
}

std::size_t std::hash<ostrakit::RemovalPlan>::operator()(const ostrakit::RemovalPlan& value) const {
    return velmora::support::Hasher{}
        .add(value.app)
        .add(value.grants)
        .add(value.autostartItems)
        .add(value.files)
        .add(value.unreadableLocations)
        .add(value.orphanClaims)
        .value();
}

std::size_t std::hash<ostrakit::RemovalRoute>::operator()(const ostrakit::RemovalRoute& value) const {
    velmora::support::Hasher hasher;
    // The index is hashed first so that Removable and VelmoraItself, which carry no payload, still
    // hash apart.
    hasher.add(value.value.index());
    if (const auto* homebrew = std::get_if<ostrakit::RemovalRoute::Homebrew>(&value.value)) {
        hasher.add(homebrew->command);
    }
    return hasher.value();
}
