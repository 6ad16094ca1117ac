/*
 * Unit tests for MonitoringEngine, with a fake for each collaborator. FakeSource supplies apps and
 * can hold a collection at a gate. FlakyStore wraps an in-memory SQLite store and can fail or hold
 * named operations. Recorder keeps the posts, FakeVerifier answers deep signature checks, and
 * BreakableRule throws on request. EngineFixture::make wires these together with a manual clock,
 * injected scan and wall times and a home-folder callback. scan() sends a reason through
 * FakeTriggers and reads the state stream until that scan's end shows up. Timing is steered by
 * gates and holds, and tests check the published states, the store's call counts, log lines and
 * the niceness of the worker threads.
 */
#include "Ostrakit/Monitoring/MonitoringEngine.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Ostrakit/Actions/EngineScanStateFeed.hpp"
#include "Ostrakit/History/SQLiteSnapshotStore.hpp"
#include "Ostrakit/History/SnapshotStoreError.hpp"
#include "Ostrakit/Monitoring/InvalidSignatureRule.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/CancellationError.hpp"
#include "Support/Log.hpp"
#include "tests/Ostrakit/Foundation/TempMac.hpp"
#include "tests/Ostrakit/Monitoring/MonitoringFakes.hpp"
#include "tests/Ostrakit/Records/SnapshotFixtures.hpp"

namespace ostrakit {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::FakeTriggers;
using velmora::support::CancellationError;
using velmora::support::Date;
using velmora::support::LogCapture;
using velmora::support::ManualContinuousClock;

// The applications the test puts on the Mac; a scan can be held at a gate while it collects.
class FakeSource final : public InventorySource {
  public:
    SourceID id() const override { return SourceID::apps(); }
    // Counts the call, records the calling thread's niceness and wakes waitForCalls, then blocks
    // until the gate is open or a stop is requested. A stop ends it with CancellationError instead
    // of returning a partial contribution.
    InventoryContribution collect(std::stop_token stop) const override {
        std::unique_lock lock(mutex_);
        ++calls_;
        // getpriority with the kernel thread id from SYS_gettid reads this thread's own nice value
        // on Linux, not the process's.
        niceness_.push_back(::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))));
        changed_.notify_all();
        // The stop_token overload of wait also returns when a stop is requested, even while the
        // gate is still closed.
        changed_.wait(lock, stop, [this] { return open_; });
        if (stop.stop_requested()) {
            throw CancellationError();
        }
        InventoryContribution contribution;
        // apps_ is read only after the gate opens, so setApps called while a collection waits
        // changes what that collection returns.
        contribution.installedApps = apps_;
        return contribution;
    }

    void setApps(std::vector<InstalledApp> apps) {
        std::lock_guard lock(mutex_);
        apps_ = std::move(apps);
    }
    void setOpen(bool open) {
        std::lock_guard lock(mutex_);
        open_ = open;
        changed_.notify_all();
    }
    bool waitForCalls(int count) const {
        std::unique_lock lock(mutex_);
        // Gives up after 10 seconds and returns false, so callers can assert instead of hanging.
        return changed_.wait_for(lock, 10s, [&] { return calls_ >= count; });
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The scheduling niceness of the thread each collection ran on.
    std::vector<int> niceness() const {
        std::lock_guard lock(mutex_);
        return niceness_;
    }

  private:
    // Mutable, like the counters below, because collect and the readers are const.
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    mutable int calls_ = 0;
    mutable std::vector<int> niceness_;
    // Open by default, so collections pass straight through until a test closes the gate.
    bool open_ = true;
    std::vector<InstalledApp> apps_;
};

// A real in-memory history whose operations can be made to fail, and which counts them.
class FlakyStore final : public SnapshotStore {
    std::mutex mutex_;
    std::condition_variable released_;
    // Operation names, as passed to run, that throw until fail(name, false) is called.
    std::set<std::string> failing_;
    // Operation names that block in run until hold(name, false) is called.
    std::set<std::string> held_;
    std::map<std::string, int> calls_;

    template <class F>
    auto run(const std::string& operation, F body) {
        {
            std::unique_lock lock(mutex_);
            ++calls_[operation];
            if (failing_.contains(operation)) {
                throw SnapshotStoreError::storeUnavailable("/tmp/History.store", "Platte voll");
            }
            released_.wait(lock, [&] { return !held_.contains(operation); });
        }
        return body();
    }

  public:
    std::optional<Snapshot> latestSnapshot() override { return run("latestSnapshot", [&] { return inner->latestSnapshot(); }); }
    std::vector<HistoryEvent> save(const Snapshot& snapshot, const std::vector<ChangeEvent>& events) override {
        return run("save", [&] { return inner->save(snapshot, events); });
    }
    void markChecked(Date at) override { run("markChecked", [&] { inner->markChecked(at); }); }
    std::optional<Date> lastCheckedAt() override { return run("lastCheckedAt", [&] { return inner->lastCheckedAt(); }); }
    std::vector<HistoryEvent> events(std::int64_t limit, const HistoryEvent* after) override {
        return run("events", [&] { return inner->events(limit, after); });
    }
    std::int64_t unreadCount() override { return run("unreadCount", [&] { return inner->unreadCount(); }); }
    void markAllRead() override { run("markAllRead", [&] { inner->markAllRead(); }); }
    void deleteEvents(Date before) override { run("deleteEvents", [&] { inner->deleteEvents(before); }); }
    using SnapshotStore::events;

