/*
 * Tests InventoryEmptyState and ListFilterMenu against a shared MainWindowModel.
 * InventoryEmptyState picks a reason, title, symbol, description and optional button from the
 * section, snapshot presence, search text and filter. It tracks the model's filter and search
 * changes live, and its button removes the section's filter entry. ListFilterMenu writes its
 * checked actions into the model's filter for one section, and its reset stores the default filter
 * instead of removing the entry. The labels it shows depend on the filter context.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "../QtTestApp.hpp"
#include "Velmora/Components/InventoryEmptyState.hpp"
#include "Velmora/Components/ListFilterMenu.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"

namespace velmora::app {
namespace {

using ostrakit::GrantStateFilter;
using ostrakit::ScopeFilter;
using Case = InventoryEmptyState::Case;

class InventoryListTests : public ::testing::Test {
  protected:
    void SetUp() override { testing::application(); }
    // gtest builds a new fixture per test, so each test starts with a fresh model and no filters
    // or search text.
    MainWindowModel window;
};

TEST_F(InventoryListTests, TheEmptyStateSaysWhyTheListIsEmpty) {
    const ListFilter none;
    const ListFilter flagged{GrantStateFilter::all, ScopeFilter::all, true};
    const ListFilter denied{GrantStateFilter::denied, ScopeFilter::all, false};
    const ListFilter flaggedSystem{GrantStateFilter::all, ScopeFilter::system, true};
    struct Row {
        bool hasSnapshot;
        QString search;
        ListFilter filter;
        Case reason;
        QString title;
    };
    // The rows fix the priority. A missing snapshot wins even with a search and a filter. Search
    // text wins over any filter. onlyFlagged alone gives nothingFlagged, but combined with a
    // system scope it counts as a general filter mismatch. A default filter gives noEntries.
    const std::vector<Row> rows = {
        {false, "kamera", denied, Case::noSnapshot, "Noch keine Daten"},
        {true, "<b>x</b>", denied, Case::noSearchResults, "Keine Ergebnisse für „<b>x</b>“"},
        {true, "", flagged, Case::nothingFlagged, "Nichts Auffälliges"},
        {true, "", denied, Case::noFilterMatches, "Keine Treffer"},
        {true, "", flaggedSystem, Case::noFilterMatches, "Keine Treffer"},
        {true, "", none, Case::noEntries, "Keine Einträge"},
    };
    for (const auto& row : rows) {
        const auto content =
            InventoryEmptyState::content(MainSection::autostart, row.hasSnapshot, row.search, row.filter);
        EXPECT_EQ(content.reason, row.reason) << row.title.toStdString();
        EXPECT_EQ(content.title, row.title);
        // Only the filter-mismatch case offers a button; every other reason leaves buttonTitle
        // empty.
        EXPECT_EQ(content.buttonTitle.isEmpty(), row.reason != Case::noFilterMatches);
    }
    // The symbol depends on the section, not on the reason, as the next two checks with the same
    // inputs show.
    EXPECT_EQ(InventoryEmptyState::content(MainSection::autostart, true, {}, none).symbol, "power.circle");
    EXPECT_EQ(InventoryEmptyState::content(MainSection::permissions, true, {}, none).symbol, "hand.raised");
    EXPECT_EQ(InventoryEmptyState::content(MainSection::permissions, true, {}, flagged).description,
              QStringLiteral("Kein Eintrag hat einen Prüfhinweis."));
    EXPECT_EQ(InventoryEmptyState::content(MainSection::permissions, true, {}, denied).description,
              QStringLiteral("Kein Eintrag passt zu den gewählten Filtern."));
    EXPECT_EQ(InventoryEmptyState::content(MainSection::permissions, false, {}, none).description,
              QStringLiteral("Der erste Scan ist noch nicht abgeschlossen."));
}

TEST_F(InventoryListTests, TheEmptyStateFollowsTheModelAndItsResetRemovesTheFilter) {
    // The widget starts in noSnapshot until setHasSnapshot is called on it directly. Filter and
    // search changes come from the model.
    InventoryEmptyState empty(&window, MainSection::permissions);
    empty.show();
    EXPECT_EQ(empty.reason(), Case::noSnapshot);
    empty.setHasSnapshot(true);
    EXPECT_EQ(empty.reason(), Case::noEntries);
    window.setFilter(MainSection::permissions,
                     ListFilter{GrantStateFilter::allowed, ScopeFilter::user, true});
    EXPECT_EQ(empty.reason(), Case::noFilterMatches);
    // The empty state's button removes the section's filter entry entirely, so count drops to 0
    // and the reason returns to noEntries.
    QTest::mouseClick(empty.findChild<QPushButton*>(QStringLiteral("emptyStateButton")), Qt::LeftButton);
    EXPECT_EQ(window.filters().count(MainSection::permissions), 0u);
    EXPECT_EQ(empty.reason(), Case::noEntries);
    // An empty search text counts as no search.
    window.setSearchText(MainSection::permissions, QString());
    EXPECT_EQ(empty.reason(), Case::noEntries);
    // Any non-empty search text then outranks the absent filter.
    window.setSearchText(MainSection::permissions, QStringLiteral("x"));
    EXPECT_EQ(empty.reason(), Case::noSearchResults);
}

TEST_F(InventoryListTests, TheFilterMenuEditsTheSectionsFilterAndResetsIt) {
    // The filter context chooses the wording: autostart shows "Aktiviert"/"Deaktiviert", while the
    // permissions menu below shows "Erlaubt"/"Verweigert".
    ListFilterMenu menu(&window, MainSection::autostart, ostrakit::FilterContext::autostart);
    EXPECT_FALSE(menu.isActive());
    EXPECT_FALSE(menu.resetAction()->isEnabled());
    EXPECT_EQ(menu.property("symbol").toString(), QStringLiteral("line.3.horizontal.decrease.circle"));
    EXPECT_EQ(menu.action(QStringLiteral("state:allowed"))->text(), QStringLiteral("Aktiviert"));
    EXPECT_EQ(menu.action(QStringLiteral("state:denied"))->text(), QStringLiteral("Deaktiviert"));
    // With no stored filter, the "all" state item starts checked.
    EXPECT_TRUE(menu.action(QStringLiteral("state:all"))->isChecked());
    // The reset item comes last.
    EXPECT_EQ(menu.menu()->actions().last(), menu.resetAction());

    // Actions are looked up by keys such as "scope:system" and "onlyFlagged". Triggering one
    // writes straight into the model's filter for this menu's section.
    menu.action(QStringLiteral("scope:system"))->trigger();
    EXPECT_EQ(window.filter(MainSection::autostart).scope, ScopeFilter::system);
    EXPECT_TRUE(menu.isActive());
    EXPECT_TRUE(menu.resetAction()->isEnabled());
    EXPECT_EQ(menu.property("symbol").toString(), QStringLiteral("line.3.horizontal.decrease.circle.fill"));
    menu.action(QStringLiteral("onlyFlagged"))->trigger();
    EXPECT_TRUE(window.filter(MainSection::autostart).onlyFlagged);
    // The permissions section is untouched, so each menu edits only its own section's entry.
    EXPECT_EQ(window.filter(MainSection::permissions), ListFilter{});

    menu.resetAction()->trigger();
    // The menu stores the default; the empty state's reset removes the entry instead.
    EXPECT_EQ(window.filters().count(MainSection::autostart), 1u);
    EXPECT_EQ(window.filter(MainSection::autostart), ListFilter{});
    EXPECT_FALSE(menu.isActive());

    // A second menu on the same model, for the permissions section.
    ListFilterMenu permissions(&window, MainSection::permissions, ostrakit::FilterContext::permissions);
    EXPECT_EQ(permissions.action(QStringLiteral("state:allowed"))->text(), QStringLiteral("Erlaubt"));
    EXPECT_EQ(permissions.action(QStringLiteral("state:denied"))->text(), QStringLiteral("Verweigert"));
    EXPECT_EQ(permissions.action(QStringLiteral("scope:user"))->text(), QStringLiteral("Benutzer"));
    EXPECT_EQ(permissions.toolTip().contains(QStringLiteral("Liste filtern")), true);
}

}  // namespace
}  // namespace velmora::app
