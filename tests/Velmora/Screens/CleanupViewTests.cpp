/*
 * Exercises the cleanup screen's whole cycle as Qt widget tests: waiting for a first scan,
 * searching, cancelling and retrying, ticking rows, going out of date, confirming and running a
 * removal, and being rebuilt. The fixture builds a canned scan result with one cache file, one
 * autostart item and two grants. It also builds a CleanupModel whose search function counts its
 * calls and returns that result. Searches run only when a test calls executor.runNext, so each
 * test chooses when a search ends. Removals go through the rig's runner and coordinator, which
 * record each plan and can hold a removal until proceed fires.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "../../Ostrakit/Presentation/ChangeEventFixtures.hpp"
#include "../Models/ManualExecutor.hpp"
#include "../Models/RemovalFixtures.hpp"
#include "../QtTestApp.hpp"
#include "../ReaderStops.hpp"
#include "../WaitFor.hpp"
#include "ActionRunnerRig.hpp"
#include "Platform/SystemRoot.hpp"
#include "Velmora/Components/ActionConfirmationSheet.hpp"
#include "Velmora/Components/ActionResultContainer.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/ConfirmationButtonRow.hpp"
#include "Velmora/Components/EmptyStateWidget.hpp"
#include "Velmora/Components/SearchStatusView.hpp"
#include "Velmora/Models/CleanupModel.hpp"
#include "Velmora/Screens/CleanupView.hpp"
#include "Velmora/Screens/RemovalSelectionRows.hpp"
#include "Velmora/Shell/AppModel.hpp"

namespace velmora::app {
namespace {

using namespace ostrakit::testing;
using ostrakit::LeftoverCandidate;
using ostrakit::LeftoverConfidence;
using ostrakit::LeftoverKind;
using Phase = CancellableSearch::Phase;

using testing::candidate;

// The one cache candidate's path; it keys that row's check box and is compared against the file in
// the removal plan.
const std::string cachePath = "/Users/anna/Library/Caches/de.example.gone";

class CleanupViewTests : public ::testing::Test {
  protected:
    // The search lambda reads the result member at call time, so a test that edits result before a
    // search changes what that search returns.
    void SetUp() override {
        testing::application();
        ostrakit::OrphanGroup group;
        group.identifier = "de.example.gone";
        // 3'000'000 bytes is the size the summary reports as 3 MB once this row is ticked.
        group.candidates = {candidate(cachePath, LeftoverKind::caches, LeftoverConfidence::safe, 3'000'000)};
        result.groups = {group};
        auto orphanItem = itemOf("de.example.gone.helper");
        orphanItem.plistPath = "/Users/anna/Library/LaunchAgents/de.example.gone.helper.plist";
        result.autostartItems = {orphanItem};
        // Two grants for the same app; the found page must list both, yet neither gets a check
        // box.
        result.grants = {grantOf("Gone", "kTCCServiceCamera"), grantOf("Gone", "kTCCServiceNotAPane")};
        installed = std::make_shared<ostrakit::Snapshot>();
        installed->installedApps = {appOf("Notes")};
        // Stamps the result with the installed apps it was found against; a snapshot with a
        // different app list makes the result outdated.
        result.installedApps = ostrakit::InstalledAppsStamp(installed->installedApps);
        // The model copies lifetime here, so a test that changes lifetime must call SetUp again
        // for the model to see it.
        cleanup = std::make_unique<CleanupModel>(
            [this](const ostrakit::Snapshot&, std::stop_token) {
                ++scans;
                return result;
            },
            "/Users/anna", executor.function(), lifetime);
    }

    // Fires proceed if a test left a gated removal waiting, so no removal stays blocked past the
    // test.
    void TearDown() override {
        if (!rig.coordinator->proceed.isFired()) {
            rig.coordinator->proceed.fire();
        }
        // The observer calls into view, so it is cleared before the view is destroyed; otherwise a
        // later runner change would reach a dead view.
        rig.runner.setObserver({});
        view.reset();
        // Lets queued events from the destroyed view run out before the next test starts.
        QCoreApplication::processEvents();
    }

    // Replaces the monitoring state with only this snapshot; passing nullptr models the snapshot
    // going away.
    void withSnapshot(std::shared_ptr<const ostrakit::Snapshot> snapshot) {
        ostrakit::MonitoringState state;
        state.snapshot = std::move(snapshot);
        appModel.setMonitoring(state);
    }

    // Builds a fresh view over the same model and runner, so a second call shows whatever page and
    // ticks the model still holds. Opened links are recorded in opened instead of being followed.
    void open() {
        view = std::make_unique<CleanupView>(
            &appModel, CleanupView::Sources{cleanup.get(), &rig.runner, "/Users/anna",
                                            [this](const std::string& url) { opened.push_back(url); },
                                            std::make_shared<const ostrakit::ActionPolicy>(
                                                std::make_shared<const platform::SystemRoot>("/nonexistent-velmora-root"))});
        // Set after construction because the callback reaches the view through the view member.
        rig.runner.setObserver([this](ostrakit::ActionRunner::Property) { view->actionsChanged(); });
        view->resize(900, 700);
        view->show();
    }

    // On return the search has finished and its result is in place. A failed ASSERT here only
    // leaves this helper, not the calling test.
    void searchAndFinish() {
        QTest::mouseClick(view->searchButton(), Qt::LeftButton);
        ASSERT_FALSE(executor.jobs.empty());
        executor.runNext();
    }

    ostrakit::OrphanScanResult result;
    std::shared_ptr<ostrakit::Snapshot> installed;
    // How long a search result stays current before the view treats it as outdated.
    std::chrono::milliseconds lifetime = CleanupModel::defaultLifetime;
    testing::ManualExecutor executor;
    std::unique_ptr<CleanupModel> cleanup;
    testing::ActionRunnerRig rig;
    AppModel appModel;
    std::unique_ptr<CleanupView> view;
    std::vector<std::string> opened;
    // Counts calls to the search function; tests use it to prove that a search did or did not run.
    int scans = 0;
};

TEST_F(CleanupViewTests, NothingIsSearchedUntilAskedAndNotBeforeTheFirstScan) {
    open();
    // No snapshot yet, so the search button stays off and its tooltip explains why.
    EXPECT_FALSE(view->searchButton()->isEnabled());
    EXPECT_EQ(view->searchButton()->toolTip(), QStringLiteral("Erst nach dem ersten Scan möglich"));
    ASSERT_TRUE(view->isPlaceholderShown());
    EXPECT_EQ(view->placeholder()->title(), QStringLiteral("Noch nicht gesucht"));
    EXPECT_EQ(view->placeholder()->symbol(), QStringLiteral("trash.circle"));
    EXPECT_EQ(view->trashButton()->text(), QStringLiteral("In den Papierkorb legen …"));
    EXPECT_FALSE(view->trashButton()->isEnabled());
    EXPECT_TRUE(view->outdatedNotice()->isHidden());
    // Calling startSearch directly is refused as well: no job is queued and no scan runs.
    view->startSearch();
    EXPECT_EQ(scans, 0);
    EXPECT_TRUE(executor.jobs.empty());

    withSnapshot(installed);
    EXPECT_TRUE(view->searchButton()->isEnabled());
    EXPECT_EQ(view->searchButton()->toolTip(), QStringLiteral("Sucht nur – entfernt nichts"));
}

TEST_F(CleanupViewTests, ASearchCanBeCancelledAndRetriedAndShowsThePageByOwner) {
    withSnapshot(installed);
    open();
    QTest::mouseClick(view->searchButton(), Qt::LeftButton);
    EXPECT_FALSE(view->searchButton()->isEnabled());
    EXPECT_FALSE(view->searchStatus()->searchingRow()->isHidden());
    EXPECT_FALSE(view->isPlaceholderShown());

    view->searchStatus()->cancelButton()->click();
    EXPECT_FALSE(view->searchStatus()->cancelledRow()->isHidden());
    // The cancelled job still runs, but its result is dropped: no rows, and the cancelled row
    // stands in place of the placeholder.
    executor.runNext();
    EXPECT_EQ(view->rows(), nullptr);
    EXPECT_FALSE(view->isPlaceholderShown());

    view->searchStatus()->retryButton()->click();
    executor.runNext();
    EXPECT_TRUE(view->searchStatus()->searchingRow()->isHidden());
    EXPECT_TRUE(view->searchStatus()->cancelledRow()->isHidden());
    ASSERT_NE(view->rows(), nullptr);
    EXPECT_FALSE(view->list()->isHidden());
    // The cache file and the autostart item both start ticked.
    EXPECT_TRUE(view->rows()->checkBox(cachePath)->isChecked());
    EXPECT_TRUE(view->rows()->checkBox(std::string(result.autostartItems.front().id()))->isChecked());
    // Grants of removed apps are listed, never ticked.
    for (const auto& grant : result.grants) {
        EXPECT_EQ(view->rows()->checkBox(std::string(grant.id())), nullptr);
    }
    EXPECT_EQ(view->grantTexts().size(), 2);
    EXPECT_TRUE(view->grantTexts().front().startsWith(QStringLiteral("Gone · ")));
    ASSERT_FALSE(view->settingsButtons().isEmpty());
    // The settings button hands a system settings link to the open callback instead of opening it.
    QTest::mouseClick(view->settingsButtons().front(), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened.front().starts_with("x-apple.systempreferences:com.apple.preference.security?"));

    // Summary for the default ticks: one file of 3'000'000 bytes and one autostart item.
    EXPECT_EQ(view->summary()->text(), QStringLiteral("Ausgewählt: 1 Objekt (3 MB), 1 Autostart-Eintrag"));
    EXPECT_EQ(view->trashButton()->text(), QStringLiteral("In den Papierkorb legen …"));
    EXPECT_TRUE(view->trashButton()->isEnabled());

    // Only the autostart item left: nothing goes to the Trash.
    view->rows()->checkBox(cachePath)->click();
    // The button text changes because only an autostart item is ticked and no file would go to the
    // Trash.
    EXPECT_EQ(view->trashButton()->text(), QStringLiteral("Entfernen …"));
    view->rows()->checkBox(std::string(result.autostartItems.front().id()))->click();
    EXPECT_EQ(view->summary()->text(), QStringLiteral("Nichts ausgewählt"));
    EXPECT_FALSE(view->trashButton()->isEnabled());
}

// The found page holds the list of what can go; a screen reader meets nothing without a name on it,
// and the Tab key stops on the boxes and buttons in the list, not on the list as a whole.
TEST_F(CleanupViewTests, AReaderMeetsNothingUnnamedOnTheFoundPage) {
    withSnapshot(installed);
    open();
    searchAndFinish();
    ASSERT_NE(view->rows(), nullptr);
    ASSERT_TRUE(view->list()->isVisible());
    // The window must be active before Tab focus can be checked.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    EXPECT_TRUE(testing::nothingUnnamedToRead(view.get()));
    EXPECT_TRUE(testing::nothingUnnamedOnTab(view.get()));
}

TEST_F(CleanupViewTests, AnEmptyResultSaysSoAndStillShowsItsNotes) {
    // Assigning {} also clears the installed-apps stamp, so it is set again below to match the
    // snapshot.
    result = {};
    result.coverage = ostrakit::OrphanScanCoverage::incomplete("Spotlight ist aus");
    result.unreadableLocations = {"/Users/anna/Library/Containers"};
    result.installedApps = ostrakit::InstalledAppsStamp(installed->installedApps);
    withSnapshot(installed);
    open();
    searchAndFinish();
    ASSERT_TRUE(view->isPlaceholderShown());
    EXPECT_EQ(view->placeholder()->title(), QStringLiteral("Keine Reste gefunden"));
    EXPECT_TRUE(view->summary()->isHidden());
    EXPECT_FALSE(view->trashButton()->isEnabled());
    const QStringList notes = view->notes();
    // Two notes, in this order: first the coverage reason, then the locations that could not be
    // read.
    ASSERT_EQ(notes.size(), 2);
    EXPECT_TRUE(notes[0].contains(QStringLiteral("Spotlight ist aus")));
    EXPECT_TRUE(notes[1].startsWith(QStringLiteral("Nicht durchsucht (keine Leserechte): ")));
}

TEST_F(CleanupViewTests, AnOutdatedResultCannotBeActedOnUntilSearchedAgain) {
    withSnapshot(installed);
    open();
    searchAndFinish();
    ASSERT_TRUE(view->trashButton()->isEnabled());

    // Another application was installed since the search.
    auto changed = std::make_shared<ostrakit::Snapshot>(*installed);
    changed->installedApps.push_back(appOf("Neu"));
    // The new snapshot has two apps while the result was stamped with one, so the result is now
    // outdated; the list stays visible, but acting on it is turned off.
    withSnapshot(changed);
    EXPECT_TRUE(view->isResultStale());
    EXPECT_FALSE(view->outdatedNotice()->isHidden());
    EXPECT_FALSE(view->trashButton()->isEnabled());
    EXPECT_FALSE(view->list()->isHidden());
    // A confirmation opened before does nothing now.
    view->performRemoval(*cleanup->plan());
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.coordinator->plans.empty());

    // Stamps the next result with the new app list so that the search below comes back current.
    result.installedApps = ostrakit::InstalledAppsStamp(changed->installedApps);
    // The notice hides at once and a job is queued; the search only counts once runNext runs it,
    // taking scans from 1 to 2.
    QTest::mouseClick(view->outdatedSearchButton(), Qt::LeftButton);
    EXPECT_TRUE(view->outdatedNotice()->isHidden());
    EXPECT_EQ(scans, 1);
    executor.runNext();
    EXPECT_EQ(scans, 2);
    EXPECT_FALSE(view->isResultStale());

    // The snapshot gone counts as outdated too.
    withSnapshot(nullptr);
    EXPECT_TRUE(view->isResultStale());
    // With no snapshot, searching again is refused, just as before the first scan.
    EXPECT_FALSE(view->outdatedSearchButton()->isEnabled());
}

TEST_F(CleanupViewTests, AResultGrowsOutdatedWithTime) {
    lifetime = std::chrono::milliseconds(50);
    // Rebuilds the model with the 50 ms lifetime; SetUp reassigns the result members, so calling
    // it twice is harmless.
    SetUp();
    withSnapshot(installed);
    open();
    searchAndFinish();
    EXPECT_FALSE(view->isResultStale());
    // Polls for up to 5000 ms until the 50 ms lifetime has run out.
    ASSERT_TRUE(testing::waitFor([&] { return view->isResultStale(); }, 5000));
    EXPECT_FALSE(view->outdatedNotice()->isHidden());
    EXPECT_FALSE(view->trashButton()->isEnabled());
}

TEST_F(CleanupViewTests, ARemovalAsksFirstShowsItsProgressAndSearchesAgainAfterwards) {
    withSnapshot(installed);
    open();
    searchAndFinish();

    QTest::mouseClick(view->trashButton(), Qt::LeftButton);
    ASSERT_NE(view->confirmation(), nullptr);
    EXPECT_TRUE(view->pendingPlan().has_value());
    EXPECT_EQ(view->confirmation()->confirmation().title, "Reste in den Papierkorb legen?");
    // Escape dismisses the confirmation; no plan reaches the coordinator.
    QTest::keyClick(view->confirmation(), Qt::Key_Escape);
    EXPECT_TRUE(testing::waitFor([&] { return !view->pendingPlan().has_value(); })) << "the question is gone";
    EXPECT_TRUE(rig.coordinator->plans.empty());

    // Holds the removal in the coordinator until proceed fires, so the running state can be
    // checked.
    rig.coordinator->gated = true;
    QTest::mouseClick(view->trashButton(), Qt::LeftButton);
    QPushButton* confirm = view->confirmation()->buttonRow()->confirmButton();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), QStringLiteral("In den Papierkorb legen"));
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(testing::waitFor([&] { return !view->removalProgress()->isHidden(); }))
        << "the removal spins";
    EXPECT_EQ(view->removalProgress()->accessibleName(), QStringLiteral("Aktion läuft"));
    EXPECT_FALSE(view->trashButton()->isEnabled());
    // While a removal runs, the trash button is off but a search can still be started.
    EXPECT_TRUE(view->searchButton()->isEnabled());

    rig.coordinator->proceed.fire();
    ASSERT_TRUE(testing::waitFor([&] { return view->resultContainer()->isShowingResult(); }, 10000));
    EXPECT_TRUE(view->removalProgress()->isHidden());
    ASSERT_EQ(rig.coordinator->plans.size(), 1u);
    const auto& plan = rig.coordinator->plans.front();
    EXPECT_FALSE(plan.app.has_value());
    ASSERT_EQ(plan.files.size(), 1u);
    EXPECT_EQ(plan.files.front().path, cachePath);
    EXPECT_EQ(plan.autostartItems.size(), 1u);
    // The plan holds only what was ticked: the cache file and the autostart item, no app and no
    // grants, since grants never get a check box.
    EXPECT_TRUE(plan.grants.empty());
    // A new search over the state after the removal.
    EXPECT_EQ(cleanup->search().phase(), Phase::searching);
    EXPECT_FALSE(cleanup->presentation().has_value());
}

// Scans go on while the user chooses, and while the confirmation is up: one that ends in between, with
// the same applications installed, neither searches again nor touches the ticks, so the move takes what
// was ticked and shown even when a search now would find other things.
TEST_F(CleanupViewTests, AScanEndingWhileTheUserChoosesLeavesTheMoveAsTicked) {
    const std::string other = "/Users/anna/Library/Preferences/de.example.gone.plist";
    result.groups.front().candidates.push_back(
        candidate(other, LeftoverKind::preferences, LeftoverConfidence::safe, 4096));
    withSnapshot(installed);
    open();
    searchAndFinish();
    // Unticks the extra preferences file, leaving only the cache file ticked in the plan.
    view->rows()->checkBox(other)->click();
    const auto ticked = cleanup->plan();
    ASSERT_TRUE(ticked.has_value());
    ASSERT_EQ(ticked->files.size(), 1u);

    // What the next search would find instead.
    result.groups.front().candidates.erase(result.groups.front().candidates.begin());
    // Each call publishes a later snapshot with the same installed apps but a new autostart item
    // and time, standing for a scan that ended.
    const auto scanEnds = [&](int second) {
        auto later = std::make_shared<ostrakit::Snapshot>(*installed);
        later->takenAt = velmora::support::Date{static_cast<double>(second)};
        later->autostartItems.push_back(itemOf("de.example.new." + std::to_string(second)));
        withSnapshot(later);
    };
    scanEnds(1);
    // With the same apps installed, the finished scan changes neither the plan nor the ticks, and
    // scans stays at 1.
    EXPECT_EQ(cleanup->plan(), ticked);
    EXPECT_FALSE(view->rows()->checkBox(other)->isChecked());
    ASSERT_TRUE(view->trashButton()->isEnabled());

    QTest::mouseClick(view->trashButton(), Qt::LeftButton);
    ASSERT_NE(view->confirmation(), nullptr);
    scanEnds(2);
    QTest::mouseClick(view->confirmation()->buttonRow()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::waitFor([&] { return view->resultContainer()->isShowingResult(); }, 10000));
    ASSERT_EQ(rig.coordinator->plans.size(), 1u);
    // The confirmed plan equals the one ticked before both scans ended, even though a new search
    // would no longer find the cache file.
    EXPECT_EQ(rig.coordinator->plans.front(), *ticked);
    EXPECT_EQ(scans, 1);
}

// The summary has the room between the buttons: on one line wherever that line fits. The result list
// scrolls as far as its last row and no further.
TEST_F(CleanupViewTests, TheSummaryKeepsToOneLineAndTheListScrollsToItsLastRow) {
    // Rows with a note below their path, as most of the demo Mac's leftovers have: a note wraps when the
    // column is narrow, and must not stretch the page by the lines it would take there.
    for (int i = 0; i < 12; ++i) {
        auto row = candidate("/Users/anna/Library/Caches/de.example.gone/Teil " + std::to_string(i),
                             LeftoverKind::caches, LeftoverConfidence::safe, 4096);
        row.note = "Gehört vermutlich zu einer entfernten App, der Name passt aber nur ungefähr; bitte vor dem "
                   "Löschen prüfen, ob eine andere App den Ordner noch benutzt.";
        result.groups.front().candidates.push_back(row);
    }
    withSnapshot(installed);
    open();
    view->resize(900, 420);
    searchAndFinish();
    ASSERT_NE(view->rows(), nullptr);

    QLabel* summary = view->summary();
    // The rectangle the summary text needs when word-wrapped inside the label; a height under two
    // line spacings means it fits on one line.
    const auto needed = [summary] {
        return summary->fontMetrics().boundingRect(summary->contentsRect(),
                                                   int(summary->alignment()) | Qt::TextWordWrap, summary->text());
    };
    EXPECT_TRUE(testing::waitFor([&] {
        return summary->isVisible() && summary->contentsRect().contains(needed()) &&
               needed().height() < 2 * summary->fontMetrics().lineSpacing();
    })) << summary->text().toStdString() << ": " << summary->width() << " px wide, drawn in " << needed().width()
        << "×" << needed().height() << " with lines " << summary->fontMetrics().lineSpacing() << " apart";

    // Where the last row ends inside the scrolled page, and the page's margin below it.
    QScrollArea* list = view->list();
    // Bottom edge of the lowest visible row, mapped into the scrolled page's coordinates.
    const auto lastRowBottom = [&] {
        int bottom = 0;
        for (QWidget* row : view->rows()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (row->isVisible()) {
                bottom = std::max(bottom, row->mapTo(list->widget(), QPoint(0, row->height())).y());
            }
        }
        return bottom;
    };
    // The scroll range the list should have: for example, a last row ending at 1500 with a 20 px
    // margin in a 300 px viewport gives 1500 + 20 − 300 = 1220; it is never below 0.
    const auto scrollEnd = [&] {
        const int margin = list->widget()->layout()->contentsMargins().bottom();
        return std::max(0, lastRowBottom() + margin - list->viewport()->height());
    };
    EXPECT_TRUE(testing::waitFor([&] {
        // The maximum must be above 0 so the check proves the list scrolls at all, and must match
        // scrollEnd so the list stops at the last row.
        return list->verticalScrollBar()->maximum() > 0 && list->verticalScrollBar()->maximum() == scrollEnd();
    })) << "scrolls " << list->verticalScrollBar()->maximum() << " px, the last row ends at " << lastRowBottom()
        << " in a page of " << list->widget()->height() << " shown " << list->viewport()->height() << " high";
}

TEST_F(CleanupViewTests, LeavingTheScreenKeepsThePageAndTheSelection) {
    withSnapshot(installed);
    open();
    searchAndFinish();
    view->rows()->checkBox(cachePath)->click();
    // Destroying and reopening the view keeps the model, so the page and the ticks come back
    // without another search.
    view.reset();
    open();
    ASSERT_NE(view->rows(), nullptr);
    EXPECT_FALSE(view->rows()->checkBox(cachePath)->isChecked());
    // The unticked cache file stays out of the selection, so only the autostart item is counted.
    EXPECT_EQ(view->summary()->text(), QStringLiteral("Ausgewählt: 1 Autostart-Eintrag"));
}

}  // namespace
}  // namespace velmora::app
