/*
 * Drives a shown PermissionsView through the fixture's window model, app model, action runner,
 * reset coordinator and helper lock, and checks what its list, detail panes, confirmation sheet,
 * spinners and result banner show. Each test starts from the view built in the constructor and
 * fills it by handing the app model a presentation snapshot: the demo Mac's, or a copy edited by
 * presentAutomation or presentWithout. It then acts as a user or screen reader would, with mouse,
 * keys or accessibility actions. The runner's observer forwards every property change to
 * refreshActions, which is how running state reaches the rows.
 */
#include <gtest/gtest.h>

#include <QAccessible>

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "../ReaderStops.hpp"
#include "Ostrakit/History/RecordWords.hpp"
#include "PermissionsFixture.hpp"
#include "Velmora/Components/ActionConfirmationSheet.hpp"
#include "Velmora/Components/ActionResultBanner.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/ConfirmationButtonRow.hpp"
#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/EmptyStateWidget.hpp"
#include "Velmora/Components/HintLabel.hpp"
#include "Velmora/Components/InventoryEmptyState.hpp"
#include "Velmora/Components/NoSelectionView.hpp"
#include "Velmora/Components/RecordBadgesRow.hpp"
#include "Velmora/Components/RecordHints.hpp"
#include "Velmora/Components/ServiceIconView.hpp"
#include "Velmora/Screens/AutostartItemRow.hpp"
#include "Velmora/Screens/GrantRow.hpp"
#include "Velmora/Screens/GrantsDetailForm.hpp"
#include "Velmora/Screens/PermissionAppDetailView.hpp"
#include "Velmora/Screens/PermissionGroupListModel.hpp"
#include "Velmora/Screens/PermissionsModel.hpp"
#include "Velmora/Screens/PermissionsView.hpp"
#include "Velmora/Screens/ServiceDetailView.hpp"

namespace velmora::app {
namespace {

using testing::DemoMacPresentation;

// Test fixture that owns the view under test; the environment, window, runner, coordinator,
// appModel and lock it works with come from PermissionsFixture.
class PermissionsViewTests : public ::testing::Test, protected testing::PermissionsFixture {
  protected:
    // Order matters here: the section is chosen before the view exists, and the view is sized and
    // shown so that the list has a viewport and the isVisible and visualRect checks in the tests
    // have real geometry.
    PermissionsViewTests() {
        window.setSection(MainSection::permissions);
        // The observer reaches the view through the member pointer, which is still null at this
        // point; it depends on the runner reporting no change before the view is made on the next
        // line.
        runner.setObserver([this](ostrakit::ActionRunner::Property) { view->refreshActions(); });
        view = std::make_unique<PermissionsView>(environment);
        view->resize(1000, 700);
        view->show();
    }
    // Fires proceed first, so a reset held by a gated coordinator can finish. Then it clears the
    // observer, so no later runner change calls refreshActions on a view that is about to be
    // destroyed.
    ~PermissionsViewTests() override {
        coordinator->proceed.fire();
        runner.setObserver({});
    }

    // Clicks a list row by record id, as a user would. The row comes from the view's model, is
    // scrolled into view so its visual rectangle lies inside the viewport, and is clicked at its
    // centre. An unknown id fails the test through ASSERT_GE, but that only returns from this
    // helper, so the caller goes on with no click made.
    void clickRow(const std::string& id) {
        const int row = view->model()->rowOf(id);
        ASSERT_GE(row, 0) << id;
        const QModelIndex index = view->listModel()->index(row);
        // Without scrolling, a row below the fold has a visual rectangle outside the viewport and
        // the click would hit nothing.
        view->list()->scrollTo(index);
        QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {},
                          view->list()->visualRect(index).center());
    }
    // Returns the grant rows of whichever detail pane is open, checking the app pane first; empty
    // when neither pane is shown.
    std::vector<GrantRow*> grantRows() const {
        if (auto* detail = view->appDetail()) {
            return detail->form()->rows();
        }
        if (auto* detail = view->serviceDetail()) {
            return detail->form()->rows();
        }
        return {};
    }
    // Linear search by grant id; nullptr when the grant has no row, as after a confirming scan has
    // removed it.
    GrantRow* grantRow(const ostrakit::PermissionGrant& grant) const {
        for (GrantRow* row : grantRows()) {
            if (row->grant().id() == grant.id()) {
                return row;
            }
        }
        return nullptr;
    }
    // Reads the text of a named label anywhere below parent. The sentinel "<keins>" stands for no
    // such label, so a test can assert a label's absence with a plain EXPECT_EQ.
    static QString text(QWidget* parent, const char* name) {
        auto* label = parent->findChild<QLabel*>(QString::fromLatin1(name));
        return label == nullptr ? QStringLiteral("<keins>") : label->text();
    }
    // The first grant of the demo Mac that the policy lets reset.
    ostrakit::PermissionGrant resettable(std::string_view service) const {
        // Service groups are walked in order, so the result is the first match in the demo
        // snapshot's service-group order. Throwing instead of asserting lets a helper with a
        // return value still fail the test.
        for (const auto& group : DemoMacPresentation::shared().presentation->serviceGroups) {
            for (const ostrakit::PermissionGrant& grant : group.grants) {
                if (grant.service == service && environment.policy->availability(grant).isAvailable()) {
                    return grant;
                }
            }
        }
        throw std::runtime_error("keine rücksetzbare Berechtigung");
    }

