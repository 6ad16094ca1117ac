/*
 * Checks the pure mapping from DashboardFigures to the four dashboard tiles, from flagged areas to
 * main sections, and the placeholder and notice texts, with no widgets involved. One baseline set
 * of figures is built, and each test overrides only the fields it varies, so every expectation can
 * be traced back to those defaults. Tiles are addressed by index: 0 apps with access, 1 new in
 * seven days, 2 flagged findings, 3 security.
 */
#include <gtest/gtest.h>

#include "Velmora/Screens/DashboardContent.hpp"

namespace velmora::app {
namespace {

using ostrakit::PresentationTone;
using Severity = ostrakit::RiskFinding::Severity;

// Baseline figures: 12 apps with access, nothing new and a positive security headline. Flagged
// count, hint count, severity and flagged section keep their defaults, so tests copy this set and
// change only what they test.
DashboardFigures figures() {
    DashboardFigures f;
    f.appsWithAccess = 12;
    f.newSince7Days = 0;
    f.findingsTitle = "Keine Auffälligkeiten gefunden";
    f.findingsAccessibilityLabel = "Keine Auffälligkeiten gefunden";
    f.findingsHint = "Zeigt die Berechtigungen.";
    f.securityHeadline = "Alles in Ordnung";
    f.securityTone = PresentationTone::positive;
    return f;
}

TEST(DashboardContentTests, TheFourTilesInOrderWithTheirFixedTexts) {
    const auto tiles = DashboardContent::tiles(figures());
    // Each tuple is title, system image, hint and target section. Tiles 0 and 2 both lead to
    // permissions, so the section alone does not tell tiles apart. The third hint equals
    // f.findingsHint, so it follows the figures rather than being a fixed text.
    const std::vector<std::tuple<QString, std::string, QString, MainSection>> expected = {
        {"Apps mit Zugriff", "app.badge.checkmark", "Zeigt die Berechtigungen nach App.",
         MainSection::permissions},
        {"Neu seit 7 Tagen", "sparkles", "Zeigt den Verlauf.", MainSection::history},
        {"Auffällig", "exclamationmark.shield", "Zeigt die Berechtigungen.", MainSection::permissions},
        {"Sicherheit", "lock.shield", "Zeigt den Sicherheitsstatus.", MainSection::security},
    };
    // Compares the tiles position by position, so the order tiles() returns is itself part of what
    // is checked.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(tiles[i].content.title, std::get<0>(expected[i]));
        EXPECT_EQ(tiles[i].content.systemImage, std::get<1>(expected[i]));
        EXPECT_EQ(tiles[i].content.hint, std::get<2>(expected[i]));
        EXPECT_EQ(tiles[i].section, std::get<3>(expected[i]));
    }
    EXPECT_EQ(tiles[0].content.value, 12);
    EXPECT_EQ(tiles[0].content.caption, QStringLiteral("mit mindestens einer erteilten Berechtigung"));
    // With no tone, the apps tile stays neutral whatever its count.
    EXPECT_EQ(tiles[0].content.tone, std::nullopt);
    EXPECT_EQ(tiles[1].content.caption,
              QStringLiteral("hinzugekommene Apps, Berechtigungen und Autostart-Einträge"));
    // The security caption is the figures' headline, and its tone is passed through unchanged.
    EXPECT_EQ(tiles[3].content.caption, QStringLiteral("Alles in Ordnung"));
    EXPECT_EQ(tiles[3].content.tone, PresentationTone::positive);
    // Only the flagged tile carries a separate spoken caption; every other tile is read out with
    // its visible caption.
    for (const auto& tile : tiles) {
        EXPECT_EQ(tile.content.accessibilityCaption.has_value(),
                  tile.content.title == QStringLiteral("Auffällig"));
    }
}

// The new-items tile turns positive from one item on and has no tone at zero. Its value is the
// count itself, so 40 shows 40.
TEST(DashboardContentTests, NewTileIsPositiveOnlyWithSomethingNew) {
    for (const auto& [count, tone] : std::vector<std::pair<int, std::optional<PresentationTone>>>{
             {0, std::nullopt}, {1, PresentationTone::positive}, {40, PresentationTone::positive}}) {
        auto f = figures();
        f.newSince7Days = count;
        // Streaming the count names the failing case in the message.
        EXPECT_EQ(DashboardContent::tiles(f)[1].content.tone, tone) << count;
        EXPECT_EQ(DashboardContent::tiles(f)[1].content.value, count);
    }
}

TEST(DashboardContentTests, FlaggedTileToneSectionAndFlag) {
    // Inputs are the flagged and hint counts, the highest severity and the flagged section.
    // Expected outputs are the tone, the target section and whether only flagged entries are
    // shown.
    struct Case {
        int flagged;
        int hints;
        std::optional<Severity> highest;
        MainSection area;
        PresentationTone tone;
        bool onlyFlagged;
    };
    // Rules these cases pin down: with nothing flagged the tone is positive even when there are
    // hints. Flagged with high severity is critical, and any other flagged case warns. onlyFlagged
    // is false only when there are neither flagged entries nor hints, so {0, 2} still filters.
    const std::vector<Case> cases = {
        {0, 0, std::nullopt, MainSection::permissions, PresentationTone::positive, false},
        {0, 2, Severity::low, MainSection::autostart, PresentationTone::positive, true},
        {1, 0, Severity::medium, MainSection::apps, PresentationTone::warning, true},
        {1, 0, Severity::high, MainSection::permissions, PresentationTone::critical, true},
        {3, 1, Severity::low, MainSection::autostart, PresentationTone::warning, true},
        // A flagged count without a severity still warns.
        {1, 0, std::nullopt, MainSection::permissions, PresentationTone::warning, true},
    };
    for (const auto& c : cases) {
        auto f = figures();
        f.flaggedCount = c.flagged;
        f.hintCount = c.hints;
        f.highestSeverity = c.highest;
        f.flaggedSection = c.area;
        f.findingsTitle = "Titel";
        f.findingsAccessibilityLabel = "Vorgelesen";
        const auto tile = DashboardContent::tiles(f)[2];
        // Folds both counts into one trace number; for example, 3 flagged and 1 hint traces as 31.
        // This stays unambiguous only while hints stay below 10.
        SCOPED_TRACE(c.flagged * 10 + c.hints);
        EXPECT_EQ(tile.content.tone, c.tone);
        EXPECT_EQ(tile.section, c.area);
        EXPECT_EQ(tile.onlyFlagged, c.onlyFlagged);
        // The value is the flagged count alone; hints never add to it, as the {0, 2} case shows
        // with value 0.
        EXPECT_EQ(tile.content.value, c.flagged);
        EXPECT_EQ(tile.content.caption, QStringLiteral("Titel"));
        // Caption and spoken caption come straight from findingsTitle and
        // findingsAccessibilityLabel, whatever the counts.
        EXPECT_EQ(tile.content.accessibilityCaption, QStringLiteral("Vorgelesen"));
    }
}

TEST(DashboardContentTests, AreasLeadToTheirSections) {
    // Each flagged area maps to the main section of the same name.
    EXPECT_EQ(DashboardContent::section(ostrakit::FlaggedArea::permissions), MainSection::permissions);
    EXPECT_EQ(DashboardContent::section(ostrakit::FlaggedArea::autostart), MainSection::autostart);
    EXPECT_EQ(DashboardContent::section(ostrakit::FlaggedArea::apps), MainSection::apps);
}

TEST(DashboardContentTests, PlaceholderAndNotices) {
    // The placeholder text depends only on whether a scan is running.
    EXPECT_EQ(DashboardContent::placeholderDescription(true),
              QStringLiteral("Der erste Scan läuft. Die Übersicht erscheint, sobald er abgeschlossen ist."));
    EXPECT_EQ(DashboardContent::placeholderDescription(false),
              QStringLiteral("„Jetzt scannen“ erfasst Berechtigungen und Autostart-Einträge."));
    // With neither a store error nor source errors there are no notices.
    EXPECT_TRUE(DashboardContent::notices(std::nullopt, {}).empty());
    // The store error comes first, followed by the source errors in their given order.
    EXPECT_EQ(DashboardContent::notices(QStringLiteral("Verlauf kaputt"), {"Apps: n", "launchd: m"}),
              (std::vector<QString>{"Verlauf kaputt", "Apps: n", "launchd: m"}));
}

}  // namespace
}  // namespace velmora::app
