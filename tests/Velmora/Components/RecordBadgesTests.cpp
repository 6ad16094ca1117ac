/*
 * Checks the capsules that show a record's badges and autostart statuses. Each RecordBadge maps to
 * a title, a colour, an optional symbol and a spoken text. A capsule sizes itself to its title
 * plus padding. RecordBadgesRow and AutostartStatusRow lay their capsules out in the given order
 * and hide while empty. The helper shown gathers what a capsule displays and what accessibility
 * reports, so each case can be compared as one struct.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QHBoxLayout>

#include "../QtTestApp.hpp"
#include "Velmora/Components/AutostartStatusRow.hpp"
#include "Velmora/Components/BadgeCapsule.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/RecordBadgesRow.hpp"
#include "Velmora/Components/SymbolIcons.hpp"

namespace velmora::app {
namespace {

using ostrakit::AutostartStatus;
using ostrakit::RecordBadge;
using Severity = ostrakit::RiskFinding::Severity;

// What one capsule presents: its visible title, its colour, its symbol name if it has one, and its
// accessible name.
struct Shown {
    QString title;
    QColor color;
    std::optional<std::string> symbol;
    QString spoken;
};

Shown shown(const BadgeCapsule& capsule) {
    // queryAccessibleInterface takes a non-const object, hence the cast. A null interface gives an
    // empty spoken text.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(const_cast<BadgeCapsule*>(&capsule));
    return {capsule.title(), capsule.color(), capsule.systemImage(),
            accessible != nullptr ? accessible->text(QAccessible::Name) : QString()};
}

TEST(RecordBadgesTests, EachBadgeHasItsTitleColourSymbolAndSpokenText) {
    testing::application();
    struct Case {
        RecordBadge badge;
        Shown expected;
    };
    // Review badges take their colour and symbol from severity: low and medium are orange, high is
    // red. The new and cleanup badges carry no symbol.
    const Case cases[] = {
        {RecordBadge::review(Severity::low),
         {QStringLiteral("prüfen"), Palette::orange(), "info.circle.fill", QStringLiteral("prüfen, Schweregrad niedrig")}},
        {RecordBadge::review(Severity::medium),
         {QStringLiteral("prüfen"), Palette::orange(), "exclamationmark.triangle.fill",
          QStringLiteral("prüfen, Schweregrad mittel")}},
        {RecordBadge::review(Severity::high),
         {QStringLiteral("prüfen"), Palette::red(), "exclamationmark.octagon.fill",
          QStringLiteral("prüfen, Schweregrad hoch")}},
        {RecordBadge::makeNew(), {QStringLiteral("neu"), Palette::green(), std::nullopt, QStringLiteral("neu")}},
        {RecordBadge::cleanup(),
         {QStringLiteral("aufräumen"), Palette::secondaryText(), std::nullopt, QStringLiteral("aufräumen")}},
    };
    for (const Case& c : cases) {
        RecordBadgeView view(c.badge);
        const Shown actual = shown(view);
        EXPECT_EQ(actual.title, c.expected.title);
        // The spoken text is streamed so a failure names the case it came from.
        EXPECT_EQ(actual.color, c.expected.color) << c.expected.spoken.toStdString();
        EXPECT_EQ(actual.symbol, c.expected.symbol);
        EXPECT_EQ(actual.spoken, c.expected.spoken);
        if (actual.symbol) {
            // Every symbol name in use must be one that SymbolIcons knows.
            EXPECT_TRUE(SymbolIcons::isKnown(*actual.symbol)) << *actual.symbol;
        }
        // One element: nothing inside it for a screen reader to find.
        EXPECT_TRUE(view.children().isEmpty());
        // Every badge title uses demi-bold weight, whatever its severity.
        EXPECT_EQ(view.font().weight(), QFont::DemiBold);
    }
}

TEST(RecordBadgesTests, ACapsuleWithoutSymbolIsOnlyAsWideAsItsTitle) {
    testing::application();
    BadgeCapsule plain(QStringLiteral("neu"), Palette::green(), std::nullopt);
    BadgeCapsule withSymbol(QStringLiteral("neu"), Palette::green(), "info.circle.fill");
    const int titleWidth = QFontMetrics(plain.font()).horizontalAdvance(QStringLiteral("neu"));
    // Without a symbol, the width is the title's advance plus 12 pixels of padding. For example, a
    // title 20 pixels wide gives 32. The height is the font height plus 2.
    EXPECT_EQ(plain.sizeHint().width(), titleWidth + 12);
    EXPECT_GT(withSymbol.sizeHint().width(), plain.sizeHint().width());
    EXPECT_EQ(plain.sizeHint().height(), QFontMetrics(plain.font()).height() + 2);
    // Markup in a title is text.
    BadgeCapsule markup(QStringLiteral("<b>x</b>"), Palette::green(), std::nullopt);
    // Plain text format keeps markup in a title from being rendered.
    EXPECT_EQ(markup.textFormat(), Qt::PlainText);
}

TEST(RecordBadgesTests, RowsKeepTheGivenOrderAndTakeNoRoomWhenEmpty) {
    testing::application();
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    // Both rows start empty inside a host layout.
    auto* badges = new RecordBadgesRow({}, &host);
    auto* statuses = new AutostartStatusRow({}, &host);
    layout->addWidget(badges);
    layout->addWidget(statuses);
    host.show();
    // Even with the host shown, an empty row stays hidden, so it takes no room in the layout.
    EXPECT_FALSE(badges->isVisible());
    EXPECT_FALSE(statuses->isVisible());

    badges->setBadges({RecordBadge::makeNew(), RecordBadge::review(Severity::medium), RecordBadge::cleanup()});
    statuses->setStatuses({AutostartStatus::enabled, AutostartStatus::notLoaded});
    // Events are processed so the rows show and lay out their new capsules.
    QCoreApplication::processEvents();
    EXPECT_TRUE(badges->isVisible());
    EXPECT_TRUE(statuses->isVisible());
    QStringList titles;
    int lastRight = -1;
    for (RecordBadgeView* view : badges->views()) {
        titles << view->title();
        // Each capsule must start right of the previous one with a 4-pixel gap. Because right() is
        // inclusive, one is subtracted. For example, right 49 and left 54 give 54 - 49 - 1 = 4.
        EXPECT_GT(view->geometry().left(), lastRight);
        if (lastRight >= 0) {
            EXPECT_EQ(view->geometry().left() - lastRight - 1, 4);
        }
        lastRight = view->geometry().right();
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("neu"), QStringLiteral("prüfen"), QStringLiteral("aufräumen")}));
    // The second badge, the medium-severity review, keeps its triangle symbol inside a row.
    EXPECT_EQ(badges->views().at(1)->systemImage(), "exclamationmark.triangle.fill");

    const auto capsules = statuses->capsules();
    ASSERT_EQ(capsules.size(), 2);
    EXPECT_EQ(shown(*capsules[0]).title, QStringLiteral("aktiv"));
    EXPECT_EQ(capsules[0]->color(), Palette::green());
    EXPECT_EQ(shown(*capsules[1]).spoken, QStringLiteral("nicht geladen"));
    EXPECT_EQ(capsules[1]->color(), Palette::secondaryText());
    // The not-loaded status capsule carries no symbol.
    EXPECT_FALSE(capsules[1]->systemImage().has_value());

    // Clearing the badges hides the row again and leaves it with no views.
    badges->setBadges({});
    EXPECT_FALSE(badges->isVisible());
    EXPECT_TRUE(badges->views().isEmpty());
}

TEST(RecordBadgesTests, EveryStatusHasItsWordAndColour) {
    testing::application();
    const std::pair<AutostartStatus, const char*> cases[] = {
        {AutostartStatus::enabled, "aktiv"},
        {AutostartStatus::disabled, "deaktiviert"},
        {AutostartStatus::loaded, "geladen"},
        {AutostartStatus::notLoaded, "nicht geladen"},
    };
    for (const auto& [status, word] : cases) {
        AutostartStatusRow row({status});
        ASSERT_EQ(row.capsules().size(), 1);
        EXPECT_EQ(row.capsules()[0]->title(), QString::fromUtf8(word));
        // Only the enabled status is green; every other status uses the secondary text colour.
        EXPECT_EQ(row.capsules()[0]->color(),
                  status == AutostartStatus::enabled ? Palette::green() : Palette::secondaryText());
    }
}

}  // namespace
}  // namespace velmora::app