    // The demo Mac's scan reads the system database only; the automation grants live in the user's.
    // One is added to a resettable application's groups; returns it.
    ostrakit::PermissionGrant presentAutomation() {
        // Edits a copy of the shared demo snapshot, so the shared one stays as it was for other
        // tests.
        auto presentation =
            std::make_shared<ostrakit::PresentationSnapshot>(*DemoMacPresentation::shared().presentation);
        // A resettable accessibility grant is the template, so the new grant keeps that grant's
        // client; only its service, scope and target are changed.
        ostrakit::PermissionGrant automation = resettable("kTCCServiceAccessibility");
        automation.service = std::string(ostrakit::PermissionService::automationServiceID);
        automation.scope = ostrakit::TCCScope::user;
        automation.target = "com.apple.finder";
        for (auto& group : presentation->appGroups) {
            // The grant is appended to every app group whose id equals groupKey of its client. A
            // new service group holding only this grant is added as well, so the grant appears in
            // both groupings.
            if (group.id() == ostrakit::groupKey(automation.client)) {
                group.grants.push_back(automation);
            }
        }
        presentation->serviceGroups.push_back(ostrakit::ServiceGroup(
            ostrakit::PermissionService::forID(automation.service), {automation}, ostrakit::SeverityIndex{}));
        // Handing the snapshot to appModel is what updates the view; the returned grant lets
        // callers find its row.
        appModel.setPresentation(presentation);
        return automation;
    }

    // The demo Mac's presentation as a scan after the grant's reset would give it.
    void presentWithout(const ostrakit::PermissionGrant& grant) {
        auto presentation =
            std::make_shared<ostrakit::PresentationSnapshot>(*DemoMacPresentation::shared().presentation);
        // The lambda matches the grant being removed by equal id, so erase_if drops it from every
        // app and service group. Groups left empty stay in the snapshot.
        const auto other = [&](const ostrakit::PermissionGrant& kept) { return kept.id() == grant.id(); };
        for (auto& group : presentation->appGroups) {
            std::erase_if(group.grants, other);
        }
        for (auto& group : presentation->serviceGroups) {
            std::erase_if(group.grants, other);
        }
        appModel.setPresentation(presentation);
    }

    // Created in the constructor only after the window section and runner observer are set.
    std::unique_ptr<PermissionsView> view;
};

// Before any snapshot, the list is hidden behind the empty state. After present(), the row widgets
// carry the model's titles. A search that matches nothing switches to the no-search-results case
// until the search is cleared.
TEST_F(PermissionsViewTests, TheListShowsRowsOrSaysWhyItIsEmpty) {
    EXPECT_FALSE(view->list()->isVisible());
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("Noch keine Daten"));
    EXPECT_EQ(view->noSelection()->description(),
              QStringLiteral("Wähle links eine App, um ihre Berechtigungen zu sehen."));

    present();
    EXPECT_TRUE(view->list()->isVisible());
    const auto& rows = view->model()->rows();
    ASSERT_FALSE(rows.empty());
    auto* first = view->rowWidget(0);
    ASSERT_NE(first, nullptr);
    // fullText is compared rather than the shown text, since an eliding label may cut what it
    // draws.
    EXPECT_EQ(first->findChild<ElidingLabel*>(QStringLiteral("groupTitle"))->fullText(), rows[0].title);
    EXPECT_EQ(first->findChild<ElidingLabel*>(QStringLiteral("groupSubtitle"))->fullText(), rows[0].subtitle);
    // The row widget's accessible name must equal the model's AccessibleTextRole text, so a reader
    // hears what the model gives.
    EXPECT_EQ(first->accessibleName(), view->listModel()->index(0).data(Qt::AccessibleTextRole).toString());

    window.setSearchText(MainSection::permissions, QStringLiteral("kein solcher Eintrag"));
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_EQ(view->emptyState()->reason(), InventoryEmptyState::Case::noSearchResults);
    window.setSearchText(MainSection::permissions, {});
    EXPECT_TRUE(view->list()->isVisible());

