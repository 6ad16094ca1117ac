/*
 * Tests ScanTriggers, which merges a folder watcher, a clock and explicit requests into one stream
 * of ScanReason: launch first, file-change bursts delivered after a debounce or a maximum delay,
 * periodic intervals and manual requests. The fixture uses a manual clock and a fake watcher, with
 * a 2s debounce, a 10s maximum delay and a 900s interval. schedule() shows the pending burst, the
 * due times and how many changes have been taken in. Nothing is watched or timed until reasons()
 * attaches the only consumer, and the consumer leaving stops both. Further tests check that a slow
 * watch start blocks nothing and that a throwing collaborator is logged while the other reasons
 * still arrive.
 */
#include "Ostrakit/Monitoring/ScanTriggers.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Ostrakit/Monitoring/FSEventsWatcher.hpp"
#include "Platform/FileEventStream.hpp"
#include "Support/Log.hpp"
#include "tests/Ostrakit/Foundation/TempMac.hpp"
#include "tests/Ostrakit/Monitoring/MonitoringFakes.hpp"

namespace ostrakit {
namespace {

using namespace std::chrono_literals;
using testing::available;
using testing::BreakableClock;
using testing::eventually;
using testing::FakeWatcher;
using velmora::support::AsyncStream;
using velmora::support::ContinuousInstant;
using velmora::support::ManualContinuousClock;

// at() gives the instant that many seconds after the clock's zero. advanceTo moves the manual
// clock by the gap from now, so each step names an absolute time.
ContinuousInstant at(std::chrono::seconds seconds) {
    return ContinuousInstant{} + seconds;
}

struct TriggersFixture : ::testing::Test {
    std::shared_ptr<ManualContinuousClock> clock = std::make_shared<ManualContinuousClock>();
    std::shared_ptr<FakeWatcher> watcher = std::make_shared<FakeWatcher>();
    // Arguments in order: watcher, folders watched in depth, single files, application folders
    // watched shallowly, debounce 2s, maximum delay 10s, interval 900s, and the clock.
    std::shared_ptr<ScanTriggers> triggers = std::make_shared<ScanTriggers>(
        watcher, std::vector<std::string>{"/Library/LaunchDaemons"}, std::vector<std::string>{"/etc/x.plist"},
        std::vector<std::string>{"/Applications"}, 2s, 10s, 900s, clock);

