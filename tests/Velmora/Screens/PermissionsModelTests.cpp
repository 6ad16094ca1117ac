/*
 * Tests for PermissionsModel and its PermissionGroupListModel, run over the fixture's AppModel and
 * MainWindowModel and fed by the demo Mac's presentation. Each test changes state only through
 * present(), setPresentation or the window's setters (grouping, search text, filter, focused
 * record, section), then reads the model's rows, selection, hints and signals. The list model is
 * watched throughout by a QAbstractItemModelTester, so every row change the model causes is also
 * checked for consistency.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <set>

#include "Ostrakit/History/RecordWords.hpp"
#include "PermissionsFixture.hpp"
#include "Velmora/Screens/PermissionGroupListModel.hpp"
#include "Velmora/Screens/PermissionsModel.hpp"

namespace velmora::app {
namespace {

using testing::DemoMacPresentation;

// Inherits the fixture so that appModel, window, present() and grant() can be used directly in the
// tests.
class PermissionsModelTests : public ::testing::Test, protected testing::PermissionsFixture {
  protected:
    // Starts in the permissions section; the last test shows that leaving this section clears both
    // selections.
    PermissionsModelTests() { window.setSection(MainSection::permissions); }

    // Row titles in display order, so a whole list can be compared in one expectation.
    QStringList titles() const {
        QStringList result;
        for (const auto& row : model.rows()) {
            result << row.title;
        }
        return result;
    }
    // rowOf answers with a negative index for an id with no row; that case becomes nullptr, so
    // tests can assert a row is absent.
    const PermissionsModel::Row* row(const std::string& id) const {
        const int at = model.rowOf(id);
        return at < 0 ? nullptr : &model.rows()[static_cast<std::size_t>(at)];
    }

    // The base class is built before these members, so appModel and window already exist here.
    // listModel reads model and tester reads listModel, so this declaration order is needed.
    PermissionsModel model{&appModel, &window};
    PermissionGroupListModel listModel{&model};
    // Fatal mode aborts the test at the first inconsistent signal or index the list model
    // produces.
    QAbstractItemModelTester tester{&listModel, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(PermissionsModelTests, WithoutASnapshotBothListsAreEmptyAndNothingIsSelected) {
    EXPECT_FALSE(model.hasSnapshot());
    EXPECT_TRUE(model.rows().empty());
    // Selecting before any snapshot finds no group, and the hint below still shows.
    model.select("de.brueckenbau.remote");
    EXPECT_EQ(model.selectedAppGroup(), nullptr);
    EXPECT_EQ(model.noSelectionHint(), QStringLiteral("Wähle links eine App, um ihre Berechtigungen zu sehen."));
    window.setPermissionsGrouping(PermissionsGrouping::byService);
    EXPECT_TRUE(model.rows().empty());
    EXPECT_EQ(model.noSelectionHint(), QStringLiteral("Wähle links eine Berechtigung, um die Apps damit zu sehen."));
    // With no presentation, groupBadges gives no badges even for a group that has grants.
    EXPECT_TRUE(PermissionsModel::groupBadges(nullptr, DemoMacPresentation::shared().presentation->appGroups[0].grants)
                    .empty());
}

TEST_F(PermissionsModelTests, ByAppRowsNameTheServicesOfTheirGrantsAndLeaveOutAutostartOnlyApps) {
    present();
    const auto& presentation = *DemoMacPresentation::shared().presentation;
    ASSERT_FALSE(model.rows().empty());
    EXPECT_EQ(listModel.rowCount(), static_cast<int>(model.rows().size()));
    std::size_t withGrants = 0;
    for (const auto& group : presentation.appGroups) {
        // Groups whose grants are empty get no row; all other groups must have one.
        const auto* shown = row(group.id());
        if (group.grants.empty()) {
            EXPECT_EQ(shown, nullptr) << group.id();
            continue;
        }
        ++withGrants;
        ASSERT_NE(shown, nullptr) << group.id();
        QStringList services;
        for (const ostrakit::PermissionGrant& grant : group.grants) {
            services << QString::fromStdString(ostrakit::RecordWords::serviceTitle(grant));
        }
        // The subtitle lists the group's service titles in grant order, joined by a comma and a
        // space.
        EXPECT_EQ(shown->subtitle, services.join(QStringLiteral(", ")));
        EXPECT_EQ(shown->title, QString::fromStdString(group.app->displayName));
        EXPECT_EQ(shown->badges, PermissionsModel::groupBadges(&presentation, group.grants));
    }
    // Together with the loop above, this shows there are no extra rows beyond the apps that have
    // grants.
    EXPECT_EQ(withGrants, model.rows().size());
    const QModelIndex first = listModel.index(0);
    EXPECT_EQ(first.data().toString(), model.rows()[0].title);
    EXPECT_EQ(first.data(PermissionGroupListModel::idRole).toString().toStdString(), model.rows()[0].id);
    // The accessible text begins with the title followed by a comma and a space, with more text
    // after it.
    EXPECT_TRUE(first.data(Qt::AccessibleTextRole).toString().startsWith(model.rows()[0].title + ", "));

    window.setPermissionsGrouping(PermissionsGrouping::byService);
    // Grouped by service, there is exactly one row for each service group.
    ASSERT_EQ(model.rows().size(), presentation.serviceGroups.size());
    const auto* accessibility = row("kTCCServiceAccessibility");
    ASSERT_NE(accessibility, nullptr);
    EXPECT_EQ(accessibility->title, QStringLiteral("Bedienungshilfen"));
    EXPECT_TRUE(accessibility->subtitle.contains(QStringLiteral(", ")));
}

TEST_F(PermissionsModelTests, SearchAndFiltersNarrowTheGrantsOfEachRow) {
    present();
    const auto& presentation = *DemoMacPresentation::shared().presentation;
    // A service's name, with white space around it, in lower case.
    for (const QString& search : {QStringLiteral("Bildschirmaufnahme"), QStringLiteral("  bildschirmaufnahme\n")}) {
        window.setSearchText(MainSection::permissions, search);
        ASSERT_FALSE(model.rows().empty());
        for (const auto& shown : model.rows()) {
            // A matching app row keeps only its matching grants, so its subtitle names that one
            // service.
            EXPECT_EQ(shown.subtitle, QStringLiteral("Bildschirmaufnahme")) << shown.id;
        }
    }
    window.setPermissionsGrouping(PermissionsGrouping::byService);
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Bildschirmaufnahme")});
    for (const auto& group : presentation.serviceGroups) {
        if (group.id() == "kTCCServiceScreenCapture") {
            // A service row that matches keeps every grant of that service.
            EXPECT_EQ(model.rows()[0].grantIDs.size(), group.grants.size());
        }
    }
    // Case and diacritics are ignored.
    window.setSearchText(MainSection::permissions, QStringLiteral("EINGABEUBERWACHUNG"));
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Eingabeüberwachung")});
    window.setSearchText(MainSection::permissions, QStringLiteral("kein solcher Eintrag"));
    EXPECT_TRUE(model.rows().empty());
    EXPECT_EQ(listModel.rowCount(), 0);
    window.setSearchText(MainSection::permissions, {});

    // State and scope: every grant of every row passes, and the rows together hold all that pass.
    struct Case {
        ostrakit::GrantStateFilter state;
        ostrakit::ScopeFilter scope;
        std::function<bool(const ostrakit::PermissionGrant&)> passes;
    };
    const auto allowed = [](const ostrakit::PermissionGrant& grant) {
        // Limited counts as allowed, so the denied case is everything else.
        return grant.authValue.is<ostrakit::AuthValue::Allowed>() || grant.authValue.is<ostrakit::AuthValue::Limited>();
    };
    const std::vector<Case> cases = {
        {ostrakit::GrantStateFilter::allowed, ostrakit::ScopeFilter::all, allowed},
        {ostrakit::GrantStateFilter::denied, ostrakit::ScopeFilter::all,
         [&](const auto& grant) { return !allowed(grant); }},
        {ostrakit::GrantStateFilter::all, ostrakit::ScopeFilter::user,
         [](const auto& grant) { return grant.scope == ostrakit::TCCScope::user; }},
        {ostrakit::GrantStateFilter::allowed, ostrakit::ScopeFilter::system,
         [&](const auto& grant) { return allowed(grant) && grant.scope == ostrakit::TCCScope::system; }},
    };
    for (const PermissionsGrouping grouping : {PermissionsGrouping::byApp, PermissionsGrouping::byService}) {
        window.setPermissionsGrouping(grouping);
        for (const Case& filter : cases) {
            window.setFilter(MainSection::permissions, ListFilter{filter.state, filter.scope, false});
            std::set<std::string> expected;
            for (const auto& group : presentation.serviceGroups) {
                for (const ostrakit::PermissionGrant& grant : group.grants) {
                    if (filter.passes(grant)) {
                        expected.insert(grant.id());
                    }
                }
            }
            std::set<std::string> shown;
            for (const auto& shownRow : model.rows()) {
                shown.insert(shownRow.grantIDs.begin(), shownRow.grantIDs.end());
            }
            // The union of grant ids across all rows must equal the expected set exactly: no grant
            // is dropped and no extra grant appears, in both groupings.
            EXPECT_EQ(shown, expected);
        }
    }
}

TEST_F(PermissionsModelTests, EachGroupingKeepsItsSelectionAndTheDetailIgnoresSearchAndFilter) {
    present();
    model.select("de.brueckenbau.remote");
    window.setPermissionsGrouping(PermissionsGrouping::byService);
    // Each grouping has its own selection. The app selected by app does not carry over to the
    // by-service list.
    EXPECT_EQ(model.selectedID(), std::nullopt);
    EXPECT_EQ(model.selectedAppGroup(), nullptr);
    model.select("kTCCServiceAccessibility");
    window.setPermissionsGrouping(PermissionsGrouping::byApp);
    // Returning to by-app restores the earlier app, and the service chosen meanwhile is kept.
    EXPECT_EQ(model.selectedAppID(), "de.brueckenbau.remote");
    EXPECT_EQ(model.selectedServiceID(), "kTCCServiceAccessibility");

    // The search hides the row, the detail keeps all of the application's grants.
    window.setSearchText(MainSection::permissions, QStringLiteral("Bildschirmaufnahme"));
    const auto* searched = row("de.brueckenbau.remote");
    ASSERT_NE(searched, nullptr);
    // The search leaves this row with one grant, while the selected group behind the detail still
    // has more.
    EXPECT_EQ(searched->grantIDs.size(), 1U);
    ASSERT_NE(model.selectedAppGroup(), nullptr);
    EXPECT_GT(model.selectedAppGroup()->grants.size(), 1U);
    window.setSearchText(MainSection::permissions, QStringLiteral("Terminal"));
    EXPECT_EQ(row("de.brueckenbau.remote"), nullptr);
    // The app's row is now hidden by the search, yet its group stays selected.
    EXPECT_NE(model.selectedAppGroup(), nullptr);
    window.setPermissionsGrouping(PermissionsGrouping::byService);
    ASSERT_NE(model.selectedServiceGroup(), nullptr);
    EXPECT_GT(model.selectedServiceGroup()->grants.size(), 1U);
    window.setPermissionsGrouping(PermissionsGrouping::byApp);

    // A scan without the application: the placeholder, the selection stays, and the group comes back.
    QSignalSpy detail(&model, &PermissionsModel::detailChanged);
    // A copy is edited, so the shared demo presentation used by other tests stays whole.
    auto without = std::make_shared<ostrakit::PresentationSnapshot>(*DemoMacPresentation::shared().presentation);
    std::erase_if(without->appGroups, [](const auto& group) { return group.id() == "de.brueckenbau.remote"; });
    appModel.setPresentation(without);
    EXPECT_GE(detail.count(), 1);
    // The group is gone while its id stays selected, so the group shows again once present()
    // restores it.
    EXPECT_EQ(model.selectedAppGroup(), nullptr);
    EXPECT_EQ(model.selectedAppID(), "de.brueckenbau.remote");
    present();
    EXPECT_NE(model.selectedAppGroup(), nullptr);

    // Another section's screen replaces this one: the selections go.
    window.setSection(MainSection::autostart);
    EXPECT_EQ(model.selectedAppID(), std::nullopt);
    EXPECT_EQ(model.selectedServiceID(), std::nullopt);
}

TEST_F(PermissionsModelTests, AFocusedGrantSelectsAndRevealsItsApplicationInTheByAppList) {
    present();
    const auto focused = grant("kTCCServicePostEvent", "de.tastenbaer.app");
    QSignalSpy reveal(&model, &PermissionsModel::revealRequested);
    window.setFocusedRecordID(focused.id());
    // Focusing a grant asks exactly once for its application's row to be revealed; the signal
    // carries that row's index.
    ASSERT_EQ(reveal.count(), 1);
    EXPECT_EQ(model.selectedAppID(), "de.tastenbaer.app");
    EXPECT_EQ(reveal.first().first().toInt(), model.rowOf("de.tastenbaer.app"));

    // A filter that hides the grant: nothing is selected, nothing scrolls.
    model.select(std::nullopt);
    window.setFocusedRecordID(std::nullopt);
    window.setFilter(MainSection::permissions,
                     ListFilter{ostrakit::GrantStateFilter::all, ostrakit::ScopeFilter::user, false});
    window.setFocusedRecordID(focused.id());
    // The user-scope filter hides this grant, so no reveal is requested and no app is selected.
    EXPECT_EQ(reveal.count(), 1);
    EXPECT_EQ(model.selectedAppID(), std::nullopt);
    window.resetFilter(MainSection::permissions);

    // By service the focus waits; back by app, the list applies it once more.
    window.setFocusedRecordID(std::nullopt);
    window.setPermissionsGrouping(PermissionsGrouping::byService);
    window.setFocusedRecordID(focused.id());
    // While grouped by service, the focus is not applied.
    EXPECT_EQ(reveal.count(), 1);
    window.setPermissionsGrouping(PermissionsGrouping::byApp);
    // Switching back to by-app applies the pending focus, which requests a second reveal.
    EXPECT_EQ(reveal.count(), 2);
    EXPECT_EQ(model.selectedAppID(), "de.tastenbaer.app");

    // What the history's "show" does: the section opens fresh, by app, then the grant is focused.
    window.setSection(MainSection::overview);
    window.setPermissionsGrouping(PermissionsGrouping::byService);
    // Leaving the section and opening it again with show() starts it fresh. Grouping is then set
    // by app before the focus, as the history's show does.
    window.show(MainSection::permissions);
    window.setPermissionsGrouping(PermissionsGrouping::byApp);
    window.setFocusedRecordID(focused.id());
    EXPECT_EQ(model.selectedAppID(), "de.tastenbaer.app");
}

}  // namespace
}  // namespace velmora::app