    // The grouping control writes the window's model; by service the rows carry the service's symbol.
    QTest::mouseClick(view->groupingButton(1), Qt::LeftButton);
    // Button index 1 is the by-service choice; the click changes the window's grouping, and the
    // view follows it.
    EXPECT_EQ(window.permissionsGrouping(), PermissionsGrouping::byService);
    EXPECT_TRUE(view->groupingButton(1)->isChecked());
    EXPECT_EQ(view->noSelection()->description(),
              QStringLiteral("Wähle links eine Berechtigung, um die Apps damit zu sehen."));
    // After regrouping, row 0 is a service row, so its widget holds a ServiceIconView with a
    // non-empty symbol.
    auto* service = view->rowWidget(0)->findChild<ServiceIconView*>();
    ASSERT_NE(service, nullptr);
    EXPECT_FALSE(service->symbol().isEmpty());
}

TEST_F(PermissionsViewTests, TheAppDetailShowsIdentityGrantsAndAutostartLinks) {
    present();
    const auto& presentation = *DemoMacPresentation::shared().presentation;
    // An application with grants and autostart items.
    const ostrakit::AppGroup* owner = nullptr;
    // Takes the first app group with grants, autostart items and a path; the path is needed
    // because the pathText label is checked against it.
    for (const auto& group : presentation.appGroups) {
        if (!group.grants.empty() && !group.autostartItems.empty() && group.app->path) {
            owner = &group;
            break;
        }
    }
    ASSERT_NE(owner, nullptr);
    clickRow(owner->id());
    EXPECT_EQ(view->model()->selectedAppID(), owner->id());
    auto* detail = view->appDetail();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(text(detail, "appName"), QString::fromStdString(owner->app->displayName));
    EXPECT_EQ(text(detail, "pathText"), QString::fromStdString(*owner->app->path));
    // A reader meets "Signatur" and "Pfad" before what they name, as they are drawn.
    ASSERT_TRUE(testing::waitFor([&] { return detail->isVisible(); }));
    EXPECT_TRUE(testing::formTitlesReadFirst(detail));
    ASSERT_EQ(grantRows().size(), owner->grants.size());
    // One grant row per grant, in the group's grant order, each titled by
    // RecordWords::serviceTitle.
    for (std::size_t at = 0; at < owner->grants.size(); ++at) {
        EXPECT_EQ(grantRows()[at]->grant(), *owner->grants[at]);
        EXPECT_EQ(text(grantRows()[at], "grantTitle"),
                  QString::fromStdString(ostrakit::RecordWords::serviceTitle(*owner->grants[at])));
    }
    // One autostart button per item, in the group's item order. Each button holds an
    // AutostartItemRow whose badges come from the presentation's badge table for that item's id.
    const auto entries = detail->findChildren<QPushButton*>(QStringLiteral("autostartEntry"));
    ASSERT_EQ(entries.size(), static_cast<qsizetype>(owner->autostartItems.size()));
    EXPECT_EQ(entries[0]->toolTip(), QStringLiteral("In „Autostart“ zeigen"));
    for (qsizetype at = 0; at < entries.size(); ++at) {
        const ostrakit::AutostartItem& item = *owner->autostartItems[static_cast<std::size_t>(at)];
        auto* row = entries[at]->findChild<AutostartItemRow*>();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->label(), QString::fromStdString(item.label));
        EXPECT_EQ(row->badgesRow()->badges(), presentation.badges.badges(item.id()));
    }

    // The link opens the autostart section fresh and focuses the item there, whatever was focused.
    window.setSearchText(MainSection::autostart, QStringLiteral("alt"));
    window.setFocusedRecordID(std::string("irgendwas"));
    QTest::mouseClick(entries[0], Qt::LeftButton);
    EXPECT_EQ(window.section(), MainSection::autostart);
    EXPECT_EQ(window.searchText(MainSection::autostart), QString());
    EXPECT_EQ(window.focusedRecordID(), owner->autostartItems[0]->id());
}

// A screen reader chooses a row through the row's own action: the detail shows it, as after a click.
TEST_F(PermissionsViewTests, AReadersActionOnARowShowsItsDetail) {
    present();
    const auto& presentation = *DemoMacPresentation::shared().presentation;
    ASSERT_GE(presentation.appGroups.size(), 3U);
    const std::string id = presentation.appGroups[2].id();
    const int row = view->model()->rowOf(id);
    ASSERT_GE(row, 0);
    // The list's accessibility interface exposes a table; cellAt(row, 0) is the row's cell, and
    // its toggle action is how a reader chooses it.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view->list());
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->tableInterface(), nullptr);
    QAccessibleInterface* cell = list->tableInterface()->cellAt(row, 0);
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->actionInterface(), nullptr);
    cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // The selection is awaited with waitFor rather than checked at once, so the action may reach
    // the model in a later event-loop turn.
    ASSERT_TRUE(testing::waitFor([&] { return view->model()->selectedAppID() == id; }));
    EXPECT_NE(view->appDetail(), nullptr);
}

