/*
 * Tests for ScanCoordinator, which runs several inventory sources, merges what they contribute
 * into one Snapshot and keeps records from a previous snapshot where a source could not deliver.
 * Each FakeSource runs a scripted body and counts its calls. A Gate can hold a body to stand for a
 * call that hangs, and a ManualContinuousClock lets timeouts fire without real waiting. Tests that
 * drive the clock first call waitForSleepers and only then advance, so that the advance lands on a
 * wait that has already begun. Otherwise it could pass before the coordinator starts timing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Ostrakit/Records/SnapshotFixtures.hpp"
#include "Ostrakit/Scanning/ScanCoordinator.hpp"
#include "Support/CancellationError.hpp"
#include "Support/ContinuousClock.hpp"
#include "Support/Log.hpp"

namespace ostrakit {
namespace {

using namespace std::chrono_literals;
using testing::grant;
using testing::installedApp;
using velmora::support::Date;
using velmora::support::ManualContinuousClock;

// A latch the tests open; a source waiting on it stands for a system call that does not return.
class Gate {
  public:
    // Sets the flag under the lock and notifies after releasing it, so a waiter that wakes can
    // take the mutex at once.
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        // The predicate makes wait return at once if open ran first, and it guards against
        // spurious wakeups.
        changed_.wait(lock, [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Counts each call and hands the coordinator's stop token to the scripted body.
class FakeSource final : public InventorySource {
  public:
    using Body = std::function<InventoryContribution(std::stop_token)>;

    FakeSource(std::string id, Body body) : id_{std::move(id)}, body_(std::move(body)) {}

    SourceID id() const override { return id_; }
    InventoryContribution collect(std::stop_token stop) const override {
        // Counted before the body runs, so a call that never returns still shows up in calls.
        ++calls;
        return body_(stop);
    }

    // Atomic and mutable because collect is const and may run on coordinator threads while the
    // test reads the count.
    mutable std::atomic<int> calls = 0;

  private:
    SourceID id_;
    Body body_;
};

// The lambda holds its own copy of the contribution, so every call returns the same records.
std::shared_ptr<FakeSource> delivering(std::string id, InventoryContribution contribution) {
    return std::make_shared<FakeSource>(std::move(id), [contribution](std::stop_token) { return contribution; });
}

// Fixes the standard security policy and a now-function that always yields Date{1000}, so takenAt
// is 1000 in every test. The expected "120 s" message shows that defaultSourceTimeout is 120
// seconds.
ScanCoordinator coordinator(std::vector<std::shared_ptr<const InventorySource>> sources,
                            std::shared_ptr<ManualContinuousClock> clock = std::make_shared<ManualContinuousClock>(),
                            std::chrono::nanoseconds timeout = ScanCoordinator::defaultSourceTimeout) {
    return ScanCoordinator(std::move(sources), SecurityPolicy::standard(), timeout, [] { return Date{1000}; },
                           std::move(clock));
}

// Real time, briefly: the hanging call's thread counts itself out right after it returns.
bool waitUntilIdle(const ScanCoordinator& scans) {
    // Polls up to 5000 times at 1 ms, about five seconds of real time, and stops early once
    // nothing is running.
    for (int attempt = 0; attempt < 5000 && !scans.runningSourceIndices().empty(); ++attempt) {
        std::this_thread::sleep_for(1ms);
    }
    return scans.runningSourceIndices().empty();
}

// Keeps only "scan" messages and expects each of them to be logged at error level.
std::vector<std::string> scanLogLines(const velmora::support::LogCapture& capture) {
    std::vector<std::string> lines;
    for (const auto& entry : capture.entries()) {
        if (entry.category == "scan") {
            EXPECT_EQ(entry.level, velmora::support::LogLevel::error);
            lines.push_back(entry.message);
        }
    }
    return lines;
}

TEST(ScanCoordinatorTests, AssemblesInSourceOrderWhateverOrderTheyFinishIn) {
    // The first source finishes last: it waits until the third has delivered.
    Gate thirdDone;
    InventoryContribution first;
    first.grants = {grant(TCCScope::system, "kTCCServiceCamera", "de.a")};
    first.limitations = {"erste Einschränkung", "zweite Einschränkung"};
    InventoryContribution third;
    third.installedApps = {installedApp("/Applications/B.app")};
    third.limitations = {"dritte"};
    // If the coordinator called sources one after another, this body would block forever, so the
    // test also shows that sources run concurrently.
    const auto slow = std::make_shared<FakeSource>("tcc.system", [&](std::stop_token) {
        thirdDone.wait();
        return first;
    });
    const auto failing = std::make_shared<FakeSource>(
        "launchd", [](std::stop_token) -> InventoryContribution { throw std::runtime_error("launchctl kaputt"); });
    const auto fast = std::make_shared<FakeSource>("apps", [&](std::stop_token) {
        thirdDone.open();
        return third;
    });
    velmora::support::LogCapture capture;

    Snapshot previous;
    previous.baselineSources = {SourceID::btm(), SourceID::launchd()};
    previous.autostartItems = {testing::autostartItem("de.alt.agent")};
    // The previous baseline holds btm and launchd. The result keeps both and adds the sources that
    // succeeded. Because launchd failed, its autostart items come from previous.
    const Snapshot snapshot = coordinator({slow, failing, fast}).collect(&previous);

    EXPECT_EQ(snapshot.takenAt, Date{1000});
    EXPECT_EQ(snapshot.grants, first.grants);
    EXPECT_EQ(snapshot.installedApps, third.installedApps);
    EXPECT_EQ(snapshot.sourceErrors, (std::vector<SourceError>{{SourceID::launchd(), "launchctl kaputt"}}));
    // Limitations are tagged with their source and keep source order: both tcc.system entries come
    // before apps.
    EXPECT_EQ(snapshot.sourceLimitations,
              (std::vector<SourceLimitation>{{SourceID::tccSystem(), "erste Einschränkung"},
                                             {SourceID::tccSystem(), "zweite Einschränkung"},
                                             {SourceID::apps(), "dritte"}}));
    // The failed source stays known and keeps its records; the others join the baseline.
    EXPECT_EQ(snapshot.baselineSources,
              (std::set<SourceID>{SourceID::apps(), SourceID::btm(), SourceID::launchd(), SourceID::tccSystem()}));
    EXPECT_EQ(snapshot.autostartItems, previous.autostartItems);
    EXPECT_EQ(scanLogLines(capture), std::vector<std::string>{"Quelle launchd fehlgeschlagen: launchctl kaputt"});
}

TEST(ScanCoordinatorTests, WithoutSourcesOnlyTheTimeAndThePreviousBaselineRemain) {
    Snapshot previous;
    previous.baselineSources = {SourceID::apps()};
    previous.installedApps = {installedApp("/Applications/A.app")};
    // Runs once without a previous snapshot and once with one. Only the baseline may differ
    // between the two runs, and no records are carried over.
    for (const Snapshot* before : {static_cast<const Snapshot*>(nullptr), static_cast<const Snapshot*>(&previous)}) {
        const Snapshot snapshot = coordinator({}).collect(before);
        EXPECT_EQ(snapshot.takenAt, Date{1000});
        EXPECT_TRUE(snapshot.installedApps.empty() && snapshot.grants.empty() && snapshot.sourceErrors.empty());
        EXPECT_EQ(snapshot.baselineSources, before ? previous.baselineSources : std::set<SourceID>{});
    }
}

TEST(ScanCoordinatorTests, KeepsPreviousAppsBelowFoldersReadOnlyInPart) {
    InventoryContribution partial;
    partial.installedApps = {installedApp("/Applications/Neu.app")};
    partial.incompleteFolders = {"/Applications/Sammlung"};
    Snapshot previous;
    previous.installedApps = {installedApp("/Applications/Sammlung/Alt.app"), installedApp("/Applications/Weg.app")};

    // Sammlung/Alt.app survives because its folder was only partly read. Weg.app is dropped
    // because its folder was fully read and no longer lists it.
    const Snapshot snapshot = coordinator({delivering("apps", partial)}).collect(&previous);

    std::vector<std::string> paths;
    for (const InstalledApp& app : snapshot.installedApps) {
        paths.push_back(app.path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/Applications/Neu.app", "/Applications/Sammlung/Alt.app"}));
}

TEST(ScanCoordinatorTests, HangingSourceTimesOutThenReportsStillRunningUntilItReturns) {
    const auto clock = std::make_shared<ManualContinuousClock>();
    Gate release;
    InventoryContribution late;
    late.grants = {grant(TCCScope::system, "kTCCServiceCamera", "de.spaet")};
    const auto hanging = std::make_shared<FakeSource>("tcc.system", [&](std::stop_token) {
        release.wait();
        return late;
    });
    InventoryContribution apps;
    apps.installedApps = {installedApp("/Applications/A.app")};
    const auto prompt = delivering("apps", apps);
    const ScanCoordinator scans = coordinator({hanging, prompt}, clock);

    auto first = std::async(std::launch::async, [&] { return scans.collect(nullptr); });
    // The scan must already be waiting on the clock, or the advance would be lost.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(119s);
    // After 119 s of clock time the scan must still be waiting. The 20 ms of real time gives it a
    // chance to return too early.
    EXPECT_EQ(first.wait_for(20ms), std::future_status::timeout);
    // The scan has to be waiting again before the last second is added.
    ASSERT_TRUE(clock->waitForSleepers(1));
    // The clock now totals 120 s, which meets the timeout. The hanging source becomes an error,
    // while the prompt source's apps are still delivered.
    clock->advance(1s);
    const Snapshot timedOut = first.get();
    EXPECT_EQ(timedOut.sourceErrors, (std::vector<SourceError>{
                                         {SourceID::tccSystem(), "Zeitüberschreitung: keine Antwort nach 120 s"}}));
    EXPECT_EQ(timedOut.installedApps, apps.installedApps);

    // A copy shares what is still running: no second call while the first hangs.
    const ScanCoordinator copy = scans;
    // The hanging call has not returned, so the source is reported as still running and is not
    // called a second time.
    const Snapshot stillRunning = copy.collect(&timedOut);
    EXPECT_EQ(stillRunning.sourceErrors,
              (std::vector<SourceError>{{SourceID::tccSystem(), ScanCoordinator::stillRunningMessage}}));
    EXPECT_EQ(hanging->calls, 1);
    // The prompt source was called once by each of the two scans.
    EXPECT_EQ(prompt->calls, 2);

    // Its late answer counts for no snapshot; once it has returned, the source is called again.
    release.open();
    // Required before the next collect. Without it the source could still be counted as running
    // and get stillRunningMessage again.
    ASSERT_TRUE(waitUntilIdle(scans));
    const Snapshot again = scans.collect(&stillRunning);
    EXPECT_EQ(hanging->calls, 2);
    EXPECT_TRUE(again.sourceErrors.empty());
    EXPECT_EQ(again.grants, late.grants);
}

// A scan started the moment the previous one has its answers finds no source still running.
TEST(ScanCoordinatorTests, BackToBackScansFindNoSourceStillRunning) {
    InventoryContribution apps;
    apps.installedApps = {installedApp("/Applications/A.app")};
    const ScanCoordinator scans =
        coordinator({delivering("apps", apps), delivering("tcc.system", {})}, std::make_shared<ManualContinuousClock>());
    // 500 scans in a row give many chances to catch a finished source that has not yet counted
    // itself out.
    Snapshot last = scans.collect(nullptr);
    for (int scan = 0; scan < 500; ++scan) {
        last = scans.collect(&last);
        // Prints the scan number and the first error message when the assertion fails.
        ASSERT_TRUE(last.sourceErrors.empty()) << scan << ": " << last.sourceErrors.front().message;
    }
}

TEST(ScanCoordinatorTests, TimedOutSourceIsAskedToStop) {
    const auto clock = std::make_shared<ManualContinuousClock>();
    std::promise<void> stopped;
    const auto polite = std::make_shared<FakeSource>("btm", [&](std::stop_token stop) -> InventoryContribution {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The predicate is always false, so only a stop request ends this wait. Reaching set_value
        // therefore proves the timeout requested a stop.
        wake.wait(lock, stop, [] { return false; });
        stopped.set_value();
        throw velmora::support::CancellationError();
    });
    const ScanCoordinator scans = coordinator({polite}, clock, 1500ms);
    auto scan = std::async(std::launch::async, [&] { return scans.collect(nullptr); });
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(1500ms);
    EXPECT_EQ(scan.get().sourceErrors,
              (std::vector<SourceError>{{SourceID::btm(), "Zeitüberschreitung: keine Antwort nach 1,5 s"}}));
    // Real time. The stop request has to reach the body, which the clock does not control.
    EXPECT_EQ(stopped.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(waitUntilIdle(scans));
}

TEST(ScanCoordinatorTests, CancelledScanThrowsAndLogsNothing) {
    const auto clock = std::make_shared<ManualContinuousClock>();
    Gate release;
    const auto hanging = std::make_shared<FakeSource>("apps", [&](std::stop_token) {
        release.wait();
        return InventoryContribution{};
    });
    const ScanCoordinator scans = coordinator({hanging}, clock);
    velmora::support::LogCapture capture;
    std::stop_source cancel;
    // Cancellation comes from the caller's stop token, not from the clock.
    auto scan = std::async(std::launch::async, [&] { return scans.collect(nullptr, cancel.get_token()); });
    ASSERT_TRUE(clock->waitForSleepers(1));
    cancel.request_stop();
    // The clock never advances here, so the CancellationError can only come from the cancel
    // request, and nothing is logged.
    EXPECT_THROW(scan.get(), velmora::support::CancellationError);
    EXPECT_TRUE(scanLogLines(capture).empty());
    // Lets the hanging body return so no source thread outlives the test.
    release.open();
    EXPECT_TRUE(waitUntilIdle(scans));
}

TEST(ScanCoordinatorTests, TimeoutMessageWritesSecondsTheGermanWay) {
    // Seconds use a decimal comma and a dot between thousands: 1500 ms gives "1,5" and 1200 s
    // gives "1.200". Whole seconds show no decimals, as in "30".
    const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
        {120s, "120"}, {1500ms, "1,5"}, {1200s, "1.200"}, {500ms, "0,5"}, {30s, "30"},
    };
    for (const auto& [timeout, number] : cases) {
        EXPECT_EQ(ScanCoordinator::timeoutMessage(timeout),
                  std::string("Zeitüberschreitung: keine Antwort nach ") + number + " s");
    }
}

}  // namespace
}  // namespace ostrakit