    void fail(const std::string& operation, bool failing = true) {
        std::lock_guard lock(mutex_);
        if (failing) {
            failing_.insert(operation);
        } else {
            failing_.erase(operation);
        }
    }
    int calls(const std::string& operation) {
        std::lock_guard lock(mutex_);
        // operator[] inserts a zero for an operation never called, so unknown names read 0.
        return calls_[operation];
    }
    // A held operation waits, once called, until it is let go.
    void hold(const std::string& operation, bool holding = true) {
        std::lock_guard lock(mutex_);
        if (holding) {
            held_.insert(operation);
        } else {
            held_.erase(operation);
            released_.notify_all();
        }
    }

    // Tests read this directly to see what was really stored, without counting calls or hitting
    // failures.
    std::shared_ptr<SnapshotStore> inner = SQLiteSnapshotStore::inMemory();

};

class Recorder final : public UserNotifying {
  public:
    bool requestAuthorization() override { return true; }
    // Keeps only the title and the identifier; the body and destination are dropped.
    void post(const std::string& title, const std::string&, const std::string& identifier,
              const NotificationDestination&) override {
        std::lock_guard lock(mutex_);
        posts_.push_back({title, identifier});
    }
    std::vector<std::pair<std::string, std::string>> posts() const {
        std::lock_guard lock(mutex_);
        return posts_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> posts_;
};

class FakeVerifier final : public DeepSignatureVerifying {
  public:
    std::map<std::string, DeepSignatureVerdict> cachedVerdicts(const std::vector<std::string>& paths) const override {
        // Throws when cacheFails is set. Otherwise it returns entries only for the paths found in
        // cached, so the caller must check the rest.
        std::lock_guard lock(mutex_);
        if (cacheFails) {
            throw std::runtime_error("Cache kaputt");
        }
        std::map<std::string, DeepSignatureVerdict> result;
        for (const auto& path : paths) {
            if (const auto found = cached.find(path); found != cached.end()) {
                result.emplace(path, found->second);
            }
        }
        return result;
    }
    DeepSignatureVerdict verify(const std::string& path) override {
        // Read before locking, on the thread that runs the check.
        const int threadNiceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
        std::unique_lock lock(mutex_);
        checked.push_back(path);
        niceness.push_back(threadNiceness);
        changed_.notify_all();
        // No stop token here: a closed gate holds the check until setOpen(true), even during a
        // stop.
        changed_.wait(lock, [&] { return open; });
        // Checked after the gate, so a failing path is still recorded in checked and then throws,
        // and nothing is cached for it.
        if (failing.contains(path)) {
            throw std::runtime_error("Prüfung kaputt");
        }
        const auto found = verdicts.find(path);
        // Paths with no set verdict check as valid.
        const DeepSignatureVerdict verdict = found != verdicts.end() ? found->second : DeepSignatureVerdict::valid();
        // Kept like the real verifier keeps it, for the next scan's cache lookup.
        cached.insert_or_assign(path, verdict);
        return verdict;
    }
    void setOpen(bool value) {
        std::lock_guard lock(mutex_);
        open = value;
        changed_.notify_all();
    }
    bool waitForChecks(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return checked.size() >= count; });
    }
    std::vector<std::string> checks() {
        std::lock_guard lock(mutex_);
        return checked;
    }

    // Public, so tests can lock it to read niceness directly.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, DeepSignatureVerdict> cached;
    std::map<std::string, DeepSignatureVerdict> verdicts;
    std::vector<std::string> checked;
    // The scheduling niceness of the thread each check ran on.
    std::vector<int> niceness;
    bool open = true;
    std::set<std::string> failing;
    bool cacheFails = false;
};

// A rule that fails while asked to, as a collaborator that promises not to fail still might.
class BreakableRule final : public RiskRule {
  public:
    std::vector<RiskFinding> evaluate(const Snapshot&) const override {
        // Counts every evaluation, failed ones too, so tests can tell how often the snapshot was
        // rated.
        ++evaluations;
        if (failing) {
            throw std::runtime_error("Regel kaputt");
        }
        return {};
    }
    // Atomic because the test thread sets it while engine threads evaluate.
    std::atomic<bool> failing{false};
    mutable std::atomic<int> evaluations{0};
};

// Developer ID signed, notarized and with a team ID, so that in these tests findings come only
// from deep-check verdicts.
InstalledApp signedApp(const std::string& path, const std::string& version = "1.0") {
    InstalledApp app = testing::installedApp(path, version);
    app.bundleID = "com.example." + app.name;
    app.signing.kind = SigningInfo::Kind::developerID;
    app.signing.teamID = "TEAM123456";
    app.signing.isNotarized = true;
    return app;
}