TEST_F(PermissionsViewTests, PresenceRowsAndLockReasonsFollowTheApplication) {
    present();
    const auto& presentation = *DemoMacPresentation::shared().presentation;
    // Each application shows "Auf dem Mac" only when it is not present; an Apple component's grants and
    // a removed app's grants carry their reason in place of the reset button.
    int checked = 0;
    // Apps without grants are skipped, since they have no grant rows to check; every other app is
    // opened by a click.
    for (const auto& group : presentation.appGroups) {
        if (group.grants.empty()) {
            continue;
        }
        clickRow(group.id());
        auto* detail = view->appDetail();
        ASSERT_NE(detail, nullptr) << group.id();
        // presenceText gives nullopt for a present app, so in that case the presence label must be
        // absent and text returns "<keins>".
        const auto presence = PermissionAppDetailView::presenceText(group.app->presence);
        EXPECT_EQ(text(detail, "presenceText"), presence ? *presence : QStringLiteral("<keins>"))
            << group.id();
        for (GrantRow* row : grantRows()) {
            const auto availability = environment.policy->availability(row->grant());
            // A reset button exists exactly when the policy reports the grant as available; a
            // read-only reason instead brings a lock line named by that reason's description.
            EXPECT_EQ(row->resetButton() != nullptr, availability.isAvailable()) << row->grant().id();
            auto* lockLine = row->findChild<QWidget*>(QStringLiteral("lockHint"));
            if (availability.readOnlyReason) {
                ASSERT_NE(lockLine, nullptr);
                EXPECT_EQ(lockLine->accessibleName(),
                          QString::fromUtf8(ostrakit::description(*availability.readOnlyReason).data()));
                // The reason stands in the action line, before the settings button and level with it.
                ASSERT_NE(row->settingsButton(), nullptr);
                // The lock line ends at or before the settings button's left edge, and their
                // vertical spans overlap, which places both on one line.
                const QRect lock = lockLine->geometry();
                const QRect settings = row->settingsButton()->geometry();
                EXPECT_TRUE(lockLine->isVisible());
                EXPECT_LE(lock.right(), settings.left()) << row->grant().id();
                EXPECT_LT(lock.top(), settings.bottom()) << row->grant().id();
                EXPECT_GT(lock.bottom(), settings.top()) << row->grant().id();
            }
            // Every grant row has a settings button, whether or not it can be reset.
            EXPECT_NE(row->settingsButton(), nullptr);
            ++checked;
        }
    }
    // Requiring more than 20 checked rows guards against a demo snapshot too small for the loop to
    // prove anything.
    EXPECT_GT(checked, 20);
    // Table of each presence value and its expected label; only present maps to no text.
    const std::vector<std::pair<ostrakit::Presence, std::optional<QString>>> words = {
        {ostrakit::Presence::present, std::nullopt},
        {ostrakit::Presence::missing, QStringLiteral("Nicht mehr vorhanden")},
        {ostrakit::Presence::probablyMissing, QStringLiteral("Vermutlich entfernt")},
        {ostrakit::Presence::unknown, QStringLiteral("Nicht feststellbar")},
    };
    for (const auto& [presence, word] : words) {
        EXPECT_EQ(PermissionAppDetailView::presenceText(presence), word);
    }
}

