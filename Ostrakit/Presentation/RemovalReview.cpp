/*
 * Builds the first removal page from a leftover scan, the grants and autostart items offered for
 * removal, and the action policy. The constructor fills the lists first and only then walks them
 * to seed the starting selection. The summary text counts any later selection against those same
 * lists.
 */
#include "Ostrakit/Presentation/RemovalReview.hpp"

#include "Ostrakit/Foundation/PathDisplay.hpp"
#include "Support/Hasher.hpp"
#include "Support/IsolatedText.hpp"

namespace ostrakit {

namespace {

std::string counted(std::size_t count, std::string_view one, std::string_view many) {
    return count == 1 ? "1 " + std::string(one) : std::to_string(count) + " " + std::string(many);
}

}  // namespace

// The member unreadableNote hides the free function of the same name, so the call is qualified to
// reach the function.
RemovalReview::RemovalReview(const LeftoverScanResult& scan, std::vector<PermissionGrant> grantsToReset,
                             std::vector<AutostartItem> itemsToRemove, std::string_view home,
                             const ActionPolicy& policy)
    : sections(LeftoverSection::sections(scan.candidates, false, home)),
      grants(std::move(grantsToReset)),
      autostartItems(std::move(itemsToRemove)),
      unreadableNote(ostrakit::unreadableNote(scan.unreadableLocations, home)) {
    // This runs after the initialisers, so it reads the member lists that now own the moved-in
    // grants and items. A leftover row starts ticked only when the row is marked preselected.
    for (const LeftoverSection& section : sections) {
        for (const LeftoverRow& row : section.rows) {
            if (row.isPreselected) {
                initialSelection.selected.insert(row.id());
            }
        }
    }
    // A grant or item starts ticked only when the policy reports it available; the others stay
    // listed but unticked.
    for (const PermissionGrant& grant : grants) {
        if (policy.availability(grant).isAvailable()) {
            initialSelection.selected.insert(grant.id());
        }
    }
    for (const AutostartItem& item : autostartItems) {
        if (policy.availability(item).isAvailable()) {
            initialSelection.selected.insert(item.id());
        }
    }
}

std::string RemovalReview::selectionSummary(const RemovalSelection& selection) const {
    // The call is qualified so that it reaches the free function with the review's own lists
    // instead of recursing into this member.
    return ostrakit::selectionSummary(selection, sections, grants, autostartItems);
}

std::optional<std::string> unreadableNote(const std::vector<std::string>& locations, std::string_view home) {
    if (locations.empty()) {
        return std::nullopt;
    }
    std::string note = "Nicht durchsucht (keine Leserechte): ";
    // Each path is shortened against home and joined with ", ", so two locations give the prefix
    // followed by both paths.
    for (std::size_t index = 0; index < locations.size(); ++index) {
        note += (index == 0 ? "" : ", ") +
                velmora::support::isolatedText(PathDisplay::abbreviated(locations[index], home));
    }
    return note;
}

std::string selectionSummary(const RemovalSelection& selection, const std::vector<LeftoverSection>& sections,
                             const std::vector<PermissionGrant>& grants,
                             const std::vector<AutostartItem>& autostartItems) {
    // Candidates are copied only for selected rows, so the size total below covers just what is
    // ticked. Selected identifiers that match no row, grant or item add nothing.
    std::vector<LeftoverCandidate> files;
    for (const LeftoverSection& section : sections) {
        for (const LeftoverRow& row : section.rows) {
            if (selection.contains(row.id())) {
                files.push_back(row.candidate);
            }
        }
    }
    std::size_t grantCount = 0;
    for (const PermissionGrant& grant : grants) {
        grantCount += selection.contains(grant.id()) ? 1 : 0;
    }
    std::size_t itemCount = 0;
    for (const AutostartItem& item : autostartItems) {
        itemCount += selection.contains(item.id()) ? 1 : 0;
    }
    // Parts keep a fixed order (files, grants, items) and are skipped at zero. For example, two
    // files and one grant give "Ausgewählt: 2 Objekte (…), 1 Berechtigung".
    std::vector<std::string> parts;
    if (!files.empty()) {
        parts.push_back(counted(files.size(), "Objekt", "Objekte") + " (" +
                        RemovalPlanning::sizeText(RemovalPlanning::sizeTotals(files)) + ")");
    }
    if (grantCount > 0) {
        parts.push_back(counted(grantCount, "Berechtigung", "Berechtigungen"));
    }
    if (itemCount > 0) {
        parts.push_back(counted(itemCount, "Autostart-Eintrag", "Autostart-Einträge"));
    }
    if (parts.empty()) {
        return "Nichts ausgewählt";
    }
    std::string summary = "Ausgewählt: ";
    for (std::size_t index = 0; index < parts.size(); ++index) {
        summary += (index == 0 ? "" : ", ") + parts[index];
    }
    return summary;
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::RemovalReview>::operator()(const ostrakit::RemovalReview& value) const {
    velmora::support::Hasher hasher;
    // Each list's length goes in before its elements, so reviews whose lists split the same
    // elements differently feed the hasher differently.
    hasher.add(value.sections.size());
    for (const auto& section : value.sections) {
        hasher.add(std::hash<ostrakit::LeftoverSection>{}(section));
    }
    hasher.add(value.grants.size());
    for (const auto& grant : value.grants) {
        hasher.add(std::hash<ostrakit::PermissionGrant>{}(grant));
    }
    hasher.add(value.autostartItems.size());
    for (const auto& item : value.autostartItems) {
        hasher.add(std::hash<ostrakit::AutostartItem>{}(item));
    }
    return hasher.add(value.unreadableNote).add(value.initialSelection.selected).value();
}