struct EngineFixture : ::testing::Test {
    testing::TempMac mac;
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    std::shared_ptr<FlakyStore> store = std::make_shared<FlakyStore>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<ManualContinuousClock> clock = std::make_shared<ManualContinuousClock>();
    std::shared_ptr<FakeTriggers> triggers = std::make_shared<FakeTriggers>();
    std::shared_ptr<FakeVerifier> verifier = std::make_shared<FakeVerifier>();
    std::shared_ptr<BreakableRule> breakableRule = std::make_shared<BreakableRule>();
    std::atomic<bool> homeUnknown{false};
    // Each scan() adds 1 before sending, so the first scan's time is 1001, the next 1002, and so
    // on.
    std::atomic<double> scanTime{1000};
    // Kept apart from scan time; the pruning checks move it in hours and days.
    std::atomic<double> wallTime{1'000'000};
    std::unique_ptr<MonitoringEngine> engine;

    // Replacing engine destroys any engine made earlier; tests that make a second one also need
    // fresh triggers, because a stopped engine ends the old ones.
    MonitoringEngine& make(bool withVerifier = false) {
        ScanCoordinator coordinator({source}, SecurityPolicy{}, 120s, [this] { return Date{scanTime.load()}; }, clock);
        RiskEvaluator evaluator{{std::make_shared<InvalidSignatureRule>(mac.sharedRoot()), breakableRule}};
        engine = std::make_unique<MonitoringEngine>(
            std::move(coordinator), store, std::make_shared<ChangeNotifier>(recorder, 10s, 3, clock), triggers,
            std::move(evaluator), withVerifier ? verifier : nullptr, [this] { return Date{wallTime.load()}; },
            [this] {
                // As the app's callback fails when the console user is missing from the user list.
                if (homeUnknown) {
                    throw velmora::platform::SystemRootError(velmora::platform::SystemRootError::Kind::consoleUserUnknown,
                                                             "Konsolenbenutzer unbekannt");
                }
                // A fixed home folder; the log shows /Users/anna/Library/LaunchAgents shortened to
                // ~/Library/LaunchAgents.
                return std::string("/Users/anna");
            });
        return *engine;
    }

    // Sends a reason and waits for the scan it starts to publish its end.
    MonitoringState scan(const ScanReason& reason, StateBroadcaster<MonitoringState>::Stream& states) {
        // atomic<double> += (C++20) returns the new value; the scan this reason starts takes it as
        // its time.
        const double takenAt = scanTime += 1;
        EXPECT_TRUE(triggers->send(reason));
        // next() blocks for the next state and returns nullopt once the stream ends.
        while (auto state = states.next()) {
            // The check time has to match this scan's time, so states published while it still
            // scans, and older ends, are skipped.
            if (!state->isScanning && state->lastCheckedAt && state->lastCheckedAt->secondsSinceReferenceDate == takenAt) {
                return *state;
            }
        }
        ADD_FAILURE() << "states ended";
        return {};
    }
};

TEST_F(EngineFixture, LaunchUnchangedAndChangedScansStoreAndNotifyWhatIsNew) {
    LogCapture log;
    source->setApps({signedApp("/Applications/A.app")});
    auto& engine = make();
    auto states = engine.states();
    // A new stream first yields the current state.
    EXPECT_EQ(states.next(), MonitoringState{});
    engine.start();
    EXPECT_EQ(engine.lifecycle(), MonitoringEngine::Lifecycle::running);
    EXPECT_EQ(states.next(), MonitoringState{});  // start-up publishes the empty store as it is

    // First launch: no previous snapshot, so nothing is an event.
    auto first = scan(ScanReason::launch(), states);
    ASSERT_NE(first.snapshot, nullptr);
    EXPECT_EQ(first.snapshot->installedApps.size(), 1u);
    EXPECT_EQ(first.unreadCount, 0);
    EXPECT_EQ(store->calls("save"), 1);
    // The launch scan's time, written as the check time.
    EXPECT_EQ(store->inner->lastCheckedAt(), Date{1001});

    // Same content: only the check time is written.
    auto second = scan(ScanReason::interval(), states);
    EXPECT_EQ(store->calls("save"), 1);
    EXPECT_EQ(store->calls("markChecked"), 1);
    EXPECT_EQ(store->inner->lastCheckedAt(), Date{1002});
    EXPECT_EQ(second.snapshot->takenAt, Date{1002});

    // A new application: one stored event, unread, and notified when the window closes.
    source->setApps({signedApp("/Applications/A.app"), signedApp("/Applications/B.app")});
    auto third = scan(ScanReason::fileChange("/Users/anna/Library/LaunchAgents"), states);
    ASSERT_EQ(third.recentEvents.size(), 1u);
    EXPECT_EQ(third.unreadCount, 1);
    EXPECT_EQ(third.recentEvents[0].event.kind(), ChangeEvent::Kind::added);
    EXPECT_TRUE(recorder->posts().empty());
    // Advancing before the notifier sleeps on the manual clock could pass it by; waiting for one
    // sleeper makes the 10 s advance end its window.
    clock->waitForSleepers(1);
    clock->advance(10s);
    ASSERT_TRUE(eventually([&] { return recorder->posts().size() == 1; }));
    EXPECT_EQ(recorder->posts()[0].second, third.recentEvents[0].id.uuidString());

    engine.markAllRead();
    EXPECT_EQ(states.next()->unreadCount, 0);

    std::vector<std::string> scanLines;
    for (const auto& entry : log.entries()) {
        if (entry.category == "monitoring") {
            scanLines.push_back(entry.message);
        }
    }
    // One line per scan, naming its reason, with the home folder shortened to ~.
    EXPECT_EQ(scanLines, (std::vector<std::string>{"Scan: Start", "Scan: Intervall",
                                                   "Scan: Dateiänderung (~/Library/LaunchAgents)"}));
    // The triggers heard of each scan's end.
    EXPECT_TRUE(eventually([&] { return triggers->scansEnded() == 3; }));
    engine.stop();
    // After stop the stream ends.
    EXPECT_EQ(states.next(), std::nullopt);
}