TEST_F(PermissionsViewTests, TheServiceDetailListsEveryAppOfTheServiceAndLinksItsSettingsPane) {
    present();
    // The grouping is set through the window model; clickRow then finds the service row by its
    // service id.
    window.setPermissionsGrouping(PermissionsGrouping::byService);
    clickRow("kTCCServiceScreenCapture");
    auto* detail = view->serviceDetail();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(text(detail, "serviceName"), QStringLiteral("Bildschirmaufnahme"));
    EXPECT_EQ(text(detail, "serviceID"), QStringLiteral("kTCCServiceScreenCapture"));
    // The service pane's icon is sized to a 48-pixel height.
    EXPECT_EQ(detail->findChild<ServiceIconView*>(QStringLiteral("serviceIcon"))->sizeHint().height(), 48);
    // The service's symbol only pictures its name: a reader meets the name, no image without one.
    const auto [names, images] = testing::metNodes(detail);
    EXPECT_TRUE(images.isEmpty()) << images.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Bildschirmaufnahme")));
    EXPECT_TRUE(testing::nothingUnnamedToRead(detail));
    // all is the grant count of the shown service group; the pane has one row per grant, each
    // titled by its client's display name.
    const std::size_t all = detail->group().grants.size();
    EXPECT_EQ(grantRows().size(), all);
    for (GrantRow* row : grantRows()) {
        EXPECT_EQ(text(row, "grantTitle"), QString::fromStdString(row->grant().client.displayName));
    }
    // The spy records openURLRequested; the settings button must emit it exactly once, with the
    // screen-capture privacy pane URL.
    QSignalSpy opened(view.get(), &PermissionsView::openURLRequested);
    QTest::mouseClick(detail->findChild<QPushButton*>(QStringLiteral("serviceSettingsButton")),
                      Qt::LeftButton);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(
        opened.first().first().toString(),
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"));

    // Searching the list for one application leaves the service's pane whole.
    window.setSearchText(MainSection::permissions,
                         QString::fromStdString(grantRows()[0]->grant().client.displayName));
    ASSERT_NE(view->serviceDetail(), nullptr);
    EXPECT_EQ(grantRows().size(), all);

    // Automation grants name their target.
    window.setSearchText(MainSection::permissions, {});
    // Still grouped by service; the automation group that presentAutomation added is opened by its
    // service id, and each of its rows is titled as client plus "(Ziel: target)".
    presentAutomation();
    clickRow("kTCCServiceAppleEvents");
    ASSERT_FALSE(grantRows().empty());
    for (GrantRow* row : grantRows()) {
        ASSERT_TRUE(row->grant().target.has_value());
        EXPECT_EQ(text(row, "grantTitle"), QString::fromStdString(row->grant().client.displayName +
                                                                  " (Ziel: " + *row->grant().target + ")"));
    }
}

TEST_F(PermissionsViewTests, AResetIsConfirmedRunsWithItsSpinnerAndEndsInTheBanner) {
    present();
    // Focusing a grant's record id selects its client's app group, the one whose id is groupKey of
    // the client.
    const auto grant = resettable("kTCCServiceAccessibility");
    window.setFocusedRecordID(grant.id());
    EXPECT_EQ(view->model()->selectedAppID(), ostrakit::groupKey(grant.client));
    GrantRow* row = grantRow(grant);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->resetButton(), nullptr);
    EXPECT_FALSE(row->progress()->isVisible());
    auto* form = view->appDetail()->form();

    // Return cancels; nothing is reset.
    QTest::mouseClick(row->resetButton(), Qt::LeftButton);
    ASSERT_NE(form->confirmationSheet(), nullptr);
    EXPECT_EQ(form->pendingReset(), grant);
    QDialog* sheet = form->confirmationSheet();
    EXPECT_EQ(text(sheet, "confirmationTitle"),
              QString::fromStdString(ostrakit::RecordWords::serviceName(grant.service) +
                                     "-Berechtigung von " + grant.client.displayName + " zurücksetzen?"));
    EXPECT_EQ(text(sheet, "confirmationMessage"),
              QStringLiteral("Die App fragt beim nächsten Zugriff erneut nach."));
    EXPECT_EQ(text(sheet, "confirmationNote"), QStringLiteral("<keins>"));
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(form->confirmationSheet(), nullptr);
    EXPECT_EQ(form->pendingReset(), std::nullopt);
    // Space on the reset button reopens the sheet, and Escape is checked as the second way to
    // cancel.
    QTest::keyClick(row->resetButton(), Qt::Key_Space);
    ASSERT_NE(form->confirmationSheet(), nullptr);
    QTest::keyClick(form->confirmationSheet(), Qt::Key_Escape);
    EXPECT_EQ(form->confirmationSheet(), nullptr);
    // Processing events lets any queued reset run before the count is checked, so a reset count of
    // zero proves that nothing was started.
    QApplication::processEvents();
    EXPECT_EQ(coordinator->resets, 0);

    // Confirmed: the sheet is gone before the reset runs; while it runs, every reset button is disabled
    // and only this row spins.
    coordinator->gated = true;
    QTest::mouseClick(row->resetButton(), Qt::LeftButton);
    QTest::mouseClick(form->confirmationSheet()->findChild<QPushButton*>(QStringLiteral("confirmButton")),
                      Qt::LeftButton);
    EXPECT_EQ(form->confirmationSheet(), nullptr);
    // The runner names the grant as running right after the confirm click, before the coordinator
    // has even counted the reset.
    EXPECT_EQ(runner.runningRecordID(), grant.id());
    ASSERT_TRUE(testing::waitFor([&] { return coordinator->resets == 1; }));
    {
        // lastGrant is read under the coordinator's mutex, since the reset writes it while
        // running.
        std::lock_guard guard(coordinator->mutex);
        EXPECT_EQ(coordinator->lastGrant, grant);
    }
    for (GrantRow* other : grantRows()) {
        if (other->resetButton() != nullptr) {
            EXPECT_FALSE(other->resetButton()->isEnabled());
        }
        EXPECT_EQ(other->progress()->isVisible(), other == row);
    }
    EXPECT_EQ(row->progress()->accessibleName(), QStringLiteral("Aktion läuft"));
    // While the reset runs, no result banner is shown yet.
    EXPECT_EQ(view->resultBanner(), nullptr);

    // The runner is done before the scan's presentation has come: the grant still shows as resetting
    // and the outcome waits, so the reset grant is never offered again.
    coordinator->proceed.fire();
    ASSERT_TRUE(testing::waitFor([&] { return !runner.runningRecordID().has_value(); }));
    EXPECT_TRUE(row->progress()->isVisible());
    EXPECT_FALSE(row->resetButton()->isEnabled());
    EXPECT_EQ(view->resultBanner(), nullptr);

    // The confirming presentation: the grant is gone, the outcome shows.
    presentWithout(grant);
    EXPECT_EQ(grantRow(grant), nullptr);
    ASSERT_NE(view->resultBanner(), nullptr);
    // The banner's result is the done outcome for this grant, built by permissionReset.
    EXPECT_EQ(view->resultBanner()->result(),
              ostrakit::ActionOutcomePresentation::permissionReset(grant, ostrakit::ActionOutcome::done()));
    for (GrantRow* other : grantRows()) {
        if (other->resetButton() != nullptr) {
            EXPECT_TRUE(other->resetButton()->isEnabled());
        }
        EXPECT_FALSE(other->progress()->isVisible());
    }

    // Closing the banner clears the runner's result.
    QTest::mouseClick(view->resultBanner()->closeButton(), Qt::LeftButton);
    EXPECT_EQ(view->resultBanner(), nullptr);
    // Closing the banner also clears the runner's last result, not just the widget.
    EXPECT_EQ(runner.lastResult(), std::nullopt);
}