    void advanceTo(std::chrono::seconds seconds) { clock->advance(at(seconds) - clock->now()); }
    // A change the triggers have taken in.
    void change(const std::string& path) {
        // The fake watcher delivers on another thread, so the test waits until the count has grown
        // by one before checking the schedule.
        const auto seen = triggers->schedule().changesSeen;
        watcher->change(path);
        ASSERT_TRUE(eventually([&] { return triggers->schedule().changesSeen == seen + 1; }));
    }
    std::vector<ScanReason> drain(AsyncStream<ScanReason>& reasons) {
        std::vector<ScanReason> result;
        // Collects only the reasons already queued, stopping as soon as available finds none.
        while (auto reason = available(reasons)) {
            result.push_back(*reason);
        }
        return result;
    }
};

// The rules traced by the steps: the first change of a burst sets its origin and a maximum delay
// of t+10, and every change resets the debounce to t+2. The burst is delivered at whichever comes
// first, and the interval is then rescheduled for 900s after the delivery. For example, changes
// from 1200 to 1209 push the debounce to 1211, so the maximum delay at 1210 fires C. A request at
// 1301 is delivered at once and moves the interval to 2201, while E stays pending.
TEST_F(TriggersFixture, FollowsTheTimelineOfBurstsIntervalsAndRequests) {
    auto reasons = triggers->reasons();
    ASSERT_TRUE(watcher->waitForWatch());
    const auto A = ScanReason::fileChange("A");

    struct Step {
        std::chrono::seconds time;
        std::optional<std::string> change;
        bool request = false;
        std::vector<ScanReason> delivered;
        std::optional<std::string> origin;
        std::optional<std::chrono::seconds> debounceDue, maxDelayDue, intervalDue;
    };
    // Columns: time, change, request, delivered reasons, burst origin, then the debounce, maximum
    // delay and interval due times.
    const std::vector<Step> steps{
        {0s, {}, false, {ScanReason::launch()}, {}, {}, {}, 900s},
        {899s, {}, false, {}, {}, {}, {}, 900s},
        {900s, {}, false, {ScanReason::interval()}, {}, {}, {}, 1800s},
        {1000s, "A", false, {}, "A", 1002s, 1010s, 1800s},
        {1001s, {}, false, {}, "A", 1002s, 1010s, 1800s},
        {1002s, {}, false, {A}, {}, {}, {}, 1902s},
        {1100s, "A", false, {}, "A", 1102s, 1110s, 1902s},
        {1101s, "B", false, {}, "A", 1103s, 1110s, 1902s},
        {1103s, {}, false, {A}, {}, {}, {}, 2003s},
        {1200s, "C", false, {}, "C", 1202s, 1210s, 2003s},
        {1201s, "C2", false, {}, "C", 1203s, 1210s, 2003s},
        {1202s, "C3", false, {}, "C", 1204s, 1210s, 2003s},
        {1203s, "C4", false, {}, "C", 1205s, 1210s, 2003s},
        {1204s, "C5", false, {}, "C", 1206s, 1210s, 2003s},
        {1205s, "C6", false, {}, "C", 1207s, 1210s, 2003s},
        {1206s, "C7", false, {}, "C", 1208s, 1210s, 2003s},
        {1207s, "C8", false, {}, "C", 1209s, 1210s, 2003s},
        {1208s, "C9", false, {}, "C", 1210s, 1210s, 2003s},
        {1209s, "C10", false, {}, "C", 1211s, 1210s, 2003s},
        {1210s, {}, false, {ScanReason::fileChange("C")}, {}, {}, {}, 2110s},
        {1211s, "D", false, {}, "D", 1213s, 1221s, 2110s},
        {1213s, {}, false, {ScanReason::fileChange("D")}, {}, {}, {}, 2113s},
        {1300s, "E", false, {}, "E", 1302s, 1310s, 2113s},
        {1301s, {}, true, {ScanReason::manual()}, "E", 1302s, 1310s, 2201s},
        {1302s, {}, false, {ScanReason::fileChange("E")}, {}, {}, {}, 2202s},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.time.count());
        advanceTo(step.time);
        if (step.change) {
            change(*step.change);
        }
        if (step.request) {
            triggers->requestScan();
        }
        const auto schedule = triggers->schedule();
        // Only reasons already delivered at this clock time are drained.
        EXPECT_EQ(drain(reasons), step.delivered);
        EXPECT_EQ(schedule.burstOrigin, step.origin);
        const auto due = [](const std::optional<std::chrono::seconds>& s) {
            return s ? std::optional(at(*s)) : std::nullopt;
        };
        EXPECT_EQ(schedule.debounceDue, due(step.debounceDue));
        EXPECT_EQ(schedule.maxDelayDue, due(step.maxDelayDue));
        EXPECT_EQ(schedule.intervalDue, due(step.intervalDue));
    }
}

TEST_F(TriggersFixture, TheTimerThreadFiresOnItsOwnWhenTheClockMoves) {
    auto reasons = triggers->reasons();
    // Attaching the consumer delivers launch before anything else.
    ASSERT_EQ(reasons.next(), ScanReason::launch());
    change("/Library/LaunchDaemons");
    // Two seconds reach the debounce due time for this one change.
    clock->advance(2s);
    // Read without asking the triggers anything: only their own thread can have fired.
    EXPECT_EQ(reasons.next(), ScanReason::fileChange("/Library/LaunchDaemons"));
    clock->advance(900s);
    EXPECT_EQ(reasons.next(), ScanReason::interval());
}

TEST_F(TriggersFixture, NothingIsDeliveredOrTimedBeforeTheConsumerAttaches) {
    triggers->requestScan();
    // Before a consumer attaches, the request is dropped, the schedule stays empty and the watcher
    // has not been started.
    EXPECT_EQ(triggers->schedule(), ScanTriggers::Schedule{});
    EXPECT_EQ(watcher->calls(), 0);

    auto reasons = triggers->reasons();
    triggers->requestScan();
    ASSERT_TRUE(watcher->waitForWatch());
    EXPECT_EQ(watcher->paths(), std::vector<std::string>{"/Library/LaunchDaemons"});
    // Launch first, the request read later still follows it; the early request is gone.
    EXPECT_EQ(drain(reasons), (std::vector{ScanReason::launch(), ScanReason::manual()}));
}

TEST_F(TriggersFixture, ASecondConsumerGetsAnEndedStreamAndTheFirstKeepsWorking) {
    auto first = triggers->reasons();
    auto second = triggers->reasons();
    // The second reasons() call gets a stream that has already ended, while the first keeps
    // delivering.
    EXPECT_EQ(second.next(), std::nullopt);
    EXPECT_TRUE(second.ended());
    triggers->requestScan();
    EXPECT_EQ(drain(first), (std::vector{ScanReason::launch(), ScanReason::manual()}));
    ASSERT_TRUE(watcher->waitForWatch());
    // The watcher starts only once, even though reasons() was called twice.
    EXPECT_EQ(watcher->calls(), 1);
}

TEST_F(TriggersFixture, AConsumerThatLeavesStopsTimersAndWatching) {
    {
        auto reasons = triggers->reasons();
        ASSERT_TRUE(watcher->waitForWatch());
        change("/Library/LaunchDaemons/a.plist");
        std::stop_source cancel;
        cancel.request_stop();
        // The cancelled wait returns nullopt, and leaving the scope destroys the stream, which
        // counts as the consumer leaving.
        EXPECT_EQ(reasons.next(cancel.get_token()), std::nullopt);
    }
    ASSERT_TRUE(eventually([&] { return watcher->terminated(); }));
    // Every due time is cleared; only the count of the one change taken in remains.
    EXPECT_EQ(triggers->schedule(), (ScanTriggers::Schedule{{}, {}, {}, {}, 1}));
    triggers->requestScan();
    clock->advance(1000s);
    // With no consumer, neither a request nor a large clock jump brings an interval back.
    EXPECT_EQ(triggers->schedule().intervalDue, std::nullopt);
}

TEST_F(TriggersFixture, AWatcherThatEndsLeavesTheOtherReasons) {
    auto reasons = triggers->reasons();
    // Ending the watcher before launch is read still lets launch, interval and manual reasons
    // through.
    watcher->end();
    ASSERT_EQ(reasons.next(), ScanReason::launch());
    clock->advance(900s);
    EXPECT_EQ(reasons.next(), ScanReason::interval());
    triggers->requestScan();
    EXPECT_EQ(reasons.next(), ScanReason::manual());
}

TEST_F(TriggersFixture, TheApplicationFoldersAreWatchedFromTheFirstScansEndOn) {
    auto reasons = triggers->reasons();
    ASSERT_EQ(reasons.next(), ScanReason::launch());
    ASSERT_TRUE(watcher->waitForWatch());
    EXPECT_EQ(watcher->paths(), std::vector<std::string>{"/Library/LaunchDaemons"});
    EXPECT_EQ(watcher->files(), std::vector<std::string>{"/etc/x.plist"});
    EXPECT_TRUE(watcher->shallowPaths().empty());
    // While the launch scan runs, only the places are watched.
    std::this_thread::sleep_for(50ms);
    // During the launch scan, the watcher has been started only once.
    EXPECT_EQ(watcher->calls(), 1);

    triggers->scanEnded();
    // The end of the first scan starts a second watch, index 1, holding only the shallow
    // application folders.
    ASSERT_TRUE(watcher->waitForWatch(1));
    EXPECT_TRUE(watcher->paths(1).empty());
    EXPECT_TRUE(watcher->files(1).empty());
    EXPECT_EQ(watcher->shallowPaths(1), std::vector<std::string>{"/Applications"});
    // A change in either watch counts; the burst keeps its first path. The watches deliver on threads
    // of their own, so the second change waits until the first has arrived.
    const auto seen = triggers->schedule().changesSeen;
    // Index 1 selects the application folder watch for this change.
    watcher->change("/Applications/Neu.app", 1);
    ASSERT_TRUE(eventually([&] { return triggers->schedule().changesSeen == seen + 1; }));
    watcher->change("/Library/LaunchDaemons/a.plist");
    ASSERT_TRUE(eventually([&] { return triggers->schedule().changesSeen == seen + 2; }));
    EXPECT_EQ(triggers->schedule().burstOrigin, "/Applications/Neu.app");

    // Later scans start no further watch; the consumer's leaving ends both.
    triggers->scanEnded();
    std::this_thread::sleep_for(20ms);
    // Further scanEnded calls start no third watch.
    EXPECT_EQ(watcher->calls(), 2);
    // Stopping ends both watches.
    triggers->stop();
    EXPECT_TRUE(eventually([&] { return watcher->terminated(0) && watcher->terminated(1); }));
}

TEST_F(TriggersFixture, AConsumerThatLeavesBeforeTheFirstScansEndNeverWatchesTheApplicationFolders) {
    {
        auto reasons = triggers->reasons();
        ASSERT_TRUE(watcher->waitForWatch());
        std::stop_source cancel;
        cancel.request_stop();
        EXPECT_EQ(reasons.next(cancel.get_token()), std::nullopt);
    }
    ASSERT_TRUE(eventually([&] { return watcher->terminated(); }));
    // After the consumer has left, the first scanEnded starts no application folder watch.
    triggers->scanEnded();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(watcher->calls(), 1);
}

// An event source whose start takes as long as the test wants, as the real one does on a large Mac.
class HeldEventStream final : public velmora::platform::FileEventStream {
  public:
    // An empty handle, returned only once the test releases start.
    class Running final : public FileEventStream::Running {};