TEST_F(EngineFixture, TheRatedResultIsPublishedWhileTheStoreStillWrites) {
    auto& engine = make();
    auto states = engine.states();
    engine.start();
    source->setApps({signedApp("/Applications/A.app")});
    scan(ScanReason::launch(), states);

    // Each scan publishes its snapshot, findings and check time while still scanning, before the store
    // has it; the end of the scan follows the write, with the history that the write made.
    struct Case {
        const char* what;
        std::vector<InstalledApp> apps;
        const char* heldOperation;
        std::size_t eventsWhileWriting;
        std::size_t eventsAtEnd;
    };
    // The first case adds B, so the scan saves, and while the save is held no event is stored yet.
    // The second case keeps A and B, so only markChecked is written, and B's event from the first
    // case is already in the history.
    const std::vector<Case> cases{
        {"a changed scan waits for its save",
         {signedApp("/Applications/A.app"), signedApp("/Applications/B.app")},
         "save",
         0,
         1},
        {"an unchanged scan waits for its check time",
         {signedApp("/Applications/A.app"), signedApp("/Applications/B.app")},
         "markChecked",
         1,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        source->setApps(c.apps);
        // Held before the reason is sent, so the write blocks as soon as it is called.
        store->hold(c.heldOperation);
        // Let go however the case ends: a held write would keep the engine from stopping.
        struct LetGo {
            FlakyStore& store;
            std::string operation;
            ~LetGo() { store.hold(operation, false); }
        } letGo{*store, c.heldOperation};
        const int writesBefore = store->calls(c.heldOperation);
        const double takenAt = scanTime += 1;
        ASSERT_TRUE(triggers->send(ScanReason::interval()));
        // Bounded, so that a state that never comes fails the case instead of hanging it.
        const velmora::support::SystemContinuousClock wall;
        // Each read waits at most 10 s of real time and then returns nullopt.
        const auto next = [&] { return states.next(wall.now() + 10s, wall); };
        std::optional<MonitoringState> early;
        while (auto state = next()) {
            // The first state that carries this scan's time is the result published before the
            // write.
            if (state->lastCheckedAt == Date{takenAt}) {
                early = std::move(state);
                break;
            }
        }
        ASSERT_TRUE(early);
        EXPECT_TRUE(early->isScanning);
        ASSERT_NE(early->snapshot, nullptr);
        EXPECT_EQ(early->snapshot->takenAt, Date{takenAt});
        EXPECT_EQ(early->snapshot->installedApps.size(), c.apps.size());
        EXPECT_EQ(early->recentEvents.size(), c.eventsWhileWriting);
        // The write is under way or about to be, and nothing of this scan is stored yet.
        ASSERT_TRUE(eventually([&] { return store->calls(c.heldOperation) == writesBefore + 1; }));
        // The held write has not reached the inner store yet.
        EXPECT_NE(store->inner->lastCheckedAt(), Date{takenAt});
        EXPECT_TRUE(engine.currentState().isScanning);

        store->hold(c.heldOperation, false);
        std::optional<MonitoringState> end;
        // After the release, the next non-scanning state is the scan's end, published after the
        // write.
        while (auto state = next()) {
            if (!state->isScanning) {
                end = std::move(state);
                break;
            }
        }
        ASSERT_TRUE(end);
        EXPECT_EQ(end->lastCheckedAt, Date{takenAt});
        EXPECT_EQ(store->inner->lastCheckedAt(), Date{takenAt});
        EXPECT_EQ(end->recentEvents.size(), c.eventsAtEnd);
    }
    engine.stop();
}

TEST_F(EngineFixture, ARelaunchComparesWithTheStoredSnapshot) {
    source->setApps({signedApp("/Applications/A.app")});
    {
        auto& engine = make();
        auto states = engine.states();
        engine.start();
        scan(ScanReason::launch(), states);
        // Only the stream goes out of scope; the engine stays until the next make replaces it.
        engine.stop();
    }
    // Same path with a new version, so the relaunch sees a modification.
    source->setApps({signedApp("/Applications/A.app", "2.0")});
    // The first engine's stop ended its triggers, so the second engine gets new ones.
    triggers = std::make_shared<FakeTriggers>();
    auto& engine = make();
    auto states = engine.states();
    engine.start();
    // The initial state was replaced by the loaded one before it was read.
    const auto loaded = states.next();
    ASSERT_TRUE(loaded && loaded->snapshot);
    // The check time written by the first engine's launch scan.
    EXPECT_EQ(loaded->lastCheckedAt, Date{1001});
    auto relaunch = scan(ScanReason::launch(), states);
    ASSERT_EQ(relaunch.recentEvents.size(), 1u);
    EXPECT_EQ(relaunch.recentEvents[0].event.kind(), ChangeEvent::Kind::modified);
    engine.stop();
    // Stopping delivers what the notifier held.
    EXPECT_EQ(recorder->posts().size(), 1u);
}

// Scans give way to the app's window and to the user's own work; the thread that asked is untouched.
TEST_F(EngineFixture, ScansRunAtBackgroundPriority) {
    const int ownNiceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    auto& engine = make();
    auto states = engine.states();
    engine.start();
    scan(ScanReason::launch(), states);
    scan(ScanReason::manual(), states);
    engine.stop();
    ASSERT_EQ(source->niceness().size(), 2u);
    for (const int scanNiceness : source->niceness()) {
        // At least 10, and never below the caller's own niceness, because an unprivileged thread
        // cannot lower its nice value.
        EXPECT_GE(scanNiceness, std::max(ownNiceness, 10));
    }
    // The test thread's niceness is unchanged, so only the scan threads were lowered.
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))), ownNiceness);
}

