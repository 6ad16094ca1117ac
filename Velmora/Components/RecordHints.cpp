/*
 * Turns a record's risk findings and its optional cleanup hint into hint lines, then builds a
 * HintLabel for each line in the caller's layout. lines() only returns data and fixes the order
 * and colours; addTo creates the widgets from that data.
 */
#include "Velmora/Components/RecordHints.hpp"

#include <QBoxLayout>

#include "Velmora/Components/HintLabel.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"

namespace velmora::app {

std::vector<RecordHints::Line> RecordHints::lines(const std::vector<ostrakit::RiskFinding>& findings,
                                                  const std::optional<ostrakit::CleanupHint>& cleanupHint) {
    std::vector<Line> result;
    // Reserves one slot per finding plus one for a possible cleanup hint.
    result.reserve(findings.size() + 1);
    for (const ostrakit::RiskFinding& finding : findings) {
        // The symbol is the same for every severity; only a high finding is red.
        result.push_back({finding.id(), PlainText::from(finding.message), "exclamationmark.triangle.fill",
                          finding.severity == ostrakit::RiskFinding::Severity::high ? Palette::red()
                                                                                    : Palette::orange()});
    }
    if (cleanupHint) {
        // The cleanup hint comes last, after all findings.
        result.push_back(
            {cleanupHint->recordID, PlainText::from(cleanupHint->message), "trash", Palette::secondaryText()});
    }
    return result;
}

std::vector<HintLabel*> RecordHints::addTo(QBoxLayout* layout, QWidget* parent,
                                           const std::vector<ostrakit::RiskFinding>& findings,
                                           const std::optional<ostrakit::CleanupHint>& cleanupHint) {
    std::vector<HintLabel*> labels;
    for (const Line& line : lines(findings, cleanupHint)) {
        auto* label = new HintLabel(line.text, line.systemImage, line.color, parent);
        // Each label carries its line's id in the hintID property, so it can be found later by
        // that id.
        label->setProperty("hintID", QString::fromStdString(line.id));
        layout->addWidget(label);
        labels.push_back(label);
    }
    return labels;
}

}  // namespace velmora::app
