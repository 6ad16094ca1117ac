/*
 * Turns an orphan scan result into the cleanup page. The constructor copies the autostart items
 * and grants and writes the coverage and unreadable notes. It builds one group per orphan
 * identifier, with leftover sections and a size text. It fills the starting selection from the
 * preselected rows plus every autostart item. selectionSummary flattens the groups' sections to
 * count a selection. The hashes combine the page's lists, notes and selected set.
 */
#include "Ostrakit/Presentation/CleanupPresentation.hpp"

#include "Ostrakit/Presentation/RemovalReview.hpp"
#include "Support/Hasher.hpp"

namespace ostrakit {

CleanupPresentation::CleanupPresentation(const OrphanScanResult& result, std::string_view home)
    : autostartItems(result.autostartItems),
      grants(result.grants),
      unreadableNote(ostrakit::unreadableNote(result.unreadableLocations, home)) {
    const OrphanScanCoverage& coverage = result.coverage;
    // An incomplete search is handed to every group's sections as forcesUncertain. An unavailable
    // search builds no groups, so it needs no flag.
    const bool forcesUncertain = coverage.isIncomplete();
    if (coverage.isIncomplete()) {
        // Incomplete takes precedence over unavailable when both hold. The note is the coverage
        // reason followed by a fixed tail.
        coverageNote = coverage.reason() + " – alle Funde sind unsicher und nicht vorausgewählt.";
    } else if (coverage.isUnavailable()) {
        coverageNote = "Reste gelöschter Apps lassen sich nicht sicher bestimmen: " + coverage.reason();
    }
    // Without knowing what is installed, nothing in the Library can be called left behind.
    if (!coverage.isUnavailable()) {
        for (const OrphanGroup& orphans : result.groups) {
            Group group;
            group.identifier = orphans.identifier;
            group.sections = LeftoverSection::sections(orphans.candidates, forcesUncertain, home);
            group.sizeText = RemovalPlanning::sizeText(RemovalPlanning::sizeTotals(orphans.candidates));
            for (const LeftoverSection& section : group.sections) {
                for (const LeftoverRow& row : section.rows) {
                    if (row.isPreselected) {
                        initialSelection.selected.insert(row.id());
                    } else {
                        // A single row that is not preselected marks the whole group uncertain.
                        // Preselected rows go into the selection by their identifiers.
                        group.isUncertain = true;
                    }
                }
            }
            groups.push_back(std::move(group));
        }
    }
    if (!grants.empty()) {
        grantsNote =
            "Berechtigungen entfernter Apps lassen sich hier nicht zurücksetzen – tccutil braucht die "
            "installierte App.";
    }
    for (const AutostartItem& item : autostartItems) {
        // Autostart items are ticked even when the search was incomplete. Grants are never added.
        initialSelection.selected.insert(item.id());
    }
}

std::string CleanupPresentation::selectionSummary(const RemovalSelection& selection) const {
    std::vector<LeftoverSection> sections;
    // The sections of all groups are joined into one flat list, in group order, for the shared
    // summary.
    for (const Group& group : groups) {
        sections.insert(sections.end(), group.sections.begin(), group.sections.end());
    }
    return ostrakit::selectionSummary(selection, sections, {}, autostartItems);
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::CleanupPresentation::Group>::operator()(
    const ostrakit::CleanupPresentation::Group& value) const {
    velmora::support::Hasher hasher;
    // The section count goes in before the sections, so different splits of the same section
    // hashes give different values.
    hasher.add(value.identifier).add(value.sections.size());
    for (const auto& section : value.sections) {
        hasher.add(std::hash<ostrakit::LeftoverSection>{}(section));
    }
    return hasher.add(value.sizeText).add(value.isUncertain).value();
}

std::size_t std::hash<ostrakit::CleanupPresentation>::operator()(
    const ostrakit::CleanupPresentation& value) const {
    velmora::support::Hasher hasher;
    hasher.add(value.groups.size());
    for (const auto& group : value.groups) {
        hasher.add(std::hash<ostrakit::CleanupPresentation::Group>{}(group));
    }
    hasher.add(value.autostartItems.size());
    for (const auto& item : value.autostartItems) {
        hasher.add(std::hash<ostrakit::AutostartItem>{}(item));
    }
    hasher.add(value.grants.size());
    for (const auto& grant : value.grants) {
        hasher.add(std::hash<ostrakit::PermissionGrant>{}(grant));
    }
    return hasher.add(value.grantsNote)
        .add(value.coverageNote)
        .add(value.unreadableNote)
        .add(value.initialSelection.selected)
        .value();
}
