/*
 * Tests two models. RemovalModel decides whether an installed app may be searched, runs its
 * leftover scan through a CancellableSearch, turns the result into a review, a selection and a
 * plan, and decides whether removal can be confirmed. CleanupModel scans a snapshot for orphaned
 * files, builds a page and a plan from the result, and marks that result expired after a lifetime.
 * Both fixtures use ManualExecutor, so scans run only at runNext and the scan lambdas count their
 * calls in `scans`. Watching the running state and expiry use real timers, so those tests wait on
 * the event loop.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <deque>

#include "../../Ostrakit/Presentation/ChangeEventFixtures.hpp"
#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "ManualExecutor.hpp"
#include "RemovalFixtures.hpp"
#include "Velmora/Models/CleanupModel.hpp"
#include "Velmora/Models/RemovalModel.hpp"

namespace velmora::app {
namespace {

using namespace ostrakit::testing;
using ostrakit::LeftoverCandidate;
using ostrakit::LeftoverConfidence;
using ostrakit::LeftoverKind;
using Phase = CancellableSearch::Phase;

using testing::ManualExecutor;

using FakeRunning = testing::SwitchableRunning;
using testing::candidate;
using testing::fooApp;

class RemovalModelTests : public ::testing::Test {
  protected:
    void SetUp() override {
        // The snapshot holds Foo, one camera grant and one autostart item owned by Foo's bundle
        // ID. The scan result has three candidates: the bundle itself, a safe cache and an
        // uncertain support folder.
        testing::application();
        auto snap = std::make_shared<ostrakit::Snapshot>();
        snap->installedApps = {fooApp()};
        snap->grants = {grantOf("Foo", "kTCCServiceCamera")};
        auto item = itemOf("de.example.Foo.agent");
        item.owner = ostrakit::AppIdentity{"de.example.Foo", std::nullopt, "Foo",
                                           ostrakit::SigningInfo::unknown, ostrakit::Presence::present};
        snap->autostartItems = {item};
        snapshot = snap;
        scanResult.candidates = {
            candidate(fooApp().path, LeftoverKind::appBundle, LeftoverConfidence::safe),
            candidate("/Users/anna/Library/Caches/de.example.Foo", LeftoverKind::caches,
                      LeftoverConfidence::safe),
            candidate("/Users/anna/Library/Application Support/Foo", LeftoverKind::applicationSupport,
                      LeftoverConfidence::uncertain),
        };
    }

    RemovalModel::Environment environment() {
        auto env = testing::removalEnvironment(
            [this](const ostrakit::InstalledApp&, const std::vector<ostrakit::InstalledApp>& apps,
                   std::stop_token) {
                ++scans;
                // The scan must receive the snapshot's installed list, which holds Foo alone.
                EXPECT_EQ(apps.size(), 1u);
                return scanResult;
            },
            running, executor);
        // A 10 ms check interval lets the waits below see a change in running state quickly.
        env.runningCheckInterval = std::chrono::milliseconds(10);
        return env;
    }

    std::shared_ptr<const ostrakit::Snapshot> snapshot;
    ostrakit::LeftoverScanResult scanResult;
    std::shared_ptr<FakeRunning> running = std::make_shared<FakeRunning>();
    ManualExecutor executor;
    int scans = 0;
};

TEST_F(RemovalModelTests, OnlyARemovableAppWithASnapshotIsSearched) {
    auto cask = fooApp();
    cask.origin = ostrakit::AppOrigin::Homebrew{"foo"};
    auto itself = fooApp();
    itself.bundleID = "de.quenlid.Velmora";
    struct Case {
        const char* name;
        ostrakit::InstalledApp app;
        std::shared_ptr<const ostrakit::Snapshot> snapshot;
    };
    // Three cases: an app with a cask origin, an app whose bundle ID equals the environment's own,
    // and a missing snapshot. In each, startSearch is a no-op: the phase stays idle, no job is
    // queued, and there is no plan.
    for (const auto& c : std::vector<Case>{
             {"cask", cask, snapshot}, {"itself", itself, snapshot}, {"no scan", fooApp(), nullptr}}) {
        SCOPED_TRACE(c.name);
        // The request's third field is set true only for `preview` further down.
        RemovalModel model({c.app, RemovalRequest::Mode::uninstall, false}, c.snapshot, environment());
        EXPECT_FALSE(model.canSearch());
        model.startSearch();
        EXPECT_EQ(model.search().phase(), Phase::idle);
        EXPECT_TRUE(executor.jobs.empty());
        EXPECT_EQ(model.plan(), std::nullopt);
        EXPECT_FALSE(model.canConfirm(true));
    }
}

TEST_F(RemovalModelTests, UninstallKeepsTheReviewsSelectionAndLeftoversModeKeepsOnlyFiles) {
    RemovalModel uninstall({fooApp(), RemovalRequest::Mode::uninstall, false}, snapshot, environment());
    ASSERT_TRUE(uninstall.canSearch());
    uninstall.startSearch();
    executor.runNext();
    ASSERT_TRUE(uninstall.review().has_value());
    // In uninstall mode the selection starts as the review's initial selection, which includes the
    // bundle itself.
    EXPECT_EQ(uninstall.selection(), uninstall.review()->initialSelection);
    EXPECT_TRUE(uninstall.selection().contains(fooApp().path));

    RemovalModel leftovers({fooApp(), RemovalRequest::Mode::leftovers, false}, snapshot, environment());
    leftovers.startSearch();
    executor.runNext();
    const auto& selected = leftovers.selection();
    // Leftovers mode keeps only files: the bundle, the grant and the autostart item are all left
    // unselected.
    EXPECT_FALSE(selected.contains(fooApp().path));
    EXPECT_FALSE(selected.contains(std::string(snapshot->grants[0].id())));
    EXPECT_FALSE(selected.contains(std::string(snapshot->autostartItems[0].id())));
    EXPECT_TRUE(selected.contains("/Users/anna/Library/Caches/de.example.Foo"));
    EXPECT_EQ(leftovers.search().phase(), Phase::finished);
}

TEST_F(RemovalModelTests, ASecondSearchClearsTheReviewAtOnceAndKeepsTheSelection) {
    RemovalModel model({fooApp(), RemovalRequest::Mode::uninstall, false}, snapshot, environment());
    model.startSearch();
    executor.runNext();
    const ostrakit::RemovalSelection chosen(
        std::set<std::string>{"/Users/anna/Library/Application Support/Foo"});
    model.setSelection(chosen);
    QSignalSpy review(&model, &RemovalModel::reviewChanged);
    model.startSearch();
    // A new search clears the review at once, with one signal, and drops the plan, but the user's
    // selection survives.
    EXPECT_EQ(review.count(), 1);
    EXPECT_FALSE(model.review().has_value());
    EXPECT_EQ(model.plan(), std::nullopt);
    EXPECT_EQ(model.selection(), chosen);
    model.search().cancel();
    executor.runNext();
    // A cancelled search delivers nothing, so confirming stays off.
    EXPECT_FALSE(model.review().has_value());
    EXPECT_FALSE(model.canConfirm(true));
}

TEST_F(RemovalModelTests, ConfirmingNeedsAFinishedSearchAPlanAQuitAppAndFreeActions) {
    RemovalModel model({fooApp(), RemovalRequest::Mode::leftovers, false}, snapshot, environment());
    model.startSearch();
    EXPECT_FALSE(model.canConfirm(true));
    executor.runNext();
    EXPECT_TRUE(model.canConfirm(true));
    // Even with a finished search and a plan, canConfirm(false) stays false.
    EXPECT_FALSE(model.canConfirm(false));
    ASSERT_TRUE(model.plan().has_value());
    // Of the three scanned candidates, only one becomes a planned file in leftovers mode.
    EXPECT_EQ(model.plan()->files.size(), 1u);

    // An empty selection gives an empty plan, and an empty plan cannot be confirmed.
    model.setSelection({});
    EXPECT_TRUE(model.plan()->isEmpty());
    EXPECT_FALSE(model.canConfirm(true));
    model.setSelection(
        ostrakit::RemovalSelection(std::set<std::string>{"/Users/anna/Library/Caches/de.example.Foo"}));

    // A running app blocks confirming. The watcher polls every 10 ms and notices the quit within
    // the wait's limit.
    running->running = true;
    model.startWatchingRunningState();
    EXPECT_TRUE(model.isAppRunning());
    EXPECT_FALSE(model.canConfirm(true));
    running->running = false;
    ASSERT_TRUE(testing::waitFor([&] { return !model.isAppRunning(); }, 2000));
    EXPECT_TRUE(model.canConfirm(true));
    model.stopWatchingRunningState();
    EXPECT_FALSE(model.isWatching());

    RemovalModel preview({fooApp(), RemovalRequest::Mode::leftovers, true}, snapshot, environment());
    preview.startSearch();
    executor.runNext();
    // With the request's third field true, a finished search still cannot be confirmed.
    EXPECT_FALSE(preview.canConfirm(true));
}

class CleanupModelTests : public ::testing::Test {
  protected:
    void SetUp() override { testing::application(); }

    // The scan ignores the snapshot and returns whatever the test put in `result`.
    std::unique_ptr<CleanupModel> makeModel(
        std::chrono::milliseconds lifetime = CleanupModel::defaultLifetime) {
        return std::make_unique<CleanupModel>(
            [this](const ostrakit::Snapshot&, std::stop_token) {
                ++scans;
                return result;
            },
            "/Users/anna", executor.function(), lifetime);
    }

    ostrakit::OrphanScanResult result;
    ManualExecutor executor;
    int scans = 0;
    std::shared_ptr<const ostrakit::Snapshot> snapshot = std::make_shared<ostrakit::Snapshot>();
};

TEST_F(CleanupModelTests, ASearchBuildsThePageAndItsSelection) {
    ostrakit::OrphanGroup group;
    group.identifier = "de.example.removed";
    group.candidates = {candidate("/Users/anna/Library/Caches/de.example.removed", LeftoverKind::caches,
                                  LeftoverConfidence::safe)};
    result.groups = {group};
    auto model = makeModel();
    EXPECT_EQ(model->plan(), std::nullopt);
    model->startSearch(snapshot);
    EXPECT_EQ(model->search().phase(), Phase::searching);
    executor.runNext();
    ASSERT_TRUE(model->presentation().has_value());
    EXPECT_EQ(model->selection(), model->presentation()->initialSelection);
    ASSERT_TRUE(model->plan().has_value());
    // The plan holds one file for each selected entry.
    EXPECT_EQ(model->plan()->files.size(), model->selection().selected.size());
}

TEST_F(CleanupModelTests, ANewSearchClearsThePageAndAnOldTimerNeverExpiresTheNewResult) {
    auto model = makeModel(std::chrono::milliseconds(200));
    model->startSearch(snapshot);
    executor.runNext();
    ASSERT_TRUE(model->presentation().has_value());
    QSignalSpy expired(model.get(), &CleanupModel::expiredChanged);
    // Half of the 200 ms lifetime has passed when the second search starts.
    QTest::qWait(100);
    model->startSearch(snapshot);
    EXPECT_FALSE(model->presentation().has_value());
    EXPECT_FALSE(model->result().has_value());
    model->search().cancel();
    executor.runNext();
    // Cancelled: no page, no plan, no expiry.
    EXPECT_FALSE(model->presentation().has_value());
    EXPECT_EQ(model->plan(), std::nullopt);
    // 100 plus 300 ms is well past when the first result would have expired, yet no expiry is
    // signalled, so the old timer does not act on the new search.
    QTest::qWait(300);
    EXPECT_EQ(expired.count(), 0);
    EXPECT_FALSE(model->isExpired());
}

TEST_F(CleanupModelTests, AResultExpiresOnceAndKeepsItsPage) {
    auto model = makeModel(std::chrono::milliseconds(50));
    model->startSearch(snapshot);
    executor.runNext();
    QSignalSpy expired(model.get(), &CleanupModel::expiredChanged);
    ASSERT_TRUE(testing::waitFor([&] { return model->isExpired(); }, 2000));
    // The extra wait shows the expiry is signalled only once; the page and the plan stay in place.
    QTest::qWait(100);
    EXPECT_EQ(expired.count(), 1);
    EXPECT_TRUE(model->presentation().has_value());
    EXPECT_TRUE(model->plan().has_value());
    // A new search takes the flag back at once.
    model->startSearch(snapshot);
    EXPECT_FALSE(model->isExpired());
}

}  // namespace
}  // namespace velmora::app
