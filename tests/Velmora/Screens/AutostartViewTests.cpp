/*
 * Drives an AutostartView widget end to end under a Qt application and checks what it draws, what
 * it exposes to accessibility and what it hands to an action runner. Each test gets fresh
 * AppModel, MainWindowModel and ActionRunnerRig objects, which are the view's inputs. A
 * presentation set on the AppModel fills the list. Clicks or accessibility actions select rows,
 * and the detail pane and confirmation sheets then drive the rig's coordinator, whose recorded
 * calls and gated completion let a test watch an action while it runs. makeView must run before
 * anything reads view; presentations and focused records may be set before or after it.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>

#include <map>

#include <QToolButton>
#include "../DemoMacPresentation.hpp"
#include "../DrawnColours.hpp"
#include "../Exposed.hpp"
#include "../QtTestApp.hpp"
#include "../ReaderStops.hpp"
#include "../WaitFor.hpp"
#include "ActionRunnerRig.hpp"
#include "AutostartPresentations.hpp"
#include "Ostrakit/Presentation/AutostartStatus.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Platform/SystemRoot.hpp"
#include "Shared/PrivilegedOperationPolicy.hpp"
#include "Velmora/Components/ActionResultBanner.hpp"
#include "Velmora/Components/AutostartStatusRow.hpp"
#include "Velmora/Components/BadgeCapsule.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/ConfirmationButtonRow.hpp"
#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/EmptyStateWidget.hpp"
#include "Velmora/Components/HintLabel.hpp"
#include "Velmora/Components/InventoryEmptyState.hpp"
#include "Velmora/Components/ListDetailSplit.hpp"
#include "Velmora/Components/NoSelectionView.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/RecordBadgesRow.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"
#include "Velmora/Screens/AutostartDetailView.hpp"
#include "Velmora/Screens/AutostartItemIcon.hpp"
#include "Velmora/Screens/AutostartItemRow.hpp"
#include "Velmora/Screens/AutostartView.hpp"
#include "Velmora/Shell/AppModel.hpp"

namespace velmora::app {
namespace {

// Record IDs have the form kind|scope|label, as the relabelling tests show by building
// "launchAgent|user|" + label. They must match IDs in the demo presentation, because rows are
// looked up, clicked and compared by these strings.
const std::string datenfalke = "launchAgent|user|de.datenfalke.sync";
const std::string zeitwaage = "launchAgent|user|de.zeitwaage.agent";
const std::string tastenbaer = "loginItem|user|de.tastenbaer.helper";
const std::string altlast = "launchAgent|user|de.altlast.updater";
// This is the only system-scope item among these constants, and it is the one the removal tests
// act on.
const std::string kodeschmiede = "launchDaemon|system|de.kodeschmiede.updater";

// The view is not built in SetUp but by makeView, so that a test can set a presentation or a
// focused record first and check that the view picks it up at construction.
class AutostartViewTests : public ::testing::Test {
  protected:
    // Prepares the test application before any widget exists. It then builds the action policy
    // over the shared demo's system root, which makeView passes into the view's environment.
    void SetUp() override {
        testing::application();
        const auto& demo = testing::DemoMacPresentation::shared();
        policy = std::make_shared<ostrakit::ActionPolicy>(std::make_shared<platform::SystemRoot>(demo.root));
    }

    // The environment wires the view to the rig's runner and lock, to the policy, and to a URL
    // opener that only records into opened. Tests can therefore assert on links without anything
    // being opened.
    void makeView() {
        view = std::make_unique<AutostartView>(
            &appModel, &window,
            AutostartScreenModel::Environment{
                &rig.runner, policy, [this](const std::string& url) { opened.push_back(url); }, rig.lock});
        // Every runner property change refreshes the view's actions. The lambda reads view through
        // this at call time, so it always reaches the fixture's current view.
        rig.runner.setObserver([this](ostrakit::ActionRunner::Property) { view->refreshActions(); });
        // A fixed 1000×700 window gives the list/detail split known room. The deep-link test later
        // shrinks the height to 300.
        view->resize(1000, 700);
        view->show();
        // A fatal assertion inside a helper leaves only this helper, not the test, so callers
        // carry on with a view that may not be exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // The shared demo presentation holds every record ID used by the constants above, plus the
    // heimwerker and wolkenfahrt IDs named inline.
    void showDemo() { appModel.setPresentation(testing::DemoMacPresentation::shared().presentation); }

    // Scrolls first because row widgets are built only as rows come into view, and visualRect of
    // an off-screen row would not lie in the viewport. Clicking the viewport at the row's centre
    // selects the row the way a user's click does.
    void click(const std::string& recordID) {
        const auto index = view->model()->list()->indexOf(recordID);
        ASSERT_TRUE(index.isValid());
        view->list()->scrollTo(index);
        QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {},
                          view->list()->visualRect(index).center());
    }

    // Null while nothing is selected, and again once the selected item has left the presentation.
    AutostartDetailView* detail() { return view->detailView(); }
    // False when there is no detail or no indicator, because inDetail returns null in either case.
    bool showsRunning() {
        auto* indicator = inDetail<BusyIndicator>("autostartRunningIndicator");
        return indicator && !indicator->isHidden();
    }
    // Looks a child up by objectName, typed as a push button unless told otherwise. The result is
    // null when no detail is shown or no child of that name and type exists, which lets tests
    // assert that a button is absent.
    template <class T = QPushButton>
    T* inDetail(const char* name) {
        return detail() ? detail()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    // Members are destroyed in reverse order, so view, declared last, goes first and never
    // outlives the models, rig and policy it points to.
    AppModel appModel;
    MainWindowModel window;
    testing::ActionRunnerRig rig;
    std::shared_ptr<ostrakit::ActionPolicy> policy;
    // Every URL the view asked to open, in order.
    std::vector<std::string> opened;
    std::unique_ptr<AutostartView> view;
};

// Table-driven check of four demo rows: second line, status capsules, badge count, icon kind and
// symbol.
TEST_F(AutostartViewTests, RowsShowIconOwnerOrProgramAndCapsules) {
    makeView();
    showDemo();
    struct Case {
        std::string id;
        QString secondLine;
        QStringList statuses;
        int badges;
        bool ownerIcon;
        QString symbol;
    };
    // Each case gives the expected second line (owner name or program path), the status capsule
    // titles in drawn order, the badge count, whether the icon shows the owner's picture, and the
    // symbol name.
    const std::vector<Case> cases = {
        // An owner wins over a known program.
        {tastenbaer, "Tastenbär", {"aktiv"}, 0, false, "app.dashed"},
        {datenfalke, "/opt/homebrew/bin/datenfalke", {"aktiv", "geladen"}, 1, false, "gearshape"},
        {zeitwaage, "Zeitwaage", {"deaktiviert", "nicht geladen"}, 0, false, "app.dashed"},
        {"launchDaemon|system|de.heimwerker.aufraeumen",
         "/bin/bash",
         {"aktiv", "geladen"},
         1,
         false,
         "gearshape.2"},
    };
    for (const auto& c : cases) {
        // Tags any failure inside the loop with the record ID, so a failing case can be told apart
        // from the others.
        SCOPED_TRACE(c.id);
        // qobject_cast yields null for a widget of another type, so the next assert also catches a
        // wrong row class.
        auto* row = qobject_cast<AutostartItemRow*>(view->rowWidget(c.id));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->secondLine(), c.secondLine);
        QStringList statuses;
        for (const auto* capsule : row->statusRow()->capsules()) {
            statuses << capsule->title();
        }
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(static_cast<int>(row->badgesRow()->badges().size()), c.badges);
        EXPECT_EQ(row->icon()->showsOwnerIcon(), c.ownerIcon);
        EXPECT_EQ(row->icon()->symbol(), c.symbol);
        // A row's accessible name begins with its label. The reader test relies on this when it
        // finds a row by the prefix "de.altlast.updater,".
        EXPECT_TRUE(row->accessibleName().startsWith(row->label()));
    }
    // A 28-pixel icon draws its symbol at 20 pixels.
    EXPECT_EQ(AutostartItemIcon::symbolSize(28), 20);
    EXPECT_EQ(view->noSelectionView()->description(),
              QStringLiteral("Wähle links einen Autostart-Eintrag, um Details und Aktionen zu sehen."));
    // Nothing has been clicked yet, so the no-selection view stands where the detail would be.
    EXPECT_EQ(detail(), nullptr);
}

// One item whose label and program each carry more than 200 filler characters, far wider than the
// row, so both must be shortened.
TEST_F(AutostartViewTests, ALongLabelLosesItsMiddleOnOneLine) {
    auto presentation = std::make_shared<ostrakit::PresentationSnapshot>();
    ostrakit::AutostartItem item;
    item.label = "de.sehr.langer.anfang." + std::string(200, 'x') + ".das.ende";
    item.program = "/Applications/Beispiel.app/Contents/MacOS/" + std::string(200, 'y') + "/agent";
    // The section uses the item's default kind and an empty severity index; item.id() is derived
    // from that kind and the label.
    presentation->autostartSections = {ostrakit::AutostartSection(
        item.kind, {ostrakit::SharedAutostartItem(item)}, ostrakit::SeverityIndex{})};
    // Set before makeView, so the view has to fill its list from a presentation that already
    // exists.
    appModel.setPresentation(presentation);
    makeView();
    auto* label = view->rowWidget(item.id())->findChild<ElidingLabel*>(QStringLiteral("autostartRowLabel"));
    ASSERT_NE(label, nullptr);
    // Middle elision keeps both the start and the end of the label, with U+2026 (horizontal
    // ellipsis) between them and no wrap.
    EXPECT_TRUE(label->shownText().startsWith(QStringLiteral("de.sehr")));
    EXPECT_TRUE(label->shownText().endsWith(QStringLiteral("das.ende")));
    EXPECT_TRUE(label->shownText().contains(QChar(0x2026)));
    EXPECT_FALSE(label->shownText().contains(QChar('\n')));
    EXPECT_EQ(label->maximumLines(), 1);
}

// A cleanup hint with no other findings still gives the detail a hints section.
TEST_F(AutostartViewTests, ACleanupHintAloneMakesTheHintsSection) {
    auto presentation = std::make_shared<ostrakit::PresentationSnapshot>();
    ostrakit::AutostartItem item;
    item.label = "de.beispiel.agent";
    presentation->autostartSections = {ostrakit::AutostartSection(
        item.kind, {ostrakit::SharedAutostartItem(item)}, ostrakit::SeverityIndex{})};
    // The hint text contains markup, and hintTexts must return it unchanged.
    presentation->cleanupHintsByRecordID[item.id()] = {item.id(), "<b>Rest</b> aufräumen"};
    appModel.setPresentation(presentation);
    makeView();
    // Selects the row the same way a user does; the detail exists only after this.
    click(item.id());
    ASSERT_NE(detail(), nullptr);
    EXPECT_TRUE(detail()->sectionNames().contains(QStringLiteral("autostartHintsSection")));
    EXPECT_EQ(detail()->hintTexts(), QStringList{"<b>Rest</b> aufräumen"});
    // Without owner, program, signature, plist and session types only the program row is left.
    EXPECT_EQ(detail()->detailRows(), (std::vector<std::pair<QString, QString>>{{"Programm", "Unbekannt"}}));
}

// Row widgets are created lazily: only for rows on screen, and a few per event-loop turn.
TEST_F(AutostartViewTests, RowsGetTheirWidgetsOnlyAsTheyComeIntoView) {
    auto presentation = std::make_shared<ostrakit::PresentationSnapshot>();
    std::vector<ostrakit::SharedAutostartItem> items;
    for (int i = 0; i < 400; ++i) {
        ostrakit::AutostartItem item;
        // The labels run from dienst1000 to dienst1399. All are distinct, so each item gets its
        // own ID and its own row.
        item.label = "de.beispiel.dienst" + std::to_string(1000 + i);
        items.emplace_back(item);
    }
    // Every item has the default kind, so all 400 share one section.
    presentation->autostartSections = {ostrakit::AutostartSection(items.front()->kind, items, {})};
    appModel.setPresentation(presentation);
    makeView();
    // Counts how many of the 400 rows currently have an index widget.
    const auto widgets = [&] {
        int count = 0;
        for (const auto& item : items) {
            count += view->list()->indexWidget(view->model()->list()->indexOf(item->id())) != nullptr;
        }
        return count;
    };
    // Just shown, the rows in view get their widgets a few a turn.
    ASSERT_TRUE(testing::waitFor([&] { return !view->isFillingRows(); }));
    // Once filling has finished, only the rows visible in a 700-pixel-high list hold widgets: at
    // least one and fewer than 40.
    EXPECT_GT(widgets(), 0);
    EXPECT_LT(widgets(), 40);
    const auto last = view->model()->list()->indexOf(items.back()->id());
    // The last row is far below the viewport, so it has no widget yet.
    EXPECT_EQ(view->list()->indexWidget(last), nullptr);
    view->list()->scrollToBottom();
    // Checked straight after scrollToBottom without waiting, so the rows scrolled into view get
    // their widgets at once. Fewer than 80 in total shows that the rows in between were skipped.
    EXPECT_NE(view->list()->indexWidget(last), nullptr);
    EXPECT_LT(widgets(), 80);
}

// A screen reader chooses a row through the row's own action, which selects it as the list's accessible
// selection does: the detail shows that item, as after a click.
TEST_F(AutostartViewTests, AReadersActionOnARowShowsItsDetail) {
    // Selects a row through the accessibility tree instead of the mouse.
    makeView();
    showDemo();
    const auto index = view->model()->list()->indexOf(altlast);
    ASSERT_TRUE(index.isValid());
    // Scrolling makes the row one of the accessibility nodes that are actually shown, so the
    // search below can find it.
    view->list()->scrollTo(index);
    QAccessibleInterface* row = nullptr;
    // Keeps the last tree item whose name starts with the label followed by a comma, which is the
    // row's own node.
    for (QAccessibleInterface* node : testing::shownNodes(view->list())) {
        if (node->role() == QAccessible::TreeItem &&
            node->text(QAccessible::Name).startsWith(QStringLiteral("de.altlast.updater,"))) {
            row = node;
        }
    }
    ASSERT_NE(row, nullptr);
    // The row must offer the toggle action; doAction on it selects the row.
    ASSERT_TRUE(row->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    row->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // Waits, because the selection reached through accessibility may settle only after the event
    // loop runs. On failure the message reports how many indexes are selected.
    ASSERT_TRUE(testing::waitFor([&] { return detail() != nullptr && detail()->item().id() == altlast; }))
        << view->list()->selectionModel()->selectedIndexes().size() << " ausgewählt";
    EXPECT_EQ(view->model()->selection(), altlast);
    EXPECT_EQ(inDetail<QLabel>("autostartDetailTitle")->text(), QStringLiteral("de.altlast.updater"));
}

// The detail's header icon is a picture beside the title, not something of its own to read, whether it
// shows an owner's placeholder or the symbol of the item's kind.
TEST_F(AutostartViewTests, TheDetailOfEveryKindOfItemNamesEveryNodeAReaderMeets) {
    // One item of each kind shown by the demo: a login item, a user launch agent and two system
    // launch daemons.
    makeView();
    showDemo();
    for (const std::string& id :
         {tastenbaer, datenfalke, kodeschmiede, std::string("launchDaemon|system|de.heimwerker.aufraeumen")}) {
        SCOPED_TRACE(id);
        click(id);
        ASSERT_TRUE(testing::waitFor(
            [&] { return detail() != nullptr && detail()->item().id() == id && detail()->isVisible(); }));
        EXPECT_TRUE(testing::nothingUnnamedToRead(detail()));
        // A reader walking the details meets each row's title before its value, as the row is drawn.
        EXPECT_TRUE(testing::formTitlesReadFirst(detail()));
    }
}

// Covers the detail's content and section order, and shows that filtering the list does not clear
// the selection.
TEST_F(AutostartViewTests, ChoosingARowShowsItsDetailWhichStaysWhenASearchHidesIt) {
    makeView();
    showDemo();
    click(altlast);
    ASSERT_NE(detail(), nullptr);
    EXPECT_EQ(view->model()->selection(), altlast);
    EXPECT_EQ(inDetail<QLabel>("autostartDetailTitle")->text(), QStringLiteral("de.altlast.updater"));
    EXPECT_EQ(inDetail<QLabel>("autostartDetailHeaderLine")->text(),
              QStringLiteral("LaunchAgent · Benutzer"));
    // Only a prefix of the owner row's value is compared, since its value may carry more after the
    // owner's name. The program row must match exactly.
    const std::vector<std::pair<QString, QString>> rows = {
        {"Besitzer-App", "Updater"},
        {"Programm", "/Library/Application Support/Altlast/Updater.app/Contents/MacOS/Updater"},
    };
    ASSERT_GE(detail()->detailRows().size(), 2U);
    EXPECT_EQ(detail()->detailRows()[0].first, rows[0].first);
    EXPECT_TRUE(detail()->detailRows()[0].second.startsWith(rows[0].second));
    EXPECT_EQ(detail()->detailRows()[1], rows[1]);
    // An item with a finding shows all four sections, in this order.
    EXPECT_EQ(detail()->sectionNames(), (QStringList{"autostartHeaderSection", "autostartActionsSection",
                                                     "autostartDetailsSection", "autostartHintsSection"}));
    EXPECT_EQ(detail()->hintTexts().size(), 1);

    // The search hides the selected row, so it has no widget, yet the detail keeps showing that
    // item.
    window.setSearchText(MainSection::autostart, QStringLiteral("zeitwaage"));
    EXPECT_EQ(view->rowWidget(altlast), nullptr);
    ASSERT_NE(detail(), nullptr);
    EXPECT_EQ(detail()->item().id(), altlast);

    // Clearing the search brings every row back, so zeitwaage can be clicked again.
    window.setSearchText(MainSection::autostart, QString());
    click(zeitwaage);
    ASSERT_NE(detail(), nullptr);
    EXPECT_EQ(detail()->item().id(), zeitwaage);
    // No findings, no hints.
    EXPECT_FALSE(detail()->sectionNames().contains(QStringLiteral("autostartHintsSection")));
}

// Nothing runs until the sheet is confirmed. While an action runs, every action button is
// disabled. A result appears only after a presentation showing the change arrives.
TEST_F(AutostartViewTests, DisablingAsksFirstAndRunsOnlyWhenConfirmed) {
    makeView();
    showDemo();
    click(datenfalke);
    auto* toggle = inDetail("autostartToggleButton");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), QStringLiteral("Deaktivieren"));
    EXPECT_TRUE(toggle->isEnabled());

    // Cancelling leaves everything as it was.
    toggle->click();
    // The first click only opens a sheet. Its title and message come from the item's label.
    auto* sheet = view->confirmationSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->confirmation().title, "„de.datenfalke.sync“ deaktivieren?");
    EXPECT_EQ(sheet->confirmation().message,
              "Der Eintrag startet nicht mehr automatisch und wird beendet, falls er läuft.");
    // Cancel is the default button, so pressing Return leaves the item enabled.
    EXPECT_TRUE(sheet->buttonRow()->cancelButton()->isDefault());
    sheet->buttonRow()->cancelButton()->click();
    ASSERT_TRUE(testing::waitFor([&] { return view->confirmationSheet() == nullptr; }));
    // Gives queued work a moment to run, so that a call made late would still show up in calls().
    QTest::qWait(20);
    EXPECT_TRUE(rig.coordinator->calls().empty());

    // While gated, the coordinator holds the action until proceed fires, which keeps the running
    // state long enough to inspect.
    rig.coordinator->gated = true;
    inDetail("autostartToggleButton")->click();
    ASSERT_NE(view->confirmationSheet(), nullptr);
    view->confirmationSheet()->buttonRow()->confirmButton()->click();
    ASSERT_TRUE(testing::waitFor([&] { return view->confirmationSheet() == nullptr; }));

    // While it runs: the pane shows it, and nothing else may start.
    auto* pane = detail();
    // The detail pointer saved just before is compared later to show that runner updates changed
    // the pane in place rather than replacing it.
    ASSERT_TRUE(testing::waitFor([&] { return showsRunning(); }));
    EXPECT_EQ(inDetail<BusyIndicator>("autostartRunningIndicator")->accessibleName(),
              QStringLiteral("Aktion läuft"));
    EXPECT_FALSE(inDetail("autostartToggleButton")->isEnabled());
    EXPECT_FALSE(inDetail("autostartRemoveButton")->isEnabled());
    // The runner's changes leave the pane in place, so the keyboard focus stays where it was.
    EXPECT_EQ(detail(), pane);
    // Another item's toggle is disabled too, because only one action may run at a time. Its pane
    // shows no indicator, since the running action is not its own.
    click(zeitwaage);
    EXPECT_FALSE(inDetail("autostartToggleButton")->isEnabled());
    EXPECT_FALSE(showsRunning());

    // Done, but until the presentation shows the item disabled, the window keeps it running and offers
    // neither the old state nor an outcome.
    click(datenfalke);
    // The test has gone back to datenfalke, so once the action is released the pane shown is the
    // one whose item ran.
    rig.coordinator->proceed.fire();
    // An empty runningRecordID means the runner has finished.
    ASSERT_TRUE(testing::waitFor([&] { return !rig.runner.runningRecordID(); }));
    EXPECT_EQ(rig.coordinator->calls(), std::vector<std::string>{"disable " + datenfalke});
    // The runner is done, but until the presentation reflects the change the view still shows the
    // item as running and offers no banner.
    EXPECT_FALSE(view->resultContainer()->isShowingResult());
    EXPECT_TRUE(showsRunning());
    EXPECT_FALSE(inDetail("autostartToggleButton")->isEnabled());

    // demoWithChanged returns the demo with one item altered. Here that is the state the disable
    // produces, which finally releases the outcome.
    appModel.setPresentation(
        testing::demoWithChanged(datenfalke, [](auto& item) { item.isEnabled = false; }));
    EXPECT_TRUE(view->resultContainer()->isShowingResult());
    EXPECT_EQ(view->resultContainer()->banner()->textLabel()->text(),
              QStringLiteral("„de.datenfalke.sync“ wurde deaktiviert."));
    EXPECT_EQ(inDetail("autostartToggleButton")->text(), QStringLiteral("Aktivieren"));
    EXPECT_TRUE(inDetail("autostartToggleButton")->isEnabled());
    EXPECT_FALSE(showsRunning());

    // Closing the banner hides the result at once.
    view->resultContainer()->banner()->closeButton()->click();
    EXPECT_FALSE(view->resultContainer()->isShowingResult());

    // Helper maintenance holds the lock without the runner knowing: the pane follows the lock itself.
    rig.lock->setCurrent(ostrakit::HelperActivityLock::Activity::helperMaintenance);
    // The lock is set directly, without the runner, and the toggle still turns off. Clearing the
    // lock with nullopt turns it back on.
    EXPECT_FALSE(inDetail("autostartToggleButton")->isEnabled());
    rig.lock->setCurrent(std::nullopt);
    EXPECT_TRUE(inDetail("autostartToggleButton")->isEnabled());
}

// Enabling and removing each open their own sheet, and both end in their own coordinator calls.
TEST_F(AutostartViewTests, EnablingAndRemovingUseTheirOwnSheets) {
    makeView();
    showDemo();
    click(zeitwaage);
    auto* toggle = inDetail("autostartToggleButton");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), QStringLiteral("Aktivieren"));
    toggle->click();
    ASSERT_NE(view->confirmationSheet(), nullptr);
    // The enable title names the owner in parentheses after the label. The sheet carries no
    // message.
    EXPECT_EQ(view->confirmationSheet()->confirmation().title,
              "„de.zeitwaage.agent“ (Zeitwaage) aktivieren?");
    EXPECT_EQ(view->confirmationSheet()->confirmation().message, std::nullopt);
    view->confirmationSheet()->buttonRow()->confirmButton()->click();
    // Waits for exactly one call and an idle runner, so the next action is not refused for one
    // still running.
    ASSERT_TRUE(testing::waitFor(
        [&] { return rig.coordinator->calls().size() == 1U && !rig.runner.runningRecordID(); }));
    // Only a presentation with the item enabled brings up the result banner.
    appModel.setPresentation(testing::demoWithChanged(zeitwaage, [](auto& item) { item.isEnabled = true; }));
    ASSERT_TRUE(view->resultContainer()->isShowingResult());

    click(kodeschmiede);
    auto* remove = inDetail("autostartRemoveButton");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), QStringLiteral("Entfernen …"));
    remove->click();
    auto* sheet = view->confirmationSheet();
    ASSERT_NE(sheet, nullptr);
    // Removal is the destructive confirmation, and its note promises that the plist is backed up
    // first.
    EXPECT_TRUE(sheet->confirmation().isDestructive);
    EXPECT_EQ(sheet->confirmation().title, "„de.kodeschmiede.updater“ entfernen?");
    EXPECT_EQ(sheet->confirmation().note,
              "Die Plist wird vorher gesichert und lässt sich im Verlauf wiederherstellen.");
    sheet->buttonRow()->confirmButton()->click();
    // The second call counts both actions, in the order the test made them.
    ASSERT_TRUE(testing::waitFor(
        [&] { return rig.coordinator->calls().size() == 2U && !rig.runner.runningRecordID(); }));
    EXPECT_EQ(rig.coordinator->calls(),
              (std::vector<std::string>{"enable " + zeitwaage, "remove " + kodeschmiede}));
    // The removed item stays in its pane, running, until the presentation without it arrives; then the
    // pane gives way to the hint and the outcome shows.
    EXPECT_FALSE(view->resultContainer()->isShowingResult());
    ASSERT_NE(detail(), nullptr);
    EXPECT_TRUE(showsRunning());
    // demoWithout drops the removed record. The pane then gives way, the row's index turns invalid
    // and the banner reports that the item can be restored.
    appModel.setPresentation(testing::demoWithout({kodeschmiede}));
    EXPECT_EQ(detail(), nullptr);
    EXPECT_EQ(view->model()->list()->indexOf(kodeschmiede), QModelIndex());
    EXPECT_TRUE(view->resultContainer()->isShowingResult());
    EXPECT_EQ(
        view->resultContainer()->banner()->textLabel()->text(),
        QStringLiteral("„de.kodeschmiede.updater“ wurde entfernt. Wiederherstellen ist im Verlauf möglich."));
}

// A label that fails the label check is refused with the label as it was given. The banner shows that
// text as the window shows every record text: in its true order, on one line, turning nothing around it.
// What it draws is held against a label of the same look showing the text as it must read.
TEST_F(AutostartViewTests, ARefusalShowsTheLabelItNamesInItsTrueOrderOnOneLine) {
    // Each case pairs a given label with how it must read: the override and isolate marks dropped
    // and the line break turned into a space.
    struct Case {
        const char* name;
        QString label;
        QString reads;
    };
    const Case cases[] = {
        {"right-to-left override", QStringLiteral("Rechnung\u202Efdp.exe"),
         QStringLiteral("Rechnungfdp.exe")},
        {"isolate left open", QStringLiteral("Anlage\u2067 2024 Bericht"),
         QStringLiteral("Anlage 2024 Bericht")},
        {"left-to-right override before hebrew", QStringLiteral("\u202D\u05E9\u05DC\u05D5\u05DD"),
         QStringLiteral("\u05E9\u05DC\u05D5\u05DD")},
        {"line break", QStringLiteral("Zeile 1\nZeile 2"), QStringLiteral("Zeile 1 Zeile 2")},
    };
    makeView();
    for (const Case& c : cases) {
        // Both buttons are tried, so the refusal text is checked after a toggle and after a
        // removal.
        for (const char* button : {"autostartToggleButton", "autostartRemoveButton"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + button);
            const std::string label = c.label.toStdString();
            // Relabelling datenfalke changes its record ID, which is why the click below builds
            // the ID from the new label.
            appModel.setPresentation(
                testing::demoWithChanged(datenfalke, [&](auto& item) { item.label = label; }));
            // The coordinator reports a failure carrying the policy's invalid-label message, so
            // the banner shows the refusal rather than a success.
            rig.coordinator->outcome =
                ostrakit::ActionOutcome::failed(shared::PolicyViolation::invalidLabel(label).what());
            click("launchAgent|user|" + label);
            ASSERT_NE(inDetail(button), nullptr);
            inDetail(button)->click();
            ASSERT_NE(view->confirmationSheet(), nullptr);
            view->confirmationSheet()->buttonRow()->confirmButton()->click();
            ASSERT_TRUE(testing::waitFor([&] { return view->resultContainer()->isShowingResult(); }));

            QLabel* shown = view->resultContainer()->banner()->textLabel();
            const QString expected = QStringLiteral("Ungültiges launchd-Label: ") + c.reads;
            // The text a reader is given must equal the expected plain reading exactly.
            EXPECT_EQ(testing::exposedName(shown).toStdString(), expected.toStdString());
            // The reference label copies the banner label's format, wrap, interaction flags, font,
            // palette and size. Any difference in the two images can then come only from how the
            // text itself is laid out.
            QLabel reference;
            reference.setTextFormat(Qt::PlainText);
            reference.setWordWrap(shown->wordWrap());
            reference.setTextInteractionFlags(shown->textInteractionFlags());
            reference.setFont(shown->font());
            reference.setPalette(shown->palette());
            reference.setText(expected);
            reference.resize(shown->size());
            const QImage drawn = testing::DrawnColours::of(*shown);
            // On failure the message gives the horizontal span of the drawn ink and its lowest
            // line.
            EXPECT_TRUE(drawn == testing::DrawnColours::of(reference))
                << "gezeichnet: Tinte " << testing::DrawnColours::ink(drawn).x() << "–"
                << testing::DrawnColours::ink(drawn).right() << ", Zeilen bis "
                << testing::DrawnColours::ink(drawn).bottom();
            // Closing the banner makes the next iteration's wait see a fresh result instead of
            // this one.
            view->resultContainer()->banner()->closeButton()->click();
        }
    }
}

// A record text keeps the window's alignment whatever its first letter: a label of Hebrew letters stands
// at the left of the detail's title, its row and its detail field, as any other label does.
TEST_F(AutostartViewTests, ARightToLeftLabelStartsAtTheLeftLikeEveryOtherText) {
    // Every visible label holding the Hebrew label must start at its left edge.
    makeView();
    // The label begins with Hebrew letters and ends in Latin text.
    const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD.agent";
    appModel.setPresentation(testing::demoWithChanged(datenfalke, [&](auto& item) { item.label = hebrew; }));
    click("launchAgent|user|" + hebrew);
    ASSERT_NE(detail(), nullptr);
    auto* title = detail()->findChild<QLabel*>(QStringLiteral("autostartDetailTitle"));
    ASSERT_NE(title, nullptr);
    // Waits until layout has given the title real width; before that, left and right alignment
    // cannot be told apart.
    ASSERT_TRUE(testing::waitFor([&] { return title->isVisible() && title->width() > 200; }));
    int checked = 0;
    for (QLabel* label : view->findChildren<QLabel*>()) {
        // Checks only visible labels that contain the label's first letter, U+05E9.
        if (!label->isVisible() || !label->text().contains(QChar(0x05E9))) {
            continue;
        }
        ++checked;
        const QRect ink = testing::DrawnColours::ink(testing::DrawnColours::of(*label));
        SCOPED_TRACE(label->objectName().toStdString() + ": " + label->text().toStdString());
        ASSERT_FALSE(ink.isEmpty());
        // The first letter stands within a few pixels of the text's own left edge, not out at the right.
        EXPECT_LE(ink.left(), label->contentsRect().left() + label->indent() + 4)
            << "Tinte von " << ink.left() << " bis " << ink.right() << " in " << label->width();
    }
    // At least the detail title and the detail field must have been checked.
    EXPECT_GE(checked, 2) << "title and detail field";
}

// "Entfernen …" is drawn red, and like every other button once it cannot be pressed.
TEST_F(AutostartViewTests, TheRemoveButtonIsDrawnRedWhileItCanBePressed) {
    // Red must appear while the button is enabled, and must be absent once it is disabled.
    makeView();
    showDemo();
    click(kodeschmiede);
    auto* remove = inDetail("autostartRemoveButton");
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(remove->isEnabled());
    EXPECT_TRUE(testing::DrawnColours::shows(testing::DrawnColours::of(*remove), Palette::red()));
    remove->setEnabled(false);
    // Disabled, the button must show no red, even at the looser tolerance given as the third
    // argument.
    EXPECT_FALSE(testing::DrawnColours::shows(testing::DrawnColours::of(*remove), Palette::red(), 60));
}

// On the selected row the capsules stand out from what lies under them as well as on a row that is not
// selected: the selection's colour must not swallow a green or grey title.
TEST_F(AutostartViewTests, CapsulesOnTheSelectedRowReadAsWellAsOnAnyOther) {
    // Compares how well the capsule titles stand out before and after their row is selected.
    makeView();
    showDemo();
    // For each capsule, records the strongest contrast between its inner area, inset 4 and 2
    // pixels, and a point on its fill.
    const auto contrasts = [&](const std::string& id) {
        auto* row = qobject_cast<AutostartItemRow*>(view->rowWidget(id));
        std::map<QString, double> result;
        if (row == nullptr) {
            // ADD_FAILURE rather than ASSERT, because fatal gtest assertions need a function
            // returning void, and this lambda returns a map.
            ADD_FAILURE() << id;
            return result;
        }
        QWidget* viewport = view->list()->viewport();
        const QImage image = testing::DrawnColours::of(*viewport);
        for (auto* capsule : row->statusRow()->capsules()) {
            const QRect area(capsule->mapTo(viewport, QPoint(0, 0)), capsule->size());
            // The capsule's fill under its title: the middle of its top edge, above the letters.
            const QPoint ground(area.center().x(), area.top() + 1);
            result[capsule->title()] =
                testing::DrawnColours::strongestContrast(image, area.adjusted(4, 2, -4, -2), ground);
        }
        return result;
    };
    const auto plain = contrasts(datenfalke);
    // datenfalke's row has two status capsules, aktiv and geladen.
    ASSERT_EQ(plain.size(), 2U);
    click(datenfalke);
    ASSERT_TRUE(view->list()->selectionModel()->isSelected(view->model()->list()->indexOf(datenfalke)));
    const auto selected = contrasts(datenfalke);
    for (const auto& [title, contrast] : plain) {
        SCOPED_TRACE(title.toStdString());
        ASSERT_EQ(selected.count(title), 1U);
        // Selection may cost at most 10% of each capsule's contrast. For example, a plain contrast
        // of 5.0 needs at least 4.5 when selected.
        EXPECT_GE(selected.at(title), contrast * 0.9);
    }
}

// Every capsule of a row stays whole at every width the list column can take: where one line has no room
// the capsules go on in another and the row grows to hold it, and the texts lose their middle instead.
TEST_F(AutostartViewTests, CapsulesStayWholeAtEveryListWidth) {
    using Severity = ostrakit::RiskFinding::Severity;
    // The four-capsule item is disabled, unloaded, new and of medium severity. five is a copy with
    // a short label, high severity and a cleanup mark, giving it five capsules.
    auto presentation = std::make_shared<ostrakit::PresentationSnapshot>();
    ostrakit::AutostartItem four;
    four.label = "de.vier.kapseln." + std::string(80, 'x') + ".agent";
    four.program = "/Library/Application Support/Vier/" + std::string(80, 'y') + "/agent";
    four.isEnabled = false;
    four.isLoaded = false;
    ostrakit::AutostartItem five = four;
    five.label = "de.fuenf.kapseln.agent";
    presentation->autostartSections = {ostrakit::AutostartSection(
        four.kind, {ostrakit::SharedAutostartItem(four), ostrakit::SharedAutostartItem(five)}, {})};
    presentation->badges.newRecordIDs = {four.id(), five.id()};
    presentation->badges.severities.byRecordID[four.id()] = Severity::medium;
    presentation->badges.severities.byRecordID[five.id()] = Severity::high;
    presentation->badges.cleanupRecordIDs = {five.id()};
    appModel.setPresentation(presentation);
    makeView();
    auto* splitter = view->findChild<QSplitter*>(QStringLiteral("listDetailSplitter"));
    ASSERT_NE(splitter, nullptr);
    QWidget* viewport = view->list()->viewport();
    const auto shownAt = [&](const QWidget* widget) {
        return QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
    };
    const std::vector<std::pair<std::string, std::size_t>> items = {{four.id(), 4}, {five.id(), 5}};
    // Steps the list column through its allowed widths, 20 pixels at a time.
    for (int width = ListDetailSplit::listMinimumWidth; width <= ListDetailSplit::listMaximumWidth;
         width += 20) {
        SCOPED_TRACE(width);
        // The detail side takes whatever width the list leaves.
        splitter->setSizes({width, splitter->width() - width});
        std::vector<AutostartItemRow*> rows;
        for (const auto& [id, count] : items) {
            rows.push_back(qobject_cast<AutostartItemRow*>(view->rowWidget(id)));
            ASSERT_NE(rows.back(), nullptr);
        }
        // The list has its width and every row widget stands in its row, as high as its content asks.
        ASSERT_TRUE(testing::waitFor([&] {
            // Waits for layout to settle: the list has the requested width, and each row widget
            // spans its row exactly and is at least as tall as heightForWidth asks.
            if (view->list()->width() != width) {
                return false;
            }
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const QRect row = view->list()->visualRect(view->model()->list()->indexOf(items[i].first));
                const QRect shown = shownAt(rows[i]);
                if (shown.top() != row.top() || shown.bottom() != row.bottom() ||
                    rows[i]->height() < rows[i]->heightForWidth(rows[i]->width())) {
                    return false;
                }
            }
            return true;
        }));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            AutostartItemRow* row = rows[i];
            SCOPED_TRACE(row->label().toStdString());
            const QRect rowRect = shownAt(row);
            // The row must lie entirely inside the viewport.
            EXPECT_TRUE(viewport->rect().contains(rowRect)) << "the row runs past the list's edge";
            // Status capsules and badge capsules together must reach the per-item count: 4 for
            // four, 5 for five.
            QList<BadgeCapsule*> capsules = row->statusRow()->capsules();
            capsules += row->badgesRow()->capsules();
            ASSERT_EQ(static_cast<std::size_t>(capsules.size()), items[i].second);
            std::vector<QRect> taken;
            for (const BadgeCapsule* capsule : capsules) {
                SCOPED_TRACE(capsule->title().toStdString());
                const QRect shown = shownAt(capsule);
                EXPECT_TRUE(capsule->isVisibleTo(row));
                // Each capsule gets at least its size hint, so none is squeezed.
                EXPECT_GE(shown.width(), capsule->sizeHint().width());
                EXPECT_GE(shown.height(), capsule->sizeHint().height());
                // Nothing around it cuts it: each widget it lies in holds it whole, up to the list.
                for (const QWidget* around = capsule->parentWidget(); around != viewport;
                     around = around->parentWidget()) {
                    // Walks every ancestor up to the viewport; each must contain the capsule
                    // whole, so no clipping parent cuts it.
                    EXPECT_TRUE(shownAt(around).contains(shown)) << around->objectName().toStdString();
                }
                for (const QRect& other : taken) {
                    // No capsule may overlap another capsule in the same row.
                    EXPECT_FALSE(shown.intersects(other));
                }
                taken.push_back(shown);
            }
            for (const char* name : {"autostartRowLabel", "autostartRowSecondLine"}) {
                const auto* text = row->findChild<ElidingLabel*>(QString::fromLatin1(name));
                if (text == nullptr) {
                    continue;
                }
                const QRect shown = shownAt(text);
                EXPECT_TRUE(rowRect.contains(shown)) << name;
                // The text shown after elision must fit inside the label, and it must not overlap
                // any capsule.
                EXPECT_LE(text->fontMetrics().horizontalAdvance(text->shownText()),
                          text->contentsRect().width())
                    << name;
                for (const QRect& capsule : taken) {
                    EXPECT_FALSE(shown.intersects(capsule)) << name;
                }
            }
        }
        // The two rows must not overlap each other.
        EXPECT_FALSE(shownAt(rows[0]).intersects(shownAt(rows[1])));
        // The long label and path give way, cut in the middle.
        for (const char* name : {"autostartRowLabel", "autostartRowSecondLine"}) {
            // Even at the widest list column, the 80-character label and path of four still lose
            // their middle.
            const auto* text = rows[0]->findChild<ElidingLabel*>(QString::fromLatin1(name));
            ASSERT_NE(text, nullptr);
            EXPECT_TRUE(text->shownText().contains(QChar(0x2026))) << name;
        }
    }
}

// The owner or program line is drawn in the secondary colour, in the list as in the copy of the row that
// leads from an application's detail to the item; on the selected row it still stands out from the
// selection at least 4.5 : 1.
TEST_F(AutostartViewTests, TheOwnerOrProgramLineIsSecondary) {
    // The second line must be drawn in the secondary colour, both in the list and in the link copy
    // of the row.
    makeView();
    showDemo();
    // Waits for filling to finish, so the datenfalke row widget exists.
    ASSERT_TRUE(testing::waitFor([&] { return !view->isFillingRows(); }));
    auto* row = qobject_cast<AutostartItemRow*>(view->rowWidget(datenfalke));
    ASSERT_NE(row, nullptr);
    QWidget link;
    // linkButton builds a copy of the row inside a button whose parent is link; its second line is
    // checked like the list's.
    auto* button = AutostartItemRow::linkButton(
        *view->model()->list()->item(view->model()->list()->indexOf(datenfalke)), {}, nullptr, &link);
    button->resize(400, button->minimumHeight());
    link.resize(400, button->minimumHeight());
    link.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&link));
    auto* linkRow = button->findChild<AutostartItemRow*>();
    ASSERT_NE(linkRow, nullptr);
    // Returns the drawn image, the second line's area, and the ground colour taken one pixel in
    // from the row's left edge at mid height.
    const auto secondLineIn = [](QWidget& drawn, AutostartItemRow* shown) {
        const auto* line = shown->findChild<ElidingLabel*>(QStringLiteral("autostartRowSecondLine"));
        EXPECT_NE(line, nullptr);
        const QImage image = testing::DrawnColours::of(drawn);
        // The row's margin, beside its icon: what the line is drawn on.
        const QColor ground = image.pixelColor(shown->mapTo(&drawn, QPoint(1, shown->height() / 2)));
        return std::tuple{image, QRect(line->mapTo(&drawn, QPoint(0, 0)), line->size()), ground};
    };
    for (const auto& [name, drawn, shown] : {std::tuple{"list", view->list()->viewport(), row},
                                             std::tuple{"link", static_cast<QWidget*>(&link), linkRow}}) {
        SCOPED_TRACE(name);
        const auto [image, area, ground] = secondLineIn(*drawn, shown);
        // Secondary text blended over the sampled ground must appear within tolerance 16 in the
        // line's area. Primary text must not appear there within 40.
        EXPECT_TRUE(testing::DrawnColours::shows(
            image, testing::DrawnColours::over(Palette::secondaryText(), ground), 16, area));
        EXPECT_FALSE(testing::DrawnColours::shows(image, Palette::primaryText(), 40, area));
    }

    click(datenfalke);
    ASSERT_TRUE(view->list()->selectionModel()->isSelected(view->model()->list()->indexOf(datenfalke)));
    const auto [image, area, ground] = secondLineIn(*view->list()->viewport(), row);
    // After the click the ground has changed from the base colour, which shows the selection is
    // painted under the row.
    EXPECT_NE(ground, view->list()->palette().color(QPalette::Base))
        << "the selection is drawn under the row";
    // Measured against a point two pixels left of the line, on the selection fill, the text must
    // reach at least 4.5:1.
    EXPECT_GE(testing::DrawnColours::strongestContrast(image, area, area.topLeft() - QPoint(2, 0)), 4.5);
}

// A login item handled by System Settings gets no toggle or remove button, only a locked hint and
// a link.
TEST_F(AutostartViewTests, AnItemSystemSettingsManagesShowsTheReasonAndTheLoginItemsLink) {
    makeView();
    showDemo();
    click(tastenbaer);
    ASSERT_NE(detail(), nullptr);
    EXPECT_EQ(inDetail("autostartToggleButton"), nullptr);
    EXPECT_EQ(inDetail("autostartRemoveButton"), nullptr);
    auto* hint = inDetail<QWidget>("autostartReadOnlyHint");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(qobject_cast<HintLabel*>(hint)->text(),
              QStringLiteral("Wird in den Systemeinstellungen unter „Anmeldeobjekte“ verwaltet"));
    EXPECT_EQ(qobject_cast<HintLabel*>(hint)->symbol(), QStringLiteral("lock"));
    auto* settings = inDetail("autostartSettingsButton");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->text(), QStringLiteral("In Anmeldeobjekten öffnen"));

    // The link stays usable while an action runs elsewhere.
    rig.coordinator->gated = true;
    // Starts a gated security action that is not this screen's, so that canStartAction turns
    // false.
    rig.runner.fixSecurity(ostrakit::SecurityAction::checkForUpdates, ostrakit::ActionContext::security);
    ASSERT_TRUE(testing::waitFor([&] { return !view->model()->canStartAction(); }));
    ASSERT_NE(inDetail("autostartSettingsButton"), nullptr);
    EXPECT_TRUE(inDetail("autostartSettingsButton")->isEnabled());
    // The link stays enabled while the action runs, and clicking it hands the Login Items URL to
    // the environment's opener.
    inDetail("autostartSettingsButton")->click();
    EXPECT_EQ(opened, std::vector<std::string>{ostrakit::loginItemsURL()});
    // Releasing the action lets canStartAction return to true. Its result must not show as a
    // banner here.
    rig.coordinator->proceed.fire();
    ASSERT_TRUE(testing::waitFor([&] { return view->model()->canStartAction(); }));
    // A security result is not this screen's.
    EXPECT_FALSE(view->resultContainer()->isShowingResult());
}

// The empty state names three different causes: no presentation yet, a presentation with no
// entries, and a search that matches nothing.
TEST_F(AutostartViewTests, TheEmptyListSaysWhy) {
    makeView();
    // Before any presentation is set, the reason is noSnapshot.
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_EQ(view->emptyState()->reason(), InventoryEmptyState::Case::noSnapshot);

    // An empty presentation has no entries, and the no-selection view stays visible beside the
    // empty list.
    appModel.setPresentation(std::make_shared<ostrakit::PresentationSnapshot>());
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_EQ(view->emptyState()->reason(), InventoryEmptyState::Case::noEntries);
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("Keine Einträge"));
    EXPECT_EQ(view->emptyState()->symbol(), QStringLiteral("power.circle"));
    EXPECT_TRUE(view->noSelectionView()->isVisible());

    showDemo();
    EXPECT_FALSE(view->emptyState()->isVisible());
    // A search with no matches brings the empty state back with its own reason.
    window.setSearchText(MainSection::autostart, QStringLiteral("gibt es nicht"));
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_EQ(view->emptyState()->reason(), InventoryEmptyState::Case::noSearchResults);
}

// A focused record set before the view exists still selects its row once the view is built. Later
// focus changes scroll the new row to the middle.
TEST_F(AutostartViewTests, ADeepLinkSelectsAndCentresItsRowAlsoBeforeTheScreenIsShown) {
    showDemo();
    window.setFocusedRecordID(kodeschmiede);
    makeView();
    // A 300-pixel height makes the list scroll, so centring a row means something.
    view->resize(1000, 300);
    ASSERT_TRUE(testing::waitFor([&] { return detail() != nullptr; })) << "the deep link's detail shows";
    EXPECT_EQ(detail()->item().id(), kodeschmiede);

    // A row counts as centred when its centre lies within one row height of the viewport's middle.
    const auto centredAt = [&](const std::string& id) {
        const auto rect = view->list()->visualRect(view->model()->list()->indexOf(id));
        return std::abs(rect.center().y() - view->list()->viewport()->height() / 2) <= rect.height();
    };
    window.setFocusedRecordID(std::string("launchDaemon|system|de.wolkenfahrt.sync.helper"));
    ASSERT_TRUE(
        testing::waitFor([&] { return centredAt("launchDaemon|system|de.wolkenfahrt.sync.helper"); }));
    const auto target = view->model()->list()->indexOf("launchDaemon|system|de.wolkenfahrt.sync.helper");
    EXPECT_EQ(view->list()->currentIndex(), target);
    // Clearing the focus leaves the last focused item selected and its detail shown.
    window.setFocusedRecordID(std::nullopt);
    EXPECT_EQ(detail()->item().id(), "launchDaemon|system|de.wolkenfahrt.sync.helper");
}

}  // namespace
}  // namespace velmora::app