    using FileEventStream::start;
    std::unique_ptr<FileEventStream::Running> start(const std::vector<Root>&, std::chrono::nanoseconds,
                                                    Callback) override {
        // getpriority with a thread ID from gettid reads the niceness of the thread that called
        // start, not the whole process.
        const int niceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
        std::unique_lock lock(mutex_);
        startNiceness_ = niceness;
        entered_ = true;
        changed_.notify_all();
        // Holds the starting thread here until release() is called.
        changed_.wait(lock, [&] { return released_; });
        return std::make_unique<Running>();
    }

    bool waitUntilEntered() {
        std::unique_lock lock(mutex_);
        // The wait is bounded at 10s, so a broken case fails instead of hanging.
        return changed_.wait_for(lock, 10s, [&] { return entered_; });
    }
    int startNiceness() {
        std::lock_guard lock(mutex_);
        return startNiceness_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
    int startNiceness_ = 0;
};

TEST(ScanTriggersWatchStart, RequestsAndTimersDoNotWaitForTheWatchingToStart) {
    testing::TempMac mac;
    std::filesystem::create_directories(mac.host("/Library/LaunchDaemons"));
    auto events = std::make_shared<HeldEventStream>();
    auto clock = std::make_shared<ManualContinuousClock>();
    // A real FSEventsWatcher sits over the held event stream, so the watch start itself is what
    // blocks.
    auto triggers = std::make_shared<ScanTriggers>(
        std::make_shared<FSEventsWatcher>(mac.sharedRoot(), events, 500ms),
        std::vector<std::string>{"/Library/LaunchDaemons"}, std::vector<std::string>{}, std::vector<std::string>{},
        2s, 10s, 900s, clock);
    const int niceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    auto reasons = triggers->reasons();
    ASSERT_EQ(reasons.next(), ScanReason::launch());
    ASSERT_TRUE(events->waitUntilEntered());
    // The start gives way to the launch scan, which runs in the background itself.
    EXPECT_EQ(events->startNiceness(), std::max(niceness, 19));

    // While the event source is still starting: a request, the schedule and the interval all answer.
    auto asked = std::async(std::launch::async, [&] {
        triggers->requestScan();
        return triggers->schedule();
    });
    const bool answered = asked.wait_for(10s) == std::future_status::ready;
    if (!answered) {
        // Releasing the held start before the failing assertion lets it return, so the triggers
        // can still be stopped.
        events->release();
    }
    ASSERT_TRUE(answered) << "the request waited for the watching to start";
    // The held start has delivered no change.
    EXPECT_EQ(asked.get().changesSeen, 0U);
    EXPECT_EQ(reasons.next(), ScanReason::manual());
    clock->advance(900s);
    EXPECT_EQ(reasons.next(), ScanReason::interval());

    events->release();
    triggers->stop();
}

TEST(ScanTriggersFailures, ACollaboratorThatThrowsIsLoggedAndTheOtherReasonsStillCome) {
    struct Case {
        const char* seam;
        // Broken before the triggers start: the watching starts beside the launch scan, not after it.
        bool beforeStart;
        // breakIt breaks the fake watcher or the clock, either before the triggers exist or after
        // launch has been read.
        std::function<void(FakeWatcher&, BreakableClock&)> breakIt;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"the watcher does not start", true,
         [](FakeWatcher& watcher, BreakableClock&) { watcher.failing = true; },
         "Überwachung der Ordner nicht gestartet: Beobachtung kaputt"},
        {"the clock on the timer thread", false,
         [](FakeWatcher&, BreakableClock& clock) {
             // Waits until the timer thread is sleeping on the clock, so the failure hits the
             // timer thread rather than setup.
             clock.inner.waitForSleepers(1);
             clock.failing = true;
             // Wakes the timer thread, which reads the clock.
             clock.inner.advance(1s);
         },
         "Zeitgeber der Scan-Auslöser fehlgeschlagen: Uhr kaputt"},
        {"the clock when a change comes in", false,
         [](FakeWatcher& watcher, BreakableClock& clock) {
             ASSERT_TRUE(watcher.waitForWatch());
             clock.failing = true;
             // Taking in the change reads the now-failing clock, which throws inside the change
             // handler.
             watcher.change("/Library/LaunchDaemons/a.plist");
         },
         "Ordneränderung nicht verarbeitet: Uhr kaputt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seam);
        velmora::support::LogCapture log;
        auto watcher = std::make_shared<FakeWatcher>();
        auto clock = std::make_shared<BreakableClock>();
        if (c.beforeStart) {
            c.breakIt(*watcher, *clock);
        }
        auto triggers = std::make_shared<ScanTriggers>(
            watcher, std::vector<std::string>{"/Library/LaunchDaemons"}, std::vector<std::string>{},
            std::vector<std::string>{}, 2s, 10s, 900s, clock);
        auto reasons = triggers->reasons();
        ASSERT_EQ(reasons.next(), ScanReason::launch());
        if (!c.beforeStart) {
            c.breakIt(*watcher, *clock);
        }
        // The exact message must be logged at error level; the entries are polled because the
        // failure happens on another thread.
        EXPECT_TRUE(eventually([&] {
            for (const auto& entry : log.entries()) {
                if (entry.level == velmora::support::LogLevel::error && entry.message == c.logged) {
                    return true;
                }
            }
            return false;
        })) << c.logged;

        // Mended, the timers go on: the interval and a request still bring their reasons.
        clock->failing = false;
        // With the clock mended, 900s still yields an interval, which shows the timer thread
        // survived the failure.
        clock->inner.advance(900s);
        EXPECT_EQ(reasons.next(), ScanReason::interval());
        triggers->requestScan();
        EXPECT_EQ(reasons.next(), ScanReason::manual());
        triggers->stop();
    }
}

TEST(ScanReasonTests, DescribesEachCaseWithTheHomeShortened) {
    const std::string home = "/Users/anna";
    const std::vector<std::pair<ScanReason, std::string>> cases{
        {ScanReason::fileChange("/Users/anna/Library/LaunchAgents"), "Dateiänderung (~/Library/LaunchAgents)"},
        {ScanReason::fileChange("/Users/anna"), "Dateiänderung (~)"},
        {ScanReason::fileChange("/Users/annabel/x"), "Dateiänderung (/Users/annabel/x)"},
        {ScanReason::fileChange("/Library/LaunchDaemons"), "Dateiänderung (/Library/LaunchDaemons)"},
        {ScanReason::interval(), "Intervall"},
        {ScanReason::manual(), "manuell"},
        {ScanReason::launch(), "Start"},
    };
    for (const auto& [reason, text] : cases) {
        // The home prefix becomes "~" only on a whole path component: a sibling folder whose name
        // merely starts with the home's name keeps its full path.
        EXPECT_EQ(reason.description(home), text);
    }
    // File-change reasons compare by path, so the same case with different paths is unequal.
    EXPECT_NE(ScanReason::fileChange("a"), ScanReason::fileChange("b"));
    EXPECT_NE(ScanReason::manual(), ScanReason::interval());
}

}  // namespace
}  // namespace ostrakit