TEST_F(PermissionsViewTests, AFailedResetShowsItsOutcomeAtOnceAndAHeldOneEndsAfterItsLimit) {
    present();
    const auto grant = resettable("kTCCServiceAccessibility");
    window.setFocusedRecordID(grant.id());
    auto* form = view->appDetail()->form();
    // No scan confirms a failure: nothing is held.
    coordinator->outcome = ostrakit::ActionOutcome::failed("tccutil ist gescheitert");
    // requestReset opens the sheet directly, without a click on the reset button.
    form->requestReset(grant);
    QTest::mouseClick(form->confirmationSheet()->buttonRow()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::waitFor([&] { return view->resultBanner() != nullptr; }));
    EXPECT_EQ(view->resultBanner()->result()->text, "tccutil ist gescheitert");
    EXPECT_TRUE(grantRow(grant)->resetButton()->isEnabled());
    EXPECT_FALSE(grantRow(grant)->progress()->isVisible());

    // A done reset whose presentation never comes is held only for a while.
    view->model()->setSettleLimit(300);
    coordinator->outcome = ostrakit::ActionOutcome::done();
    form->requestReset(grant);
    QTest::mouseClick(form->confirmationSheet()->buttonRow()->confirmButton(), Qt::LeftButton);
    // resets reaching 2 counts the failed run and this one, so this run has finished.
    ASSERT_TRUE(
        testing::waitFor([&] { return !runner.runningRecordID().has_value() && coordinator->resets == 2; }));
    // The done outcome is held: the model is not settled and no banner shows until the limit has
    // passed.
    EXPECT_FALSE(view->model()->isSettled());
    EXPECT_EQ(view->resultBanner(), nullptr);
    ASSERT_TRUE(testing::waitFor([&] { return view->resultBanner() != nullptr; }));
    EXPECT_TRUE(grantRow(grant)->resetButton()->isEnabled());
}

TEST_F(PermissionsViewTests, AnAutomationResetWarnsThatAllOfTheAppsAutomationGoes) {
    // No present() call: presentAutomation supplies the only snapshot, and focusing the grant
    // opens its app.
    const auto grant = presentAutomation();
    window.setFocusedRecordID(grant.id());
    GrantRow* row = grantRow(grant);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row->resetButton(), Qt::LeftButton);
    QDialog* sheet = view->appDetail()->form()->confirmationSheet();
    ASSERT_NE(sheet, nullptr);
    // An automation reset adds a note that all of the app's automation grants are reset.
    EXPECT_EQ(text(sheet, "confirmationNote"),
              QStringLiteral("Setzt alle Automation-Freigaben dieser App zurück."));
    // The confirm button is no default button: Return does not reach it.
    EXPECT_FALSE(sheet->findChild<QPushButton*>(QStringLiteral("confirmButton"))->isDefault());
    // Focus starts on the cancel button, and the sheet is rejected at the end so the test does not
    // finish with it open.
    EXPECT_EQ(sheet->focusWidget(), sheet->findChild<QPushButton*>(QStringLiteral("cancelButton")));
    sheet->reject();
}