TEST_F(EngineFixture, ReasonsDuringAScanCollapseIntoOneMoreScanWithTheNewest) {
    LogCapture log;
    auto& engine = make();
    engine.start();
    // With the gate closed, the launch scan stays inside collect while the other reasons arrive.
    source->setOpen(false);
    triggers->send(ScanReason::launch());
    ASSERT_TRUE(source->waitForCalls(1));
    for (const auto& reason : {ScanReason::interval(), ScanReason::manual(), ScanReason::fileChange("/a"),
                               ScanReason::interval(), ScanReason::fileChange("/Library/LaunchDaemons")}) {
        triggers->send(reason);
    }
    // The forwarder has drained the triggers before the gate opens.
    ASSERT_TRUE(eventually([&] { return triggers->pending() == 0; }));
    source->setOpen(true);
    ASSERT_TRUE(source->waitForCalls(2));
    ASSERT_TRUE(eventually([&] { return !engine.currentState().isScanning && engine.currentState().lastCheckedAt; }));
    // A short pause to catch a third collection, if one came.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(source->calls(), 2);
    std::vector<std::string> scanLines;
    for (const auto& entry : log.entries()) {
        if (entry.category == "monitoring") {
            scanLines.push_back(entry.message);
        }
    }
    // The second scan logs only the newest of the five reasons.
    EXPECT_EQ(scanLines, (std::vector<std::string>{"Scan: Start", "Scan: Dateiänderung (/Library/LaunchDaemons)"}));
    engine.stop();
}

TEST_F(EngineFixture, StoreFailuresAreLoggedAndAbsorbed) {
    LogCapture log;
    // Start-up cannot load a baseline, so the launch scan runs without one.
    store->fail("latestSnapshot");
    source->setApps({signedApp("/Applications/A.app")});
    auto& engine = make();
    auto states = engine.states();
    engine.start();
    scan(ScanReason::launch(), states);
    store->fail("latestSnapshot", false);

    // A failed save still notifies, with identifiers made here, and the next scan does not repeat it.
    store->fail("save");
    source->setApps({signedApp("/Applications/A.app"), signedApp("/Applications/B.app")});
    auto failed = scan(ScanReason::manual(), states);
    EXPECT_EQ(failed.snapshot->installedApps.size(), 2u);
    // The save failed, so nothing is stored and nothing is unread.
    EXPECT_EQ(failed.unreadCount, 0);
    store->fail("save", false);
    scan(ScanReason::manual(), states);
    // The scan after the failed save finds nothing new and only writes the check time.
    EXPECT_TRUE(store->inner->events(10).empty());
    EXPECT_EQ(store->calls("markChecked"), 1);

    // Pruning: the first scan pruned; not again within a day, even after a failure.
    EXPECT_EQ(store->calls("deleteEvents"), 1);
    // An hour later: with the failure set, the count stays 1, so no prune was even tried.
    wallTime += 3600;
    store->fail("deleteEvents");
    scan(ScanReason::manual(), states);
    EXPECT_EQ(store->calls("deleteEvents"), 1);
    // A day later a prune is tried and fails; an hour after that it is not tried again, so the
    // failed attempt counts as that day's prune.
    wallTime += 86'400;
    scan(ScanReason::manual(), states);
    EXPECT_EQ(store->calls("deleteEvents"), 2);
    wallTime += 3600;
    scan(ScanReason::manual(), states);
    EXPECT_EQ(store->calls("deleteEvents"), 2);

    // History reads that fail keep what was there; marking read that fails still publishes.
    store->fail("events");
    store->fail("markAllRead");
    engine.markAllRead();
    // markAllRead and the history read both fail, yet a state is still published.
    EXPECT_TRUE(states.next().has_value());
    engine.stop();
    // The only post comes from the scan whose save failed.
    EXPECT_EQ(recorder->posts().size(), 1u);

    std::set<std::string> errors;
    for (const auto& entry : log.entries()) {
        if (entry.category == "monitoring" && entry.level == velmora::support::LogLevel::error) {
            // The text before ':' names the kind of error, so each kind is collected once.
            errors.insert(entry.message.substr(0, entry.message.find(':')));
        }
    }
    EXPECT_EQ(errors, (std::set<std::string>{"Gespeicherter Snapshot nicht geladen", "Snapshot nicht gespeichert",
                                             "Verlauf nicht bereinigt", "Verlauf nicht geladen",
                                             "Events nicht als gelesen markiert"}));
}

