/*
 * Turns leftover candidates into the rows and per-kind sections of the removal list. Each row
 * carries the display path, its own size text, a confidence word, whether it starts ticked, and a
 * spoken label built from these. sections() sorts candidates into one bucket per kind, sizes each
 * bucket, and then moves its candidates into rows. The hash specializations feed every field, and
 * each section's rows, into a Hasher in a fixed order.
 */
#include "Ostrakit/Presentation/LeftoverSection.hpp"

#include <map>

#include "Ostrakit/Actions/RemovalPlan.hpp"
#include "Ostrakit/Foundation/PathDisplay.hpp"
#include "Support/Hasher.hpp"
#include "Support/IsolatedText.hpp"

namespace ostrakit {

// The initializers read `candidate`, not `from`, because `from` has already been moved. This works
// only because `candidate` is declared before the text fields.
LeftoverRow::LeftoverRow(LeftoverCandidate from, bool forcesUncertain, std::string_view home)
    : candidate(std::move(from)),
      pathText(velmora::support::isolatedText(PathDisplay::abbreviated(candidate.path, home))),
      sizeText(RemovalPlanning::sizeText(RemovalPlanning::sizeTotals({candidate}))),
      note(candidate.note) {
    // Either cause is enough to make the row uncertain. For example, a safe candidate with
    // forcesUncertain set still shows "unsicher" and starts unticked.
    const bool uncertain = forcesUncertain || !candidate.isSafe();
    isPreselected = !uncertain;
    confidenceText = uncertain ? "unsicher" : "sicher";
    // The label reuses the already isolated path text, so it reads the path as the row shows it.
    // The note, if any, is appended last.
    accessibilityLabel = pathText + ", " + confidenceText + ", " + sizeText;
    if (note) {
        accessibilityLabel += ", Hinweis: " + *note;
    }
}

std::string_view LeftoverSection::title(LeftoverKind kind) {
    switch (kind) {
        case LeftoverKind::appBundle:
            return "App";
        case LeftoverKind::container:
            return "Container";
        case LeftoverKind::groupContainer:
            return "Gruppen-Container";
        case LeftoverKind::applicationSupport:
            return "Programmdaten";
        case LeftoverKind::caches:
            return "Caches";
        case LeftoverKind::preferences:
            return "Einstellungen";
        case LeftoverKind::savedState:
            return "Fensterzustand";
        case LeftoverKind::httpStorage:
            return "Web-Speicher";
        case LeftoverKind::webKit:
            return "WebKit-Daten";
        case LeftoverKind::logs:
            return "Protokolle";
        case LeftoverKind::applicationScripts:
            return "App-Skripte";
    }
    // Reached only for a value outside the listed enumerators; the title is then an empty view.
    return {};
}

std::vector<LeftoverSection> LeftoverSection::sections(const std::vector<LeftoverCandidate>& candidates,
                                                       bool forcesUncertain, std::string_view home) {
    // The enumeration's order is the kinds' listing order.
    std::map<LeftoverKind, std::vector<LeftoverCandidate>> byKind;
    for (const LeftoverCandidate& candidate : candidates) {
        // push_back keeps the input order within each kind. A kind with no candidates never gets a
        // key and so never gets a section.
        byKind[candidate.kind].push_back(candidate);
    }
    std::vector<LeftoverSection> result;
    // std::map iterates in ascending key order, which fixes the order of the sections.
    for (auto& [kind, ofKind] : byKind) {
        LeftoverSection section;
        section.kind = kind;
        // The total is taken before the loop below moves the candidates out, because reading it
        // afterwards would see moved-from values.
        section.sizeText = RemovalPlanning::sizeText(RemovalPlanning::sizeTotals(ofKind));
        for (LeftoverCandidate& candidate : ofKind) {
            // Moving out of the map is harmless because byKind is local and is not read again.
            section.rows.emplace_back(std::move(candidate), forcesUncertain, home);
        }
        result.push_back(std::move(section));
    }
    return result;
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::LeftoverRow>::operator()(const ostrakit::LeftoverRow& value) const {
    return velmora::support::Hasher{}
        .add(std::hash<ostrakit::LeftoverCandidate>{}(value.candidate))
        .add(value.pathText)
        .add(value.sizeText)
        .add(value.isPreselected)
        .add(value.confidenceText)
        .add(value.note)
        .add(value.accessibilityLabel)
        .value();
}

std::size_t std::hash<ostrakit::LeftoverSection>::operator()(const ostrakit::LeftoverSection& value) const {
    velmora::support::Hasher hasher;
    // The row count goes in before the rows, so the boundary between the rows and the following
    // size text is part of the hash.
    hasher.add(value.kind).add(value.rows.size());
    for (const auto& row : value.rows) {
        hasher.add(std::hash<ostrakit::LeftoverRow>{}(row));
    }
    return hasher.add(value.sizeText).value();
}