TEST_F(PermissionsViewTests, ANewSnapshotKeepsAnOpenConfirmation) {
    present();
    const auto grant = resettable("kTCCServiceAccessibility");
    window.setFocusedRecordID(grant.id());
    QTest::mouseClick(grantRow(grant)->resetButton(), Qt::LeftButton);
    auto* form = view->appDetail()->form();
    QDialog* sheet = form->confirmationSheet();
    ASSERT_NE(sheet, nullptr);
    // A fresh but equal snapshot arrives while the sheet is open; the same sheet object and the
    // pending grant must survive it.
    appModel.setPresentation(
        std::make_shared<ostrakit::PresentationSnapshot>(*DemoMacPresentation::shared().presentation));
    EXPECT_EQ(form->confirmationSheet(), sheet);
    EXPECT_EQ(form->pendingReset(), grant);
    // Confirming after the new snapshot still starts the reset.
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("confirmButton")), Qt::LeftButton);
    ASSERT_TRUE(testing::waitFor([&] { return coordinator->resets == 1; }));
}

TEST_F(PermissionsViewTests, AnAppWithoutGrantsLeftShowsItsAutostartItemsAndNoSnapshotShowsNothing) {
    auto presentation =
        std::make_shared<ostrakit::PresentationSnapshot>(*DemoMacPresentation::shared().presentation);
    ostrakit::AppGroup* owner = nullptr;
    for (auto& group : presentation->appGroups) {
        // Takes the first group with both grants and autostart items in an editable copy of the
        // demo snapshot.
        if (!group.grants.empty() && !group.autostartItems.empty()) {
            owner = &group;
            break;
        }
    }
    ASSERT_NE(owner, nullptr);
    const std::string id = owner->id();
    appModel.setPresentation(presentation);
    clickRow(id);
    // The last grant was reset: the row leaves the list, the pane stays with the autostart section.
    owner->grants.clear();
    // The emptied group reaches the model through a new copy of the snapshot.
    appModel.setPresentation(std::make_shared<ostrakit::PresentationSnapshot>(*presentation));
    // The app's row leaves the list, since rowOf gives -1, yet its pane stays open with no grant
    // rows.
    EXPECT_EQ(view->model()->rowOf(id), -1);
    auto* detail = view->appDetail();
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(grantRows().empty());
    auto* none = detail->findChild<QLabel*>(QStringLiteral("noGrantsLabel"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->text(), QStringLiteral("Keine Berechtigungen"));
    EXPECT_NE(detail->findChild<QWidget*>(QStringLiteral("autostartSection")), nullptr);

    // With no snapshot, the detail goes away and the empty state returns, but the selected app id
    // is kept for when a snapshot comes back.
    appModel.setPresentation(nullptr);
    EXPECT_EQ(view->appDetail(), nullptr);
    EXPECT_TRUE(view->noSelection()->isVisible());
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("Noch keine Daten"));
    EXPECT_EQ(view->model()->selectedAppID(), id);

    // The form itself shows nothing while there is no snapshot.
    GrantsDetailForm form(environment, QStringLiteral("Apps"), GrantSubject::app);
    // QPointer turns null once the header widget is deleted, which shows that setContent disposes
    // of the header it was handed.
    QPointer<QWidget> header = new QLabel(QStringLiteral("Kopf"));
    form.setContent(header, {*DemoMacPresentation::shared().presentation->serviceGroups[0].grants[0]}, {});
    EXPECT_TRUE(form.rows().empty());
    EXPECT_TRUE(header.isNull());
    // With no snapshot, a reset request opens no sheet.
    form.requestReset(*DemoMacPresentation::shared().presentation->serviceGroups[0].grants[0]);
    EXPECT_EQ(form.confirmationSheet(), nullptr);
}