TEST_F(EngineFixture, RunsOnceAndStopsCleanlyInEveryPhase) {
    {
        LogCapture log;
        auto& engine = make();
        // Stopping before start already leaves the engine stopped, and the later start does
        // nothing.
        engine.stop();
        EXPECT_EQ(engine.lifecycle(), MonitoringEngine::Lifecycle::stopped);
        engine.start();
        // No consumer on the triggers shows that the refused start never began listening.
        EXPECT_FALSE(triggers->hasConsumer());
        auto states = engine.states();
        EXPECT_EQ(states.next(), MonitoringState{});
        // The stream gives the current state and then ends at once.
        EXPECT_EQ(states.next(), std::nullopt);
        ASSERT_FALSE(log.entries().empty());
        EXPECT_EQ(log.entries().back().message, "start() nach stop() ist wirkungslos: Die Engine läuft nur einmal.");
    }
    // Two starts at once run one start-up; a stop while collecting publishes the scan's end unchanged.
    triggers = std::make_shared<FakeTriggers>();
    auto& engine = make();
    std::jthread other([&] { engine.start(); });
    engine.start();
    other.join();
    // One load of the stored snapshot shows the two concurrent starts ran a single start-up.
    EXPECT_EQ(store->calls("latestSnapshot"), 1);
    auto states = engine.states();
    source->setOpen(false);
    triggers->send(ScanReason::launch());
    ASSERT_TRUE(source->waitForCalls(1));
    // The collection is blocked at the gate, and stop cancels it through its stop token.
    engine.stop();
    EXPECT_TRUE(triggers->ended());
    std::optional<MonitoringState> last;
    while (auto state = states.next()) {
        last = state;
    }
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->isScanning);
    // The cancelled scan publishes its end without a snapshot and without saving.
    EXPECT_EQ(last->snapshot, nullptr);
    EXPECT_EQ(store->calls("save"), 0);
}

TEST_F(EngineFixture, FreshSnapshotWaitsForAScanCheckedLateEnough) {
    source->setApps({signedApp("/Applications/A.app")});
    auto& engine = make();
    engine.start();
    auto states = engine.states();
    scan(ScanReason::launch(), states);
    // The stored check time is 1001; the scan freshSnapshot asks for will take 2000.
    scanTime = 2000;
    // Read as the actions read it: through the engine's state feed.
    FreshScanRequests requests(
        std::make_shared<EngineScanStateFeed>(std::shared_ptr<MonitoringEngine>(std::shared_ptr<void>(), &engine)));
    std::optional<Snapshot> fresh;
    std::jthread waiter([&] { fresh = requests.freshSnapshot(Date{2000}); });
    ASSERT_TRUE(eventually([&] { return source->calls() == 2; }));
    waiter.join();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->takenAt, Date{2000});
    // Exactly one scan request was sent to reach a check time of 2000.
    EXPECT_EQ(triggers->requests(), 1);
    engine.stop();
    // After the stop only the last state is left, and it is too old.
    EXPECT_EQ(requests.freshSnapshot(Date{5000}), std::nullopt);
}

TEST_F(EngineFixture, AFreshSnapshotIsTheScansEndNotItsResultPublishedBeforeTheWrite) {
    source->setApps({signedApp("/Applications/A.app")});
    auto& engine = make();
    engine.start();
    auto states = engine.states();
    scan(ScanReason::launch(), states);
    source->setApps({signedApp("/Applications/A.app"), signedApp("/Applications/B.app")});
    scanTime = 2000;
    // Holding the save keeps the scan between publishing its result and ending.
    store->hold("save");
    struct LetGo {
        FlakyStore& store;
        ~LetGo() { store.hold("save", false); }
    } letGo{*store};
    FreshScanRequests requests(std::make_shared<EngineScanStateFeed>(
        std::shared_ptr<MonitoringEngine>(std::shared_ptr<void>(), &engine)));
    std::atomic<bool> answered{false};
    std::optional<Snapshot> fresh;
    std::optional<Snapshot> storedWhenAnswered;
    std::jthread waiter([&] {
        fresh = requests.freshSnapshot(Date{2000});
        storedWhenAnswered = store->inner->latestSnapshot();
        answered = true;
    });
    // The scan's result is out, its write held: the request still waits.
    ASSERT_TRUE(eventually([&] {
        const auto state = engine.currentState();
        // Two saves: the launch scan's and this scan's, which is now held.
        return state.isScanning && state.lastCheckedAt == Date{2000} && store->calls("save") == 2;
    }));
    std::this_thread::sleep_for(50ms);
    // 50 ms after the result is out, the request still has no answer.
    EXPECT_FALSE(answered);
    store->hold("save", false);
    waiter.join();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->takenAt, Date{2000});
    ASSERT_TRUE(storedWhenAnswered);
    // By the time the request is answered, the store already holds this scan's snapshot.
    EXPECT_EQ(storedWhenAnswered->takenAt, Date{2000});
    engine.stop();
}

