/*
 * Checks the main window's navigation model. The first test covers the section enum's order, raw
 * values, titles and symbols. The rest cover how MainWindowModel stores per-section search texts
 * and filters, the focused record, a removal request and onboarding, when it emits its change
 * signals, and how showing a section or a history event resets that state. Each test builds its
 * own model, so nothing carries between tests. Records and change events come from the shared
 * fixtures (appOf, grantOf, added, removed, …), and historyOf wraps them for show.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "../../Ostrakit/Presentation/ChangeEventFixtures.hpp"
#include "Support/UUID.hpp"
#include "Velmora/Navigation/MainSection.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"

namespace velmora::app {
namespace {

using namespace ostrakit::testing;
using ostrakit::HistoryEvent;

// Wraps a change event as the history entry that show(HistoryEvent) takes, with a fresh random
// identifier and the last field false; because the identifier is random, no test can depend on its
// value.
HistoryEvent historyOf(ostrakit::ChangeEvent event) {
    return HistoryEvent{support::UUID::random(), std::move(event), false};
}

TEST(MainSectionTests, CasesKeepTheSidebarOrderWithTheirTitlesAndSymbols) {
    struct Row {
        MainSection section;
        const char* raw;
        QString title;
        const char* symbol;
    };
    // The table's order is the expected order of allCases, so reordering either the enum or the
    // table fails the index-by-index comparison below.
    const std::vector<Row> rows = {
        {MainSection::overview, "overview", "Übersicht", "square.grid.2x2"},
        {MainSection::apps, "apps", "Apps", "square.stack.3d.up"},
        {MainSection::cleanup, "cleanup", "Aufräumen", "trash.circle"},
        {MainSection::permissions, "permissions", "Berechtigungen", "hand.raised"},
        {MainSection::autostart, "autostart", "Autostart", "power.circle"},
        {MainSection::security, "security", "Sicherheit", "lock.shield"},
        {MainSection::history, "history", "Verlauf", "clock.arrow.circlepath"},
    };
    const auto all = support::allCases<MainSection>();
    // ASSERT rather than EXPECT, because the loop indexes `all` by the table's index and would
    // read past its end if the enum had fewer cases.
    ASSERT_EQ(all.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(all[i], rows[i].section);
        // Each row checks both directions: the raw string a case writes, and parsing that string
        // back to the same case.
        EXPECT_EQ(support::rawValue(rows[i].section), rows[i].raw);
        EXPECT_EQ(support::parseRawValue<MainSection>(rows[i].raw), rows[i].section);
        EXPECT_EQ(title(rows[i].section), rows[i].title);
        EXPECT_EQ(symbolName(rows[i].section), rows[i].symbol);
    }
    // Parsing is case-sensitive: the capitalised form of a valid raw value yields nullopt.
    EXPECT_EQ(support::parseRawValue<MainSection>("Overview"), std::nullopt);
    // title is overloaded for PermissionsGrouping as well, so the same call names both the
    // sections and the two groupings.
    EXPECT_EQ(title(PermissionsGrouping::byApp), QStringLiteral("Nach App"));
    EXPECT_EQ(title(PermissionsGrouping::byService), QStringLiteral("Nach Berechtigung"));
}

TEST(MainWindowModelTests, StartsOnTheOverviewWithNothingSet) {
    MainWindowModel model;
    EXPECT_EQ(model.section(), MainSection::overview);
    // searchTexts is empty while searchText still returns an empty string for every section, so
    // through the accessor an absent entry and an empty one read the same; the next test shows
    // that storage tells them apart.
    EXPECT_TRUE(model.searchTexts().empty());
    for (const auto section : support::allCases<MainSection>()) {
        EXPECT_EQ(model.searchText(section), QString());
    }
    EXPECT_TRUE(model.filters().empty());
    for (const auto section : support::allCases<MainSection>()) {
        // An unset filter reads as the default ListFilter, which must also count as inactive.
        EXPECT_EQ(model.filter(section), ListFilter{});
        EXPECT_FALSE(model.filter(section).isActive());
    }
    EXPECT_EQ(model.historyFilter(), ostrakit::HistoryFilter{});
    EXPECT_EQ(model.appFilter(), ostrakit::AppListFilter{});
    EXPECT_EQ(model.permissionsGrouping(), PermissionsGrouping::byApp);
    EXPECT_EQ(model.focusedRecordID(), std::nullopt);
    EXPECT_EQ(model.removalRequest(), std::nullopt);
    EXPECT_FALSE(model.isPresentingSheet());
}

TEST(MainWindowModelTests, WritingTheSameValueSendsNoSignal) {
    MainWindowModel model;
    QSignalSpy section(&model, &MainWindowModel::sectionChanged);
    QSignalSpy search(&model, &MainWindowModel::searchTextChanged);
    QSignalSpy focus(&model, &MainWindowModel::focusedRecordIDChanged);
    QSignalSpy removal(&model, &MainWindowModel::removalRequestChanged);
    QSignalSpy onboarding(&model, &MainWindowModel::onboardingPresentedChanged);

    // Each setter is given the value the model already holds, so none of these calls may emit.
    model.setSection(MainSection::overview);
    model.setFocusedRecordID(std::nullopt);
    model.setRemovalRequest(std::nullopt);
    model.setOnboardingPresented(false);
    // The search spy is left out of this sum on purpose, because its behaviour for empty text is
    // checked separately below.
    EXPECT_EQ(section.count() + focus.count() + removal.count() + onboarding.count(), 0);

    model.setSearchText(MainSection::apps, QString());
    model.setSearchText(MainSection::apps, QString());
    // An empty text is stored (and is a change from no entry) once.
    EXPECT_EQ(search.count(), 1);
    // One stored key for apps proves the empty string was written into the map, not merely
    // compared against the default.
    EXPECT_EQ(model.searchTexts().count(MainSection::apps), 1u);

    const RemovalRequest request{appOf("Foo"), RemovalRequest::Mode::uninstall, false};
    model.setRemovalRequest(request);
    // The second request compares equal to the first, so only the first write changes the model
    // and signals.
    model.setRemovalRequest(request);
    EXPECT_EQ(removal.count(), 1);
}

TEST(MainWindowModelTests, OpeningASectionClearsOnlyItsSearchAndTheFocus) {
    MainWindowModel model;
    model.setSearchText(MainSection::permissions, QStringLiteral("kamera"));
    model.setSearchText(MainSection::autostart, QStringLiteral("agent"));
    // The focus is seeded so that the show call below has something to clear.
    model.setFocusedRecordID("abc");

    // With the second argument true, show removes permissions' search entry entirely (count 0, not
    // an empty string), keeps autostart's text and drops the focus.
    model.show(MainSection::permissions, true);
    EXPECT_EQ(model.section(), MainSection::permissions);
    EXPECT_EQ(model.searchText(MainSection::permissions), QString());
    EXPECT_EQ(model.searchTexts().count(MainSection::permissions), 0u);
    EXPECT_EQ(model.searchText(MainSection::autostart), QStringLiteral("agent"));
    EXPECT_EQ(model.focusedRecordID(), std::nullopt);
}

TEST(MainWindowModelTests, OpeningASectionResetsItsFiltersKeepingOnlyTheFlag) {
    MainWindowModel model;
    model.setFilter(MainSection::permissions,
                    ListFilter{ostrakit::GrantStateFilter::denied, ostrakit::ScopeFilter::user, false});
    model.setFilter(MainSection::autostart,
                    ListFilter{ostrakit::GrantStateFilter::allowed, ostrakit::ScopeFilter::all, false});
    // After show, permissions' filter is all states and all scopes with the flag field true.
    // isOnlyFlagged holds for exactly that value, and autostart's filter, set to allowed, stays
    // untouched.
    model.show(MainSection::permissions, true);
    EXPECT_EQ(model.filter(MainSection::permissions),
              (ListFilter{ostrakit::GrantStateFilter::all, ostrakit::ScopeFilter::all, true}));
    EXPECT_TRUE(model.filter(MainSection::permissions).isOnlyFlagged());
    EXPECT_EQ(model.filter(MainSection::autostart).state, ostrakit::GrantStateFilter::allowed);

    ostrakit::AppListFilter apps;
    apps.origin = ostrakit::AppOriginFilter::homebrew;
    apps.architecture = ostrakit::AppArchitectureFilter::intel;
    apps.sort = ostrakit::AppSortOrder::size;
    model.setAppFilter(apps);
    // Showing apps resets the app filter's origin and architecture to all and sets onlyFlagged,
    // but keeps the chosen sort order.
    model.show(MainSection::apps, true);
    EXPECT_EQ(model.appFilter().origin, ostrakit::AppOriginFilter::all);
    EXPECT_EQ(model.appFilter().architecture, ostrakit::AppArchitectureFilter::all);
    EXPECT_TRUE(model.appFilter().onlyFlagged);
    EXPECT_EQ(model.appFilter().sort, ostrakit::AppSortOrder::size);

    // resetFilter erases the section's entry rather than storing a default value in it.
    model.resetFilter(MainSection::permissions);
    EXPECT_EQ(model.filters().count(MainSection::permissions), 0u);
}

TEST(MainWindowModelTests, OpeningTheShownSectionAgainDoesNotAnnounceTheSection) {
    MainWindowModel model;
    model.show(MainSection::history);
    ostrakit::HistoryFilter narrowed;
    narrowed.category = ostrakit::HistoryFilter::Category::security;
    narrowed.period = ostrakit::HistoryFilter::Period::week;
    model.setHistoryFilter(narrowed);
    // The spy is attached only after the first show, so it counts just the repeated call.
    QSignalSpy section(&model, &MainWindowModel::sectionChanged);
    model.show(MainSection::history);
    EXPECT_EQ(section.count(), 0);
    // The history's filter is reset all the same.
    EXPECT_EQ(model.historyFilter(), ostrakit::HistoryFilter{});
}

TEST(MainWindowModelTests, AnEventOpensTheSectionOfItsRecordAndFocusesIt) {
    struct Case {
        const char* name;
        ostrakit::ChangeEvent event;
        MainSection section;
        std::optional<std::string> focus;
    };
    const auto grant = grantOf("Kamera", "kTCCServiceCamera");
    const auto item = itemOf("de.example.agent");
    const auto check = checkOf(ostrakit::SecurityCheckKind::firewall, ostrakit::SecurityState::warning);
    const auto app = appOf("Foo", "1.0");
    // Added or modified records open their own section and focus the record's id. A check focuses
    // its kind's name, and apps are focused by path. A modification without a before state behaves
    // like an addition. Removals open the history and leave no focus.
    const std::vector<Case> cases = {
        {"added grant", added(grant), MainSection::permissions, std::string(grant.id())},
        {"modified item", modified(item, item), MainSection::autostart, std::string(item.id())},
        {"check", modified(check, check), MainSection::security, "firewall"},
        {"app", added(app), MainSection::apps, app.path},
        {"modified without before", modifiedWithoutBefore(app), MainSection::apps, app.path},
        {"removed grant", removed(grant), MainSection::history, std::nullopt},
        {"removed app", removed(app), MainSection::history, std::nullopt},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE names the failing case, since every case runs the same assertions.
        SCOPED_TRACE(c.name);
        MainWindowModel model;
        // Seeding "earlier" shows that each event replaces or clears a focus already set; the
        // removal cases prove it is cleared, not merely left unset.
        model.setFocusedRecordID("earlier");
        model.show(historyOf(c.event));
        EXPECT_EQ(model.section(), c.section);
        EXPECT_EQ(model.focusedRecordID(), c.focus);
    }
}

TEST(MainWindowModelTests, APermissionEventSwitchesTheGroupingToApps) {
    MainWindowModel model;
    model.setPermissionsGrouping(PermissionsGrouping::byService);
    // A grant event forces the grouping back to byApp, even though byService was set just before.
    model.show(historyOf(added(grantOf("Kamera", "kTCCServiceCamera"))));
    EXPECT_EQ(model.permissionsGrouping(), PermissionsGrouping::byApp);

    // Other kinds leave the grouping alone.
    model.setPermissionsGrouping(PermissionsGrouping::byService);
    model.show(historyOf(added(itemOf("agent"))));
    EXPECT_EQ(model.permissionsGrouping(), PermissionsGrouping::byService);
}

TEST(MainWindowModelTests, ASheetIsPresentedWhileARemovalIsRequestedOrOnboardingIsUp) {
    MainWindowModel model;
    model.setRemovalRequest(RemovalRequest{appOf("Foo"), RemovalRequest::Mode::leftovers, false});
    // A removal request alone is enough to present a sheet; clearing it ends the sheet.
    EXPECT_TRUE(model.isPresentingSheet());
    model.setRemovalRequest(std::nullopt);
    EXPECT_FALSE(model.isPresentingSheet());
    model.setOnboardingPresented(true);
    // Onboarding alone presents a sheet as well, with no removal pending.
    EXPECT_TRUE(model.isPresentingSheet());
}

TEST(RemovalRequestTests, TheIdentifierNamesModeAndPath) {
    const auto app = appOf("Foo");
    const RemovalRequest uninstall{app, RemovalRequest::Mode::uninstall, false};
    const RemovalRequest leftovers{app, RemovalRequest::Mode::leftovers, false};
    // The id is the mode's raw value, a bar, then the app's path; with this fixture's path that
    // gives "uninstall|/Applications/Foo.app".
    EXPECT_EQ(uninstall.id(), "uninstall|/Applications/Foo.app");
    EXPECT_EQ(leftovers.id(), "leftovers|/Applications/Foo.app");
    EXPECT_NE(uninstall, leftovers);
    // The third field takes part in equality even though the id leaves it out.
    EXPECT_NE(uninstall, (RemovalRequest{app, RemovalRequest::Mode::uninstall, true}));
    EXPECT_EQ(support::parseRawValue<RemovalRequest::Mode>("leftovers"), RemovalRequest::Mode::leftovers);
    // An unknown raw mode yields nullopt rather than a default mode.
    EXPECT_EQ(support::parseRawValue<RemovalRequest::Mode>("delete"), std::nullopt);
}

}  // namespace
}  // namespace velmora::app
