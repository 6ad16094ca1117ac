/*
 * Tests the autostart screen model and the detail content against the shared demo presentation.
 * The fixture wires each model to a real AppModel, a MainWindowModel and an ActionRunnerRig, and
 * attaches a QAbstractItemModelTester that stops the test on any list inconsistency. Tests drive
 * the model by setting presentations on the app model and search text, filters or focused records
 * on the window. Action tests run through the rig's coordinator, which can be gated and given
 * outcomes, and check the hold that keeps an action running until a presentation or the settle
 * limit ends it. Detail tests call AutostartDetailContent's static functions on hand-built items.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include "../DemoMacPresentation.hpp"
#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "ActionRunnerRig.hpp"
#include "AutostartPresentations.hpp"
#include "Ostrakit/Presentation/AutostartStatus.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Platform/SystemRoot.hpp"
#include "Velmora/Screens/AutostartDetailContent.hpp"
#include "Velmora/Screens/AutostartScreenModel.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"

namespace velmora::app {
namespace {

using ostrakit::ActionAvailability;
using ostrakit::ActionAvailabilityReason;
using ostrakit::AutostartDomain;
using ostrakit::AutostartItem;
using ostrakit::AutostartKind;
using Row = AutostartDetailContent::Row;

// Ids of two user LaunchAgents in the demo presentation; the selected item for the first is
// checked to carry the label de.datenfalke.sync.
const std::string datenfalke = "launchAgent|user|de.datenfalke.sync";
const std::string zeitwaage = "launchAgent|user|de.zeitwaage.agent";

// A user LaunchAgent with only kind, domain and label set; every other field keeps its default,
// which the detail test reads as an unknown program and the policy test as a disabled item.
AutostartItem bareAgent() {
    AutostartItem item;
    item.kind = AutostartKind::launchAgent;
    item.domain = AutostartDomain::user;
    item.label = "de.beispiel.agent";
    return item;
}

class AutostartScreenModelTests : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::application();
        const auto& demo = testing::DemoMacPresentation::shared();
        // The policy judges items against the demo's own root, the same Mac the shared
        // presentation describes.
        policy = std::make_shared<ostrakit::ActionPolicy>(std::make_shared<platform::SystemRoot>(demo.root));
    }

    // Each call makes a new model and replaces the tester, which then checks that model's list for
    // the rest of the test; the Environment passes the rig's runner and lock and the fixture's
    // policy.
    std::unique_ptr<AutostartScreenModel> makeModel() {
        auto model = std::make_unique<AutostartScreenModel>(
            &appModel, &window, AutostartScreenModel::Environment{&rig.runner, policy, {}, rig.lock});
        tester = std::make_unique<QAbstractItemModelTester>(model->list(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        return model;
    }

    // Top-level rows are the sections, and their display text is the section title.
    QStringList sectionTitles(AutostartScreenModel& model) {
        QStringList titles;
        auto* list = model.list();
        for (int row = 0; row < list->rowCount(); ++row) {
            titles << list->index(row, 0).data().toString();
        }
        return titles;
    }

    // Walks each section's children in order, so the result is every shown item label in list
    // order, flattened across sections.
    QStringList labels(AutostartScreenModel& model) {
        QStringList result;
        auto* list = model.list();
        for (int s = 0; s < list->rowCount(); ++s) {
            const auto section = list->index(s, 0);
            for (int row = 0; row < list->rowCount(section); ++row) {
                result << list->index(row, 0, section).data().toString();
            }
        }
        return result;
    }

    // The model reads presentations from appModel and search, filters and focus from window; tests
    // change these to drive it.
    AppModel appModel;
    MainWindowModel window;
    // Supplies the runner and lock, and a coordinator whose gate, outcome and call log the action
    // tests control.
    testing::ActionRunnerRig rig;
    std::shared_ptr<ostrakit::ActionPolicy> policy;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// Before any presentation the list is empty; after one, sections and items follow the snapshot's
// own order, and only items, never section rows, are selectable.
TEST_F(AutostartScreenModelTests, ItemsAreGroupedByKindInTheSnapshotsOrder) {
    auto model = makeModel();
    EXPECT_EQ(model->list()->rowCount(), 0);
    appModel.setPresentation(testing::DemoMacPresentation::shared().presentation);

    EXPECT_EQ(sectionTitles(*model),
              (QStringList{"Anmeldeobjekte", "LaunchAgents", "LaunchDaemons", "Hintergrundobjekte"}));
    const auto& sections = appModel.presentation()->autostartSections;
    auto* list = model->list();
    for (int s = 0; s < list->rowCount(); ++s) {
        const auto section = list->index(s, 0);
        // Relies on list section s matching snapshot section s; the ASSERT stops the test before
        // items[row] could be read past the end.
        ASSERT_EQ(list->rowCount(section), static_cast<int>(sections[s].items.size()));
        for (int row = 0; row < list->rowCount(section); ++row) {
            const auto index = list->index(row, 0, section);
            EXPECT_EQ(index.data(AutostartListModel::recordIDRole).toString().toStdString(),
                      sections[s].items[row]->id());
            EXPECT_TRUE(index.flags() & Qt::ItemIsSelectable);
        }
        EXPECT_FALSE(section.flags() & Qt::ItemIsSelectable);
    }
    // An item with an owner app shows the owner's name as its second line, and its accessible text
    // joins label, owner and state.
    const auto owned = list->indexOf("loginItem|user|de.tastenbaer.helper");
    EXPECT_EQ(owned.data(AutostartListModel::secondLineRole).toString(), QStringLiteral("Tastenbär"));
    EXPECT_EQ(owned.data(Qt::AccessibleTextRole).toString(), QStringLiteral("de.tastenbaer.helper, Tastenbär, aktiv"));
    // For datenfalke the second line is the program path instead.
    EXPECT_EQ(list->indexOf(datenfalke).data(AutostartListModel::secondLineRole).toString(),
              QStringLiteral("/opt/homebrew/bin/datenfalke"));
}

TEST_F(AutostartScreenModelTests, SearchAndFilterNarrowTheListAndDropEmptySections) {
    auto model = makeModel();
    appModel.setPresentation(testing::DemoMacPresentation::shared().presentation);
    const auto everything = labels(*model);

    struct Case {
        QString search;
        ListFilter filter;
        QStringList sections;
        std::function<void(const QStringList&)> check;
    };
    // A search of blanks only shows everything; the owner's name finds items through their owner;
    // the denied filter leaves Anmeldeobjekte out; a search with no match leaves no section at
    // all.
    const std::vector<Case> cases = {
        {"   ", {}, {"Anmeldeobjekte", "LaunchAgents", "LaunchDaemons", "Hintergrundobjekte"},
         [&](const QStringList& shown) { EXPECT_EQ(shown, everything); }},
        // The owner's name finds items whose labels do not contain it.
        {"Tastenbär", {}, {"Anmeldeobjekte", "LaunchAgents"},
         [](const QStringList& shown) {
             EXPECT_EQ(shown, (QStringList{"de.tastenbaer.helper", "de.tastenbaer.launcher"}));
         }},
        {{}, {ostrakit::GrantStateFilter::denied, ostrakit::ScopeFilter::all, false},
         {"LaunchAgents", "LaunchDaemons", "Hintergrundobjekte"},
         [](const QStringList& shown) { EXPECT_TRUE(shown.contains("de.zeitwaage.agent")); }},
        {"gibt es nicht", {}, {}, [](const QStringList& shown) { EXPECT_TRUE(shown.isEmpty()); }},
    };
    // All cases run in turn on one model, and each sets both search and filter, so nothing from
    // the previous case carries over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        window.setSearchText(MainSection::autostart, c.search);
        window.setFilter(MainSection::autostart, c.filter);
        EXPECT_EQ(sectionTitles(*model), c.sections);
        c.check(labels(*model));
    }
}

// Selection is kept by record id, not by list row, so it outlives a search that hides the item and
// a presentation that drops it.
TEST_F(AutostartScreenModelTests, TheDetailIsLookedUpInTheWholeSnapshotAndComesBackWithItsItem) {
    auto model = makeModel();
    appModel.setPresentation(testing::DemoMacPresentation::shared().presentation);
    EXPECT_EQ(model->selectedItem(), nullptr);

    model->select(datenfalke);
    ASSERT_NE(model->selectedItem(), nullptr);
    // This search hides datenfalke from the list, yet selectedItem still finds it because the
    // lookup covers the whole snapshot.
    window.setSearchText(MainSection::autostart, QStringLiteral("zeitwaage"));
    ASSERT_NE(model->selectedItem(), nullptr);
    EXPECT_EQ(model->selectedItem()->label, "de.datenfalke.sync");

    appModel.setPresentation(testing::demoWithout({datenfalke}));
    EXPECT_EQ(model->selectedItem(), nullptr);
    // The item is gone, but the id stays selected, so the detail returns as soon as a presentation
    // has the item again.
    EXPECT_EQ(model->selection(), datenfalke);
    appModel.setPresentation(testing::DemoMacPresentation::shared().presentation);
    ASSERT_NE(model->selectedItem(), nullptr);
}

TEST_F(AutostartScreenModelTests, AFocusedRecordSelectsItsItemAndAskedToBeCentred) {
    appModel.setPresentation(testing::DemoMacPresentation::shared().presentation);
    // The focus is set before the model exists, so the model must take it up when it is built.
    window.setFocusedRecordID(zeitwaage);
    auto model = makeModel();
    EXPECT_EQ(model->selection(), zeitwaage);

    // Only focus changes after construction are spied on; each must select the item and emit one
    // scroll request carrying its id.
    QSignalSpy scrolls(model.get(), &AutostartScreenModel::scrollRequested);
    window.setFocusedRecordID(datenfalke);
    EXPECT_EQ(model->selection(), datenfalke);
    ASSERT_EQ(scrolls.count(), 1);
    EXPECT_EQ(scrolls.at(0).at(0).toString().toStdString(), datenfalke);

    // Clearing the focus keeps the last selection and asks for no scroll.
    window.setFocusedRecordID(std::nullopt);
    EXPECT_EQ(model->selection(), datenfalke);
    EXPECT_EQ(scrolls.count(), 1);
}

TEST_F(AutostartScreenModelTests, AConfirmedActionRunsAfterwardsThroughTheRunnerInTheAutostartContext) {
    auto model = makeModel();
    int refreshes = 0;
    // Whenever the rig calls back, the model refreshes its actions; the count proves the refresh
    // happened at least once.
    rig.observe([&] {
        ++refreshes;
        model->refreshActions();
    });
    appModel.setPresentation(testing::DemoMacPresentation::shared().presentation);
    model->select(datenfalke);
    // With the gate closed the coordinator waits for proceed, so the running state can be checked
    // while the action is under way.
    rig.coordinator->gated = true;
    EXPECT_TRUE(model->canStartAction());

    const auto actions = model->actionsFor(*model->selectedItem());
    ASSERT_TRUE(actions.isAvailable);
    model->perform(*actions.toggle);
    // Started from the queue, not inside the call.
    EXPECT_EQ(model->runningRecordID(), std::nullopt);
    ASSERT_TRUE(testing::waitFor([&] { return model->runningRecordID() == std::optional<std::string>(datenfalke); }));
    EXPECT_FALSE(model->canStartAction());

    // Opening the gate lets the coordinator finish; its log must show exactly one disable call for
    // the item.
    rig.coordinator->proceed.fire();
    ASSERT_TRUE(testing::waitFor([&] { return !rig.runner.runningRecordID(); }));
    EXPECT_EQ(rig.coordinator->calls(), std::vector<std::string>{"disable " + datenfalke});
    // Done, but the presentation still shows the item enabled: it stays running and nothing may start.
    EXPECT_FALSE(model->isSettled());
    EXPECT_EQ(model->runningRecordID(), std::optional<std::string>(datenfalke));
    EXPECT_FALSE(model->canStartAction());
    EXPECT_FALSE(model->result().has_value());
    // A presentation of another change leaves the hold; the one with the item disabled ends it.
    appModel.setPresentation(testing::demoWithout({zeitwaage}));
    EXPECT_FALSE(model->isSettled());
    appModel.setPresentation(testing::demoWithChanged(datenfalke, [](auto& item) { item.isEnabled = false; }));
    EXPECT_TRUE(model->isSettled());
    ASSERT_TRUE(model->result().has_value());
    EXPECT_EQ(model->result()->text, "„de.datenfalke.sync“ wurde deaktiviert.");
    EXPECT_EQ(model->runningRecordID(), std::nullopt);
    EXPECT_TRUE(model->canStartAction());
    EXPECT_GT(refreshes, 0);

    model->dismissResult();
    EXPECT_FALSE(model->result().has_value());
}

TEST_F(AutostartScreenModelTests, AHoldEndsAfterItsLimitAndAFailureIsNotHeld) {
    auto model = makeModel();
    rig.observe([&] { model->refreshActions(); });
    appModel.setPresentation(testing::DemoMacPresentation::shared().presentation);
    // A 50 ms limit lets the hold run out quickly: no presentation here ever drops the item, so
    // only the limit can settle the removal.
    model->setSettleLimit(50);
    model->select(datenfalke);
    // The coordinator is not gated here, so the removal runs straight through; the wait checks for
    // one call and an idle runner.
    model->perform(*model->actionsFor(*model->selectedItem()).removal);
    ASSERT_TRUE(testing::waitFor([&] { return rig.coordinator->calls().size() == 1U && !rig.runner.runningRecordID(); }));
    EXPECT_FALSE(model->isSettled());
    ASSERT_TRUE(testing::waitFor([&] { return model->isSettled(); }));
    ASSERT_TRUE(model->result().has_value());

    // A failed action has nothing to wait for: its outcome shows at once.
    rig.coordinator->outcome = ostrakit::ActionOutcome::failed("kaputt");
    // No presentation without the item was set, so it is still selected and its toggle is still
    // offered.
    model->perform(*model->actionsFor(*model->selectedItem()).toggle);
    ASSERT_TRUE(testing::waitFor([&] { return rig.coordinator->calls().size() == 2U && !rig.runner.runningRecordID(); }));
    EXPECT_TRUE(model->isSettled());
    ASSERT_TRUE(model->result().has_value());
    EXPECT_EQ(model->result()->text, "kaputt");
}

// detailRows lists only the facts an item has. The presence row appears only when the program is
// missing or when its presence is not known. The owner's bundle id and empty session types are
// left out.
TEST(AutostartDetailContentTests, TheDetailsShowOnlyTheFactsThatAreKnown) {
    auto bare = bareAgent();

    auto full = bareAgent();
    full.owner = ostrakit::AppIdentity{"de.beispiel.app", "/Applications/Beispiel.app", "Beispiel",
                                       ostrakit::SigningInfo::unknown, ostrakit::Presence::present};
    full.program = "/Applications/Beispiel.app/Contents/MacOS/agent";
    full.programPresence = ostrakit::Presence::missing;
    full.programSigning = ostrakit::SigningInfo::unknown;
    full.plistPath = "~/Library/LaunchAgents/de.beispiel.agent.plist";
    full.sessionTypes = std::vector<std::string>{"Aqua", "Background"};

    // Starts from full, so owner name, program, signing and plist stay; only presence, the owner's
    // bundle id and session types change.
    auto present = full;
    present.programPresence = ostrakit::Presence::present;
    present.owner->bundleID.reset();
    present.sessionTypes = std::vector<std::string>{};

    auto unknown = bareAgent();
    // A program path with programPresence left at its default gives the "Nicht feststellbar"
    // presence row.
    unknown.program = "/opt/agent";

    struct Case {
        const char* name;
        AutostartItem item;
        std::vector<std::pair<QString, QString>> rows;
    };
    const std::vector<Case> cases = {
        {"bare", bare, {{"Programm", "Unbekannt"}}},
        {"full",
         full,
         {{"Besitzer-App", "Beispiel (de.beispiel.app)"},
          {"Programm", "/Applications/Beispiel.app/Contents/MacOS/agent"},
          {"Programm auf dem Mac", "Nicht mehr vorhanden"},
          {"Signatur des Programms", "Unbekannt"},
          {"Plist", "~/Library/LaunchAgents/de.beispiel.agent.plist"},
          {"Session-Typen", "Aqua, Background"}}},
        {"present",
         present,
         {{"Besitzer-App", "Beispiel"},
          {"Programm", "/Applications/Beispiel.app/Contents/MacOS/agent"},
          {"Signatur des Programms", "Unbekannt"},
          {"Plist", "~/Library/LaunchAgents/de.beispiel.agent.plist"}}},
        {"unknown presence", unknown, {{"Programm", "/opt/agent"}, {"Programm auf dem Mac", "Nicht feststellbar"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<QString, QString>> shown;
        // Rows are compared as ordered title and value pairs, so an extra, missing or reordered
        // row fails the case.
        for (const auto& row : AutostartDetailContent::detailRows(c.item)) {
            shown.emplace_back(row.title, row.value);
        }
        EXPECT_EQ(shown, c.rows);
    }
}

// The header joins the kind's name and the domain's name with a middle dot; the login and
// background cases reuse one item that keeps the user domain from bareAgent.
TEST(AutostartDetailContentTests, HeaderLinesJoinKindAndDomain) {
    auto daemon = bareAgent();
    daemon.kind = AutostartKind::launchDaemon;
    daemon.domain = AutostartDomain::system;
    EXPECT_EQ(AutostartDetailContent::headerLine(daemon), QStringLiteral("LaunchDaemon · System"));
    auto login = bareAgent();
    login.kind = AutostartKind::loginItem;
    EXPECT_EQ(AutostartDetailContent::headerLine(login), QStringLiteral("Anmeldeobjekt · Benutzer"));
    login.kind = AutostartKind::backgroundTask;
    EXPECT_EQ(AutostartDetailContent::headerLine(login), QStringLiteral("Hintergrundobjekt · Benutzer"));
}

TEST(AutostartDetailContentTests, ThePolicyDecidesBetweenButtonsAndAReason) {
    auto enabled = bareAgent();
    enabled.isEnabled = true;
    auto disabled = bareAgent();

    // When the policy allows actions, an enabled item offers to disable and asks for confirmation
    // with an explanation; a disabled one offers to enable with no confirmation message.
    auto on = AutostartDetailContent::actions(enabled, ActionAvailability::available());
    EXPECT_TRUE(on.isAvailable);
    EXPECT_EQ(on.toggleTitle, QStringLiteral("Deaktivieren"));
    EXPECT_EQ(on.toggle, AutostartAction::setEnabled(enabled, false));
    EXPECT_EQ(on.removal, AutostartAction::remove(enabled));
    EXPECT_EQ(on.toggle->confirmation().message,
              "Der Eintrag startet nicht mehr automatisch und wird beendet, falls er läuft.");

    auto off = AutostartDetailContent::actions(disabled, ActionAvailability::available());
    EXPECT_EQ(off.toggleTitle, QStringLiteral("Aktivieren"));
    EXPECT_EQ(off.toggle, AutostartAction::setEnabled(disabled, true));
    EXPECT_EQ(off.toggle->confirmation().message, std::nullopt);

    struct Case {
        ActionAvailabilityReason reason;
        QString text;
        std::optional<std::string> url;
    };
    // Each read-only reason gives its own explanation; only the System Settings case also carries
    // the login items settings link.
    const std::vector<Case> cases = {
        {ActionAvailabilityReason::managedBySystemSettings,
         "Wird in den Systemeinstellungen unter „Anmeldeobjekte“ verwaltet", ostrakit::loginItemsURL()},
        {ActionAvailabilityReason::noPlist, "Keine launchd-Plist bekannt", std::nullopt},
        {ActionAvailabilityReason::appleComponent, "Apple-Komponenten sind schreibgeschützt", std::nullopt},
        {ActionAvailabilityReason::nonAquaSession, "Läuft nicht in der Benutzersitzung – Änderung hier nicht möglich",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Every case uses the enabled item, so the missing toggle and removal come from the reason
        // alone, not from the item's state.
        const auto readOnly = AutostartDetailContent::actions(enabled, ActionAvailability::readOnly(c.reason));
        EXPECT_FALSE(readOnly.isAvailable);
        EXPECT_FALSE(readOnly.toggle.has_value());
        EXPECT_FALSE(readOnly.removal.has_value());
        EXPECT_EQ(readOnly.reason, c.text);
        EXPECT_EQ(readOnly.settingsURL, c.url);
    }
}

}  // namespace
}  // namespace velmora::app