TEST_F(PermissionsViewTests, OnlyRowsInViewGetTheirWidgetsAndScrollingOrANewScanGivesThemAgain) {
    // At 260 pixels high, only some of the more than eight rows fit, so on-demand row widgets can
    // be told apart from all rows.
    view->resize(1000, 260);
    present();
    const int rows = view->listModel()->rowCount();
    const auto widgetAt = [&](int row) { return view->list()->indexWidget(view->listModel()->index(row)); };
    // Counts the rows that currently have an index widget.
    const auto made = [&] {
        int count = 0;
        for (int at = 0; at < rows; ++at) {
            count += widgetAt(at) != nullptr;
        }
        return count;
    };
    ASSERT_GT(rows, 8);
    // The list was just shown: its rows get their widgets in the turns that follow, not all at once.
    EXPECT_EQ(made(), 0);
    ASSERT_TRUE(testing::waitFor([&] { return !view->isFillingRows(); }));
    EXPECT_GT(made(), 0);
    EXPECT_LT(made(), rows);
    EXPECT_NE(widgetAt(0), nullptr);
    // The last row gets its widget only once scrolling brings it into view.
    EXPECT_EQ(widgetAt(rows - 1), nullptr);
    view->list()->scrollToBottom();
    EXPECT_NE(widgetAt(rows - 1), nullptr);

    // The selected row, drawn by its widget in the selection's colours, keeps them in a new scan's list.
    clickRow(view->model()->rows()[static_cast<std::size_t>(rows - 1)].id);
    appModel.setPresentation(
        std::make_shared<ostrakit::PresentationSnapshot>(*DemoMacPresentation::shared().presentation));
    ASSERT_EQ(view->listModel()->rowCount(), rows);
    auto* selected = widgetAt(rows - 1);
    ASSERT_NE(selected, nullptr);
    // The selected row's title is painted in the HighlightedText colour, and the rows that get
    // widgets are still fewer than all rows.
    EXPECT_EQ(selected->findChild<ElidingLabel*>(QStringLiteral("groupTitle"))
                  ->palette()
                  .color(QPalette::WindowText),
              view->palette().color(QPalette::HighlightedText));
    EXPECT_LT(made(), rows);
}

TEST_F(PermissionsViewTests, RowsCarryTheirBadgesAndHints) {
    present();
    const auto& presentation = *DemoMacPresentation::shared().presentation;
    // Each list row's badge row shows the badges the model gives that row.
    for (std::size_t at = 0; at < view->model()->rows().size(); ++at) {
        auto* badges = view->rowWidget(static_cast<int>(at))->findChild<RecordBadgesRow*>();
        ASSERT_NE(badges, nullptr);
        EXPECT_EQ(badges->badges(), view->model()->rows()[at].badges);
    }
    int hinted = 0;
    for (const auto& group : presentation.appGroups) {
        if (group.grants.empty()) {
            continue;
        }
        clickRow(group.id());
        for (GrantRow* row : grantRows()) {
            const std::string id = row->grant().id();
            // Expected hint lines come from RecordHints::lines over the grant's findings and
            // optional cleanup hint; a row with no reset button has one more HintLabel, its lock
            // line.
            const auto* hint = presentation.cleanupHint(id);
            const auto lines = row->findChildren<HintLabel*>();
            const auto expected =
                RecordHints::lines(presentation.findings(id), hint ? std::optional(*hint) : std::nullopt);
            // Besides the hint lines, a refused reset shows its lock line.
            ASSERT_EQ(lines.size(), static_cast<qsizetype>(expected.size()) + (row->resetButton() ? 0 : 1))
                << id;
            for (std::size_t line = 0; line < expected.size(); ++line) {
                EXPECT_EQ(lines[static_cast<qsizetype>(line)]->text(), expected[line].text);
            }
            EXPECT_EQ(row->findChild<RecordBadgesRow*>()->badges(), presentation.badges.badges(id));
            // Counts grant rows with at least one hint line; more than zero shows the demo data
            // really exercises the hints.
            hinted += expected.empty() ? 0 : 1;
        }
    }
    EXPECT_GT(hinted, 0);
}

TEST_F(PermissionsViewTests, HelperMaintenanceDisablesEveryResetUntilItEnds) {
    present();
    const auto grant = resettable("kTCCServiceAccessibility");
    window.setFocusedRecordID(grant.id());
    GrantRow* row = grantRow(grant);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->resetButton()->isEnabled());
    // Taking the helper-maintenance activity disables the reset at once, without showing a
    // spinner, and releasing it enables the reset again. Both are checked right after the call,
    // with no waiting.
    ASSERT_TRUE(lock->tryAcquire(ostrakit::HelperActivityLock::Activity::helperMaintenance));
    EXPECT_FALSE(row->resetButton()->isEnabled());
    EXPECT_FALSE(row->progress()->isVisible());
    lock->release(ostrakit::HelperActivityLock::Activity::helperMaintenance);
    EXPECT_TRUE(row->resetButton()->isEnabled());
}

}  // namespace
}  // namespace velmora::app