TEST_F(EngineFixture, DeepChecksRunOneByOneAfterTheScanAndReRateTheSnapshot) {
    // Cached.app already has an invalid verdict on record; B will be found invalid only by a real
    // check.
    verifier->cached.insert_or_assign("/Applications/Cached.app", DeepSignatureVerdict::invalid(-67061));
    verifier->verdicts.insert_or_assign("/Applications/B.app", DeepSignatureVerdict::invalid(-67061));
    source->setApps({signedApp("/Applications/A.app"), signedApp("/Applications/B.app"),
                     signedApp("/Applications/C.app"), signedApp("/Applications/Cached.app")});
    auto& engine = make(true);
    engine.start();
    auto states = engine.states();
    // Checks are held, so the scan's end can show only the cached verdict.
    verifier->setOpen(false);
    auto scanned = scan(ScanReason::launch(), states);
    // The cached verdict counts at once; the others are queued in target order.
    ASSERT_EQ(scanned.findings.size(), 1u);
    EXPECT_EQ(scanned.findings[0].recordID, "/Applications/Cached.app");
    // Kept to show later that the deep checks caused exactly one more rating.
    const int ratingsOfTheScan = breakableRule->evaluations;
    verifier->setOpen(true);
    ASSERT_TRUE(eventually([&] { return verifier->checks().size() == 3; }));
    EXPECT_EQ(verifier->checks(),
              (std::vector<std::string>{"/Applications/A.app", "/Applications/B.app", "/Applications/C.app"}));
    // The checks give way to everything else; the test's own thread keeps its priority.
    const int ownNiceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    {
        // Niceness is read under the verifier's own lock because checks record it on other
        // threads.
        std::lock_guard lock(verifier->mutex_);
        for (const int checkNiceness : verifier->niceness) {
            EXPECT_GE(checkNiceness, std::max(ownNiceness, 10));
        }
    }
    // Only B's verdict changed the findings, so exactly one more state came.
    const auto rated = states.next();
    ASSERT_TRUE(rated);
    EXPECT_EQ(rated->findings.size(), 2u);
    ASSERT_TRUE(eventually([&] { return engine.currentState().findings.size() == 2; }));
    std::this_thread::sleep_for(20ms);
    // Nothing else is waiting in the stream after the re-rated state.
    EXPECT_EQ(testing::available(states), std::nullopt);
    // A's and C's valid signatures could not change what the rules find: only B's verdict re-rated.
    EXPECT_EQ(breakableRule->evaluations, ratingsOfTheScan + 1);

    // A scan that drops an application while it is checked ignores the late verdict; stop ends the queue.
    verifier->setOpen(false);
    // D would be invalid, but its check stays held while the next scan drops it.
    verifier->verdicts.insert_or_assign("/Applications/D.app", DeepSignatureVerdict::invalid(-67061));
    source->setApps({signedApp("/Applications/A.app"), signedApp("/Applications/D.app"),
                     signedApp("/Applications/E.app")});
    scan(ScanReason::manual(), states);
    // A is not checked again because its earlier verdict is cached, so the fourth check is D's.
    ASSERT_TRUE(verifier->waitForChecks(4));
    EXPECT_EQ(verifier->checks().back(), "/Applications/D.app");
    source->setApps({signedApp("/Applications/A.app"), signedApp("/Applications/E.app")});
    scan(ScanReason::manual(), states);
    verifier->setOpen(true);
    ASSERT_TRUE(verifier->waitForChecks(5));
    EXPECT_EQ(verifier->checks().back(), "/Applications/E.app");
    ASSERT_TRUE(eventually([&] { return verifier->checks().size() == 5; }));
    std::this_thread::sleep_for(20ms);
    // D's invalid verdict arrived after D was gone and changed nothing.
    EXPECT_TRUE(engine.currentState().findings.empty());

    verifier->setOpen(false);
    source->setApps({signedApp("/Applications/F.app"), signedApp("/Applications/G.app")});
    scan(ScanReason::manual(), states);
    // F's check has started and is blocked at the gate.
    ASSERT_TRUE(verifier->waitForChecks(6));
    // F's check is let go only once the stop is under way, however slowly this thread gets there.
    std::jthread release([&] {
        while (engine.lifecycle() != MonitoringEngine::Lifecycle::stopped) {
            std::this_thread::sleep_for(1ms);
        }
        verifier->setOpen(true);
    });
    engine.stop();
    release.join();
    // Destroying the engine before the counts makes sure no check runs after it.
    this->engine.reset();
    EXPECT_EQ(verifier->checks().back(), "/Applications/F.app");
    // Six checks: G was never checked, because the stop ended the queue after F.
    EXPECT_EQ(verifier->checks().size(), 6u);
}

