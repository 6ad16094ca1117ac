/*
 * Tests the removal sheet dialog against a fixture that builds one snapshot for the app Foo: one
 * camera grant, one user launch agent owned by Foo, and a scan result of three leftover
 * candidates. services() wires each sheet to a removal model whose leftover scan returns the
 * fixture's scanResult, to a switchable running probe, to a scripted action runner and to a
 * terminate hook that counts calls. open() replaces the current sheet and shows it. The queued
 * leftover search runs only when a test calls finishSearch() or executor.runNext(), so each test
 * picks the state it inspects. The tests cover the routes that offer nothing to remove, how the
 * selection drives the confirm button, what blocks removal, layout inside a parent window,
 * keyboard closing, and screen-reader access while the list is rebuilt.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <string>

#include "../../Ostrakit/Presentation/ChangeEventFixtures.hpp"
#include "../AccessibleReader.hpp"
#include "../Models/ManualExecutor.hpp"
#include "../Models/RemovalFixtures.hpp"
#include "../QtTestApp.hpp"
#include "../ReaderStops.hpp"
#include "../WaitFor.hpp"
#include "ActionRunnerRig.hpp"
#include "Velmora/Components/ConfirmationButtonRow.hpp"
#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/InfoLabel.hpp"
#include "Velmora/Components/SearchStatusView.hpp"
#include "Velmora/Screens/RemovalSelectionRows.hpp"
#include "Velmora/Screens/RemovalSheet.hpp"

namespace velmora::app {
namespace {

using namespace ostrakit::testing;
using ostrakit::LeftoverCandidate;
using ostrakit::LeftoverConfidence;
using ostrakit::LeftoverKind;

using testing::candidate;
using testing::fooApp;
using testing::SwitchableRunning;

// Owns every collaborator of the sheet, so a test can change the running state, the scan result or
// the helper lock between steps and see the sheet react.
class RemovalSheetTests : public ::testing::Test {
  protected:
    // The three candidates differ in confidence: the app bundle and the caches are safe and the
    // Application Support folder is uncertain. In uninstall mode this makes the first two start
    // ticked and the third unticked. Each is 2,000,000 bytes.
    void SetUp() override {
        testing::application();
        auto snap = std::make_shared<ostrakit::Snapshot>();
        snap->installedApps = {fooApp()};
        snap->grants = {grantOf("Foo", "kTCCServiceCamera")};
        auto item = itemOf("de.example.Foo.agent");
        // The owner ties the launch agent to Foo, so the review offers it as a row beside the
        // grant.
        item.owner = ostrakit::AppIdentity{"de.example.Foo", std::nullopt, "Foo", ostrakit::SigningInfo::unknown,
                                           ostrakit::Presence::present};
        item.plistPath = "/Users/anna/Library/LaunchAgents/de.example.Foo.agent.plist";
        item.domain = ostrakit::AutostartDomain::user;
        snap->autostartItems = {item};
        snapshot = snap;
        scanResult.candidates = {
            candidate(fooApp().path, LeftoverKind::appBundle, LeftoverConfidence::safe, 2'000'000),
            candidate("/Users/anna/Library/Caches/de.example.Foo", LeftoverKind::caches, LeftoverConfidence::safe,
                      2'000'000),
            candidate("/Users/anna/Library/Application Support/Foo", LeftoverKind::applicationSupport,
                      LeftoverConfidence::uncertain, 2'000'000),
        };
    }

    // Fires the coordinator's gate if a test left it shut, so an action held inside the
    // coordinator can return. The runner's observer is then cleared before the sheet is destroyed,
    // because the observer calls into the sheet. processEvents() drains work still queued for the
    // GUI thread.
    void TearDown() override {
        if (!rig.coordinator->proceed.isFired()) {
            rig.coordinator->proceed.fire();
        }
        rig.runner.setObserver({});
        sheet.reset();
        QCoreApplication::processEvents();
    }

    // The scan lambda returns scanResult as it is at call time, not as it was when the services
    // were built. A test can therefore change the candidates between two searches of one sheet.
    RemovalSheet::Services services(std::shared_ptr<const ostrakit::Snapshot> with) {
        RemovalSheet::Services result;
        result.snapshot = std::move(with);
        result.model = testing::removalEnvironment(
            [this](const ostrakit::InstalledApp&, const std::vector<ostrakit::InstalledApp>&,
                   std::stop_token) { return scanResult; },
            running, executor);
        // A short poll interval lets a change of running->running reach the sheet within a few
        // event-loop turns. The running-app test depends on this.
        result.model.runningCheckInterval = std::chrono::milliseconds(10);
        result.actions = &rig.runner;
        // Each quit request from the sheet is counted, and it reports quitAnswer as the app's
        // reply: true means the app agreed to quit.
        result.terminate = [this](const ostrakit::InstalledApp&) {
            ++terminations;
            return quitAnswer;
        };
        return result;
    }

    // preview is passed through to the request. With withSnapshot false the sheet gets a null
    // snapshot, which leads it to the no-scan-yet route.
    void open(ostrakit::InstalledApp app, RemovalRequest::Mode mode = RemovalRequest::Mode::uninstall,
              bool preview = false, bool withSnapshot = true) {
        // Assigning a new sheet destroys the previous one. A test can call open() several times in
        // a row.
        sheet = std::make_unique<RemovalSheet>(RemovalRequest{std::move(app), mode, preview},
                                               services(withSnapshot ? snapshot : nullptr));
        // The observer reads the sheet member when it fires, so it always notifies the sheet that
        // is current at that moment.
        rig.runner.setObserver([this](ostrakit::ActionRunner::Property) { sheet->actionsChanged(); });
        sheet->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    }

    // Lets the leftover search deliver.
    void finishSearch() {
        ASSERT_FALSE(executor.jobs.empty());
        executor.runNext();
    }

    std::shared_ptr<const ostrakit::Snapshot> snapshot;
    ostrakit::LeftoverScanResult scanResult;
    std::shared_ptr<SwitchableRunning> running = std::make_shared<SwitchableRunning>();
    testing::ManualExecutor executor;
    testing::ActionRunnerRig rig;
    std::unique_ptr<RemovalSheet> sheet;
    // Number of times the sheet asked the app to quit.
    int terminations = 0;
    // The reply the terminate hook gives; false simulates an app that refuses to quit.
    bool quitAnswer = true;
};

TEST_F(RemovalSheetTests, ThisProgramAndHomebrewCasksRemoveNothingHere) {
    auto itself = fooApp();
    // This bundle ID marks the app as the program itself. The sheet then shows only a close button
    // and queues no search.
    itself.bundleID = "de.quenlid.Velmora";
    open(itself);
    EXPECT_EQ(sheet->routeName(), QStringLiteral("velmoraItself"));
    ASSERT_NE(sheet->selfRemovalText(), nullptr);
    EXPECT_TRUE(sheet->selfRemovalText()->text().startsWith(QStringLiteral("Velmora kann sich nicht selbst entfernen.")));
    EXPECT_EQ(sheet->cancelButton()->text(), QStringLiteral("Schließen"));
    EXPECT_EQ(sheet->confirmButton(), nullptr);
    EXPECT_TRUE(executor.jobs.empty());
    EXPECT_TRUE(sheet->runningNoticeText().isEmpty());

    struct Case {
        RemovalRequest::Mode mode;
        QString sentence;
    };
    // Both modes lead to the Homebrew hint and differ only in its first sentence. Each iteration
    // opens a fresh sheet.
    for (const Case& c : {Case{RemovalRequest::Mode::leftovers,
                               QStringLiteral("Mit Homebrew installiert – solange Homebrew die App verwaltet, sucht "
                                              "Velmora keine Reste. Zum Entfernen im Terminal:")},
                          Case{RemovalRequest::Mode::uninstall,
                               QStringLiteral("Mit Homebrew installiert. Entferne die App im Terminal:")}}) {
        auto cask = fooApp();
        cask.origin = ostrakit::AppOrigin::Homebrew{"foo's app"};
        open(cask, c.mode);
        ASSERT_NE(sheet->homebrewHint(), nullptr);
        EXPECT_EQ(sheet->homebrewHint()->firstSentence(), c.sentence);
        // A token that needs quoting is written in single quotes, an inner quote as '\''.
        EXPECT_EQ(sheet->homebrewHint()->command(), QStringLiteral("brew uninstall --cask 'foo'\\''s app'"));
        EXPECT_EQ(sheet->cancelButton()->text(), QStringLiteral("Schließen"));
        EXPECT_EQ(sheet->confirmButton(), nullptr);
        // The copy button puts the exact shown command on the clipboard and records an
        // announcement for screen readers.
        QTest::mouseClick(sheet->homebrewHint()->copyButton(), Qt::LeftButton);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), sheet->homebrewHint()->command());
        EXPECT_EQ(sheet->homebrewHint()->lastAnnouncement(), QStringLiteral("Befehl kopiert"));
    }
}

TEST_F(RemovalSheetTests, BeforeTheFirstScanNothingIsSearchedOrOffered) {
    // Without a snapshot no search job is queued at all. The confirm button keeps its Trash label
    // but stays disabled.
    open(fooApp(), RemovalRequest::Mode::uninstall, false, false);
    ASSERT_NE(sheet->noSnapshotText(), nullptr);
    EXPECT_EQ(sheet->noSnapshotText()->text(), QStringLiteral("Die Reste-Suche ist erst nach dem ersten Scan möglich."));
    EXPECT_TRUE(sheet->searchStatus()->searchingRow()->isHidden());
    EXPECT_TRUE(sheet->searchStatus()->cancelledRow()->isHidden());
    EXPECT_TRUE(executor.jobs.empty());
    EXPECT_EQ(sheet->confirmButton()->text(), QStringLiteral("In den Papierkorb legen"));
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
}

TEST_F(RemovalSheetTests, TheReviewListsWhatGoesAndTheSelectionDecidesTheButton) {
    open(fooApp());
    EXPECT_EQ(sheet->titleText(), QStringLiteral("„Foo“ entfernen"));
    EXPECT_EQ(sheet->pathText(), QStringLiteral("/Applications/Foo.app"));
    // While the search is pending the searching row is shown and nothing can be confirmed.
    EXPECT_FALSE(sheet->searchStatus()->searchingRow()->isHidden());
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    finishSearch();

    ASSERT_NE(sheet->rows(), nullptr);
    EXPECT_TRUE(sheet->searchStatus()->searchingRow()->isHidden());
    // Rows for grants and autostart items are looked up by their id strings; rows for files are
    // looked up by their paths.
    const auto grantID = std::string(snapshot->grants.front().id());
    const auto itemID = std::string(snapshot->autostartItems.front().id());
    EXPECT_TRUE(sheet->rows()->checkBox(fooApp().path)->isChecked());
    EXPECT_TRUE(sheet->rows()->checkBox("/Users/anna/Library/Caches/de.example.Foo")->isChecked());
    EXPECT_FALSE(sheet->rows()->checkBox("/Users/anna/Library/Application Support/Foo")->isChecked());
    ASSERT_NE(sheet->rows()->checkBox(grantID), nullptr);
    ASSERT_NE(sheet->rows()->checkBox(itemID), nullptr);
    EXPECT_EQ(sheet->confirmButton()->text(), QStringLiteral("In den Papierkorb legen"));
    EXPECT_TRUE(sheet->confirmButton()->isEnabled());
    EXPECT_TRUE(sheet->summary()->text().startsWith(QStringLiteral("Ausgewählt: ")));
    EXPECT_FALSE(sheet->summaryNote()->isHidden());

    // Only rights and items left: nothing goes to the Trash.
    sheet->rows()->checkBox(fooApp().path)->click();
    sheet->rows()->checkBox("/Users/anna/Library/Caches/de.example.Foo")->click();
    EXPECT_EQ(sheet->confirmButton()->text(), QStringLiteral("Entfernen"));
    EXPECT_TRUE(sheet->summaryNote()->isHidden());

    // Unticks every ticked row, including the grant and autostart rows, to reach an empty
    // selection.
    for (const std::string& id : sheet->rows()->identifiers()) {
        if (sheet->rows()->checkBox(id)->isChecked()) {
            sheet->rows()->checkBox(id)->click();
        }
    }
    EXPECT_EQ(sheet->summary()->text(), QStringLiteral("Nichts ausgewählt"));
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
}

// A screen reader meets nothing without a name in the review, and the Tab key stops on the boxes and
// buttons in the list, not on the list as a whole.
TEST_F(RemovalSheetTests, AReaderMeetsNothingUnnamedInTheReview) {
    open(fooApp());
    finishSearch();
    ASSERT_NE(sheet->rows(), nullptr);
    // The window is made active first, so the Tab walk starts from a window that has keyboard
    // focus.
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    EXPECT_TRUE(testing::nothingUnnamedToRead(sheet.get()));
    EXPECT_TRUE(testing::nothingUnnamedOnTab(sheet.get()));
}

TEST_F(RemovalSheetTests, InLeftoversModeOnlyTheFilesStartTicked) {
    // In leftovers mode the app bundle, the grant and the launch agent start unticked. Only the
    // safe cache folder starts ticked.
    open(fooApp(), RemovalRequest::Mode::leftovers);
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Reste von „Foo“"));
    finishSearch();
    EXPECT_FALSE(sheet->rows()->checkBox(fooApp().path)->isChecked());
    EXPECT_TRUE(sheet->rows()->checkBox("/Users/anna/Library/Caches/de.example.Foo")->isChecked());
    EXPECT_FALSE(sheet->rows()->checkBox(std::string(snapshot->grants.front().id()))->isChecked());
    EXPECT_FALSE(sheet->rows()->checkBox(std::string(snapshot->autostartItems.front().id()))->isChecked());
}

TEST_F(RemovalSheetTests, ACancelledSearchOffersNothingUntilSearchedAgain) {
    open(fooApp());
    // Cancelling happens before the queued job runs. runNext() then lets the cancelled job finish,
    // and it must not produce any rows.
    sheet->searchStatus()->cancelButton()->click();
    EXPECT_FALSE(sheet->searchStatus()->cancelledRow()->isHidden());
    executor.runNext();
    EXPECT_EQ(sheet->rows(), nullptr);
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());

    // Retry queues a fresh job, which finishSearch() runs.
    sheet->searchStatus()->retryButton()->click();
    finishSearch();
    EXPECT_NE(sheet->rows(), nullptr);
    EXPECT_TRUE(sheet->confirmButton()->isEnabled());
}

TEST_F(RemovalSheetTests, ARunningAppBlocksTheRemovalUntilItHasEnded) {
    running->running = true;
    // The app is running and refuses to quit, so clicking the quit button only changes the notice
    // and leaves the confirm button disabled.
    quitAnswer = false;
    open(fooApp());
    finishSearch();
    EXPECT_EQ(sheet->runningNoticeText(), QStringLiteral("„Foo“ läuft – zum Entfernen zuerst beenden."));
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());

    QTest::mouseClick(sheet->quitButton(), Qt::LeftButton);
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(sheet->runningNoticeText(),
              QStringLiteral("„Foo“ läuft und hat das Beenden abgelehnt – bitte selbst beenden."));

    // Once the probe reports the app as ended, the sheet's polling clears the notice. The wait
    // allows up to 5000 ms for this.
    running->running = false;
    ASSERT_TRUE(testing::waitFor([&] { return sheet->runningNoticeText().isEmpty(); }, 5000));
    EXPECT_TRUE(sheet->confirmButton()->isEnabled());
}

TEST_F(RemovalSheetTests, APreviewOrAnotherRunningActionKeepsTheConfirmButtonDisabled) {
    // A preview sheet never enables confirmation, even with a finished search.
    open(fooApp(), RemovalRequest::Mode::uninstall, true);
    finishSearch();
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());

    open(fooApp());
    // The second open() replaced the preview sheet and queued a new job, which runs here.
    executor.runNext();
    ASSERT_TRUE(sheet->confirmButton()->isEnabled());
    // A helper activity holding the lock disables confirmation once the sheet is told the actions
    // have changed. Clearing the lock enables it again.
    rig.lock->setCurrent(ostrakit::HelperActivityLock::Activity::helperMaintenance);
    sheet->actionsChanged();
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    // A click that slips through does nothing.
    sheet->confirmButton()->setEnabled(true);
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->isVisible());
    rig.lock->setCurrent(std::nullopt);
    sheet->actionsChanged();
    EXPECT_TRUE(sheet->confirmButton()->isEnabled());
}

// The sheet hangs inside its window whatever the window's height: the list of what goes keeps 380 points
// where there is room and gives way down to 220 where there is not. A name of any length keeps the
// title's start and end ("entfernen") in view, and the whole title in the tooltip.
TEST_F(RemovalSheetTests, TheSheetFitsItsWindowAndALongNameKeepsTheTitlesEnd) {
    // The name mixes markup, a line break and 300 letters. This checks that the title shows it as
    // plain text on at most two lines.
    const std::string longName = "Bits & <b>Bytes</b>\nZweite Zeile " + std::string(300, 'n');
    for (int i = 0; i < 30; ++i) {
        // Thirty more rows make the list taller than the space it is given, so it grows to its
        // 380-point maximum wherever the window has room.
        scanResult.candidates.push_back(candidate("/Users/anna/Library/Caches/de.example.Foo." + std::to_string(i),
                                                  LeftoverKind::caches, LeftoverConfidence::safe, 1000));
    }
    struct Case {
        int windowHeight;
        bool longNameAndRunning;
        int listHeight;  // 0: anything from 220 to 380
    };
    // The window at its default height and taller, with the longest title and the running notice; and at
    // its smallest height with a short name.
    const Case cases[] = {{1000, true, 380}, {720, true, 0}, {600, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowHeight);
        auto app = fooApp();
        if (c.longNameAndRunning) {
            app.name = longName;
        }
        // Only the long-name cases run the app, so the running notice takes room in exactly those
        // cases.
        running->running = c.longNameAndRunning;
        // A local window stands in as the parent that the sheet is placed inside as a window-modal
        // child.
        QWidget window;
        window.resize(1100, c.windowHeight);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        sheet = std::make_unique<RemovalSheet>(RemovalRequest{app, RemovalRequest::Mode::uninstall, false},
                                               services(snapshot), &window);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        finishSearch();
        // Waits until the running notice matches the case: shown when the app runs, empty
        // otherwise.
        ASSERT_TRUE(testing::waitFor([&] { return sheet->runningNoticeText().isEmpty() != c.longNameAndRunning; }));
        auto* list = sheet->findChild<QScrollArea*>(QStringLiteral("removalList"));
        ASSERT_NE(list, nullptr);
        // The sheet takes the height of what it found, and its place in the window, in later turns.
        EXPECT_TRUE(testing::waitFor([&] {
            return window.geometry().contains(sheet->geometry()) &&
                   list->height() ==
                       (c.listHeight != 0 ? c.listHeight : std::clamp(list->height(), 220, 380));
        })) << "the sheet and its list take their height: "
            << list->height();

        const QRect inside = window.geometry();
        const QRect drawn = sheet->geometry();
        EXPECT_GE(drawn.top(), inside.top());
        EXPECT_LE(drawn.bottom(), inside.bottom());
        EXPECT_GE(list->height(), 220);
        EXPECT_LE(list->height(), 380);
        if (c.listHeight != 0) {
            EXPECT_EQ(list->height(), c.listHeight);
        }
        // Nothing in the sheet reaches past its edges.
        auto* buttons = sheet->findChild<ConfirmationButtonRow*>(QStringLiteral("confirmationButtonRow"));
        ASSERT_NE(buttons, nullptr);
        // Maps the bottom edge of the button row into sheet coordinates, so it can be compared
        // with the sheet's height.
        EXPECT_LE(buttons->mapTo(sheet.get(), QPoint(0, buttons->height())).y(), sheet->height());

        // The sheet is a child of the local window, so it is destroyed before the window goes out
        // of scope. Otherwise the window would delete its child while the unique_ptr still holds
        // it.
        if (!c.longNameAndRunning) {
            sheet.reset();
            continue;
        }
        auto* title = sheet->findChild<ElidingLabel*>(QStringLiteral("removalTitle"));
        ASSERT_NE(title, nullptr);
        // The name's line break stands as a space: the title keeps to the lines it is given.
        const QString whole = QStringLiteral("„Bits & <b>Bytes</b> Zweite Zeile ") + QString(300, QLatin1Char('n')) +
                              QStringLiteral("“ entfernen");
        EXPECT_EQ(sheet->titleText(), whole);
        EXPECT_TRUE(title->shownText().startsWith(QStringLiteral("„Bits & <b>Bytes</b>")));
        EXPECT_TRUE(title->shownText().endsWith(QStringLiteral("nnn“ entfernen")));
        // Counts the lines the shown text takes at the label's content width; the title may use at
        // most two.
        EXPECT_LE(ElidingLabel::lineCount(title->shownText(), title->font(), title->contentsRect().width()), 2);
        EXPECT_LE(title->mapTo(sheet.get(), QPoint(title->width(), 0)).x(), sheet->width());
        EXPECT_TRUE(title->toolTip().contains(QStringLiteral("Zweite Zeile ") + QString(300, QLatin1Char('n'))));
        EXPECT_TRUE(title->toolTip().contains(QStringLiteral("entfernen")));
        sheet.reset();
    }
}

TEST_F(RemovalSheetTests, ReturnAndEscapeCloseWithoutRemovingAndConfirmingHandsThePlanOn) {
    // Neither Return nor Escape triggers the confirm button: both reject the dialog and hand no
    // plan to the coordinator.
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        open(fooApp());
        finishSearch();
        QSignalSpy rejected(sheet.get(), &QDialog::rejected);
        QTest::keyClick(sheet.get(), static_cast<Qt::Key>(key));
        EXPECT_EQ(rejected.count(), 1);
        EXPECT_FALSE(sheet->isVisible());
    }
    EXPECT_TRUE(rig.coordinator->plans.empty());

    open(fooApp());
    finishSearch();
    QSignalSpy accepted(sheet.get(), &QDialog::accepted);
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(accepted.count(), 1);
    // The runner sends its result back through the GUI queue, so the wait keeps the event loop
    // turning until the result arrives, for up to 10 s.
    ASSERT_TRUE(testing::waitFor([&] { return rig.runner.lastResult().has_value(); }, 10000));
    ASSERT_EQ(rig.coordinator->plans.size(), 1u);
    EXPECT_EQ(rig.coordinator->plans.front().app, fooApp());
    EXPECT_EQ(rig.runner.lastResult()->context, ostrakit::ActionContext::apps);
}

TEST_F(RemovalSheetTests, ClosingTheSheetWhileItSearchesCancelsTheSearch) {
    open(fooApp());
    // Rejecting while the job is still queued marks the search cancelled. When the job runs
    // afterwards, no review is built.
    sheet->reject();
    EXPECT_EQ(sheet->model().search().phase(), CancellableSearch::Phase::cancelled);
    executor.runNext();
    EXPECT_FALSE(sheet->model().review().has_value());
}

// An assistive technology reads the sheet while its leftover list is made anew (each new search): it
// walks the list by index, reads nodes it learnt before, and answers every accessibility event as it
// comes, also the events of widgets that are being taken down. Nothing it can reach may be gone.
TEST_F(RemovalSheetTests, AnAssistiveTechnologyReadsTheListWhileItIsMadeAnew) {
    testing::AccessibleReader reader;
    // The reader also answers inside accessibility events, including those sent while widgets are
    // being destroyed.
    reader.setAnswersDuringEvents(true);
    open(fooApp());
    finishSearch();
    ASSERT_NE(sheet->rows(), nullptr);
    ASSERT_GT(reader.walk(sheet.get()), 20);
    // Reading goes on between any two turns of the event loop.
    QTimer client;
    // With a zero interval the timer fires on each turn of the event loop, so the reader keeps
    // walking the tree between every two steps of the test.
    QObject::connect(&client, &QTimer::timeout, [&] {
        reader.revisit();
        reader.walk(sheet.get());
    });
    client.start(0);
    // Every other search finds more leftovers than the list shows at once, so its scroll bar comes and
    // goes between the client's questions.
    const auto few = scanResult.candidates;
    auto many = few;
    for (int i = 0; i < 40; ++i) {
        many.push_back(candidate("/Users/anna/Library/Caches/de.example.Foo." + std::to_string(i),
                                 LeftoverKind::caches, LeftoverConfidence::safe, 1'000));
    }
    bool scrolled = false;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Even rounds use 43 candidates and odd rounds use 3. In both lists candidates[1] is the
        // caches folder, so the focused box below belongs to a row that the next search replaces.
        scanResult.candidates = round % 2 == 0 ? many : few;
        // The keyboard on a row of the list, as after ticking it.
        if (QCheckBox* box = sheet->rows()->checkBox(scanResult.candidates[1].path)) {
            box->setFocus();
            QTest::keyClick(box, Qt::Key_Space);
        }
        // Starts a new search on the current sheet. The scan lambda picks up this round's
        // candidates when the job runs.
        sheet->model().startSearch();
        QCoreApplication::processEvents();
        reader.revisit();
        finishSearch();
        reader.revisit();
        QCoreApplication::processEvents();
        // Runs the deferred deletions of the old rows now, so the reader's revisit meets their
        // destroyed nodes within this round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        reader.revisit();
        ASSERT_NE(sheet->rows(), nullptr);
        EXPECT_GT(reader.walk(sheet.get()), 20);
        // strangers() is static and must stay at zero: the reader never meets an object it cannot
        // account for.
        EXPECT_EQ(testing::AccessibleReader::strangers(), 0);
        // Across the rounds, at least one of the long lists must show the vertical scroll bar.
        scrolled =
            scrolled ||
            sheet->findChild<QScrollArea*>(QStringLiteral("removalList"))->verticalScrollBar()->isVisible();
    }
    client.stop();
    EXPECT_TRUE(scrolled);
    EXPECT_EQ(reader.answersPastTheEnd(), 0);
    EXPECT_GT(reader.eventsRead(), 0);
}

}  // namespace
}  // namespace velmora::app
