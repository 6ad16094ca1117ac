/*
 * Checks how a record's risk findings and its cleanup hint become hint lines. RecordHints::lines
 * turns them into data lines, with the findings first in the given order and the cleanup hint
 * last. RecordHints::addTo builds one HintLabel per line into a layout. A HintLabel wraps its
 * plain text and never cuts it.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QVBoxLayout>

#include "../QtTestApp.hpp"
#include "Velmora/Components/HintLabel.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/RecordHints.hpp"
#include "Velmora/Components/SymbolIcons.hpp"

namespace velmora::app {
namespace {

using ostrakit::CleanupHint;
using ostrakit::RiskFinding;

// Every finding is built for the same app record, so only rule, severity and message differ
// between them.
RiskFinding finding(RiskFinding::Rule rule, RiskFinding::Severity severity, std::string message) {
    return {rule, severity, "app:/Applications/Example.app", std::move(message)};
}

TEST(RecordHintsTests, FindingsInOrderThenTheCleanupHint) {
    testing::application();
    const std::vector<RiskFinding> findings{
        finding(RiskFinding::Rule::unsignedApp, RiskFinding::Severity::high, "Nicht signiert."),
        finding(RiskFinding::Rule::intelOnly, RiskFinding::Severity::low, "Nur für Intel."),
        finding(RiskFinding::Rule::symlinkedApp, RiskFinding::Severity::medium, "Verknüpft."),
    };
    const CleanupHint hint{"tcc:user:kTCCServiceCamera:com.example", "Eintrag einer entfernten App."};

    struct Case {
        std::vector<RiskFinding> findings;
        std::optional<CleanupHint> hint;
        // Each expected line holds an identifier, a text, a symbol name and a colour. A finding's
        // identifier is its rule name, a bar and its record ID, for example
        // unsignedApp|app:/Applications/Example.app.
        std::vector<RecordHints::Line> expected;
    };
    // High severity maps to red, and both low and medium map to orange. Every finding uses the
    // triangle symbol, while the cleanup hint uses the trash symbol in the secondary text colour.
    const std::string triangle = "exclamationmark.triangle.fill";
    // No findings and no hint give no lines, the three findings with the hint give four lines, and
    // the hint alone gives one line.
    const Case cases[] = {
        {{}, std::nullopt, {}},
        {findings,
         hint,
         {{"unsignedApp|app:/Applications/Example.app", QStringLiteral("Nicht signiert."), triangle, Palette::red()},
          {"intelOnly|app:/Applications/Example.app", QStringLiteral("Nur für Intel."), triangle, Palette::orange()},
          {"symlinkedApp|app:/Applications/Example.app", QStringLiteral("Verknüpft."), triangle, Palette::orange()},
          {hint.recordID, QStringLiteral("Eintrag einer entfernten App."), "trash", Palette::secondaryText()}}},
        {{}, hint, {{hint.recordID, QStringLiteral("Eintrag einer entfernten App."), "trash", Palette::secondaryText()}}},
    };
    for (const Case& c : cases) {
        // lines is plain data and is compared first. addTo must then add exactly one layout item
        // per line, each with matching text, symbol and colour.
        EXPECT_EQ(RecordHints::lines(c.findings, c.hint), c.expected);
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        const auto labels = RecordHints::addTo(column, &host, c.findings, c.hint);
        ASSERT_EQ(labels.size(), c.expected.size());
        EXPECT_EQ(column->count(), static_cast<int>(c.expected.size()));
        for (std::size_t index = 0; index < labels.size(); ++index) {
            EXPECT_EQ(labels[index]->text(), c.expected[index].text);
            EXPECT_EQ(labels[index]->symbol(), QString::fromStdString(c.expected[index].systemImage));
            EXPECT_EQ(labels[index]->color(), c.expected[index].color);
            EXPECT_TRUE(SymbolIcons::isKnown(c.expected[index].systemImage));
        }
    }
}

TEST(RecordHintsTests, AHintWrapsAndIsNeverCut) {
    testing::application();
    const QString message = QStringLiteral(
        "Die App ist nicht notarisiert und hat Zugriff auf die Kamera. Prüfen Sie, ob Sie dem Entwickler "
        "vertrauen. Eine neue Version kann das beheben. <b>Kein</b> Markup.");
    HintLabel label(message, "exclamationmark.triangle.fill", Palette::orange());
    label.setFixedWidth(220);
    label.show();
    // adjustSize lets the fixed-width label grow to the height its wrapped text needs.
    label.adjustSize();
    auto* text = label.findChild<QLabel*>(QStringLiteral("hintText"));
    EXPECT_EQ(text->text(), message);
    // Plain text keeps the bold tags visible as characters.
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    // A height above three font heights means the text wrapped onto at least four lines and was
    // not elided.
    EXPECT_GT(text->height(), 3 * text->fontMetrics().height());
    // The accessible name is the full message.
    EXPECT_EQ(label.accessibleName(), message);
    // The text is dimmed, the symbol keeps its colour; the caption font is smaller than the surroundings.
    EXPECT_EQ(text->palette().color(QPalette::WindowText), Palette::secondaryText());
    EXPECT_EQ(label.color(), Palette::orange());
    EXPECT_LT(label.font().pointSizeF(), QApplication::font().pointSizeF());
}

}  // namespace
}  // namespace velmora::app