TEST_F(EngineFixture, WithoutAVerifierNothingIsChecked) {
    source->setApps({signedApp("/Applications/A.app")});
    auto& engine = make(false);
    engine.start();
    auto states = engine.states();
    auto scanned = scan(ScanReason::launch(), states);
    EXPECT_TRUE(scanned.findings.empty());
    engine.stop();
    // The verifier was never handed to the engine, so nothing reached it.
    EXPECT_TRUE(verifier->checks().empty());
}

TEST_F(EngineFixture, ACollaboratorThatThrowsEndsOnlyItsOwnTurnAndTheLoopGoesOn) {
    LogCapture log;
    // A's valid verdict is cached, so cases that read the cache do not check A again.
    verifier->cached.insert_or_assign("/Applications/A.app", DeepSignatureVerdict::valid());
    source->setApps({signedApp("/Applications/A.app")});
    auto& engine = make(true);
    auto states = engine.states();
    engine.start();
    scan(ScanReason::launch(), states);
    // Waits until some error entry has exactly this message.
    const auto errorLogged = [&](const std::string& line) {
        return eventually([&] {
            for (const auto& entry : log.entries()) {
                if (entry.level == velmora::support::LogLevel::error && entry.message == line) {
                    return true;
                }
            }
            return false;
        });
    };

    struct Case {
        const char* seam;
        std::function<void()> breakIt;
        std::string logged;
        // Whether the scan with the fault still gets to its new snapshot.
        bool scanCompletes;
    };
    // Only the failing rule stops the scan before its new check time. A missing home folder
    // affects only the log line, a cache read failure means every path is checked, and one failed
    // check lets the later ones run.
    const std::vector<Case> cases = {
        {"the home folder for the log line", [&] { homeUnknown = true; },
         "Benutzerordner nicht ermittelt: Konsolenbenutzer unbekannt", true},
        {"a risk rule", [&] { breakableRule->failing = true; }, "Scan fehlgeschlagen: Regel kaputt", false},
        {"the remembered verdicts", [&] { verifier->cacheFails = true; },
         "Gespeicherte Signaturprüfungen nicht gelesen: Cache kaputt", true},
        {"one deep check",
         [&] {
             std::lock_guard lock(verifier->mutex_);
             // Cleared so Broken.app is checked again instead of being answered from the verdicts
             // cached in earlier cases.
             verifier->cached.clear();
             verifier->failing.insert("/Applications/Broken.app");
         },
         "Signaturprüfung fehlgeschlagen: Prüfung kaputt", true},
    };
    const auto checksOf = [&](const std::string& path) {
        const auto checks = verifier->checks();
        return std::count(checks.begin(), checks.end(), path);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seam);
        c.breakIt();
        const double takenAt = scanTime += 1;
        const int collected = source->calls();
        const int ended = triggers->scansEnded();
        // Baselines taken before the faulty scan, so each case looks only at its own effects.
        const auto laterChecks = checksOf("/Applications/Later.app");
        source->setApps({signedApp("/Applications/A.app"), signedApp("/Applications/Broken.app"),
                         signedApp("/Applications/Later.app")});
        ASSERT_TRUE(triggers->send(ScanReason::manual()));
        ASSERT_TRUE(errorLogged(c.logged)) << c.logged;
        ASSERT_TRUE(eventually([&] { return source->calls() > collected && !engine.currentState().isScanning; }));
        // The check time reaches this scan's time only if the scan got as far as its snapshot.
        EXPECT_EQ(engine.currentState().lastCheckedAt == Date{takenAt}, c.scanCompletes);
        // A scan that failed has ended all the same.
        EXPECT_TRUE(eventually([&] { return triggers->scansEnded() > ended; }));
        // failing is filled only by the last case.
        if (!verifier->failing.empty()) {
            // The check after the one that failed still runs.
            EXPECT_TRUE(eventually([&] { return checksOf("/Applications/Later.app") > laterChecks; }));
        }

        // Mended, the loop scans the next reason as ever; deep checks go on past the one that failed.
        homeUnknown = false;
        breakableRule->failing = false;
        verifier->cacheFails = false;
        // Back to A alone, so the mended scan's outcome does not depend on Broken.app.
        source->setApps({signedApp("/Applications/A.app")});
        const auto next = scan(ScanReason::manual(), states);
        EXPECT_FALSE(next.isScanning);
        ASSERT_NE(next.snapshot, nullptr);
        EXPECT_EQ(next.snapshot->installedApps.size(), 1u);
        // The fault did not stop the engine; it still runs.
        EXPECT_EQ(engine.lifecycle(), MonitoringEngine::Lifecycle::running);
    }
    engine.stop();
}

}  // namespace
}  // namespace ostrakit
