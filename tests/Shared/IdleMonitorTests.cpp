#include "Shared/IdleMonitor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Support/Log.hpp"

namespace velmora::shared {
namespace {

using namespace std::chrono_literals;
using support::ContinuousInstant;
using support::ManualContinuousClock;

// Records the clock's time at each idle call, so a call at the wrong moment shows as a wrong time rather
// than needing a test that waits to see nothing happen.
class IdleMonitorTest : public ::testing::Test {
  protected:
    std::shared_ptr<ManualContinuousClock> clock = std::make_shared<ManualContinuousClock>();
    std::mutex mutex;
    std::condition_variable fired;
    std::vector<std::chrono::nanoseconds> idleTimes;

    std::unique_ptr<IdleMonitor> makeMonitor() {
        return std::make_unique<IdleMonitor>(300s, clock, [this] {
            std::lock_guard lock(mutex);
            idleTimes.push_back(clock->now().sinceOrigin);
            fired.notify_all();
        });
    }

    // Waits (real time, bounded) for the timer thread to be asleep on the clock, then moves the clock.
    void advanceWithTimerAsleep(std::chrono::nanoseconds by) {
        ASSERT_TRUE(clock->waitForSleepers(1));
        clock->advance(by);
    }

    std::vector<std::chrono::nanoseconds> waitForIdleCalls(std::size_t count) {
        std::unique_lock lock(mutex);
        fired.wait_for(lock, 10s, [&] { return idleTimes.size() >= count; });
        return idleTimes;
    }
    std::size_t idleCallCount() {
        std::lock_guard lock(mutex);
        return idleTimes.size();
    }
};

TEST_F(IdleMonitorTest, FiresOneTimeoutAfterStart) {
    auto monitor = makeMonitor();
    monitor->start();
    advanceWithTimerAsleep(299s);
    advanceWithTimerAsleep(1s);
    EXPECT_EQ(waitForIdleCalls(1), std::vector<std::chrono::nanoseconds>{300s});
    // Fired: unarmed until an activity ends.
    EXPECT_EQ(clock->sleeperCount(), 0u);
}

TEST_F(IdleMonitorTest, NeverStartedNeverFires) {
    auto monitor = makeMonitor();
    clock->advance(3600s);
    EXPECT_EQ(clock->sleeperCount(), 0u);
    EXPECT_EQ(idleCallCount(), 0u);
}

TEST_F(IdleMonitorTest, StartDuringAnActivityWaitsForItsEnd) {
    auto monitor = makeMonitor();
    auto activity = monitor->beginActivity();
    monitor->start();
    clock->advance(500s);
    EXPECT_EQ(clock->sleeperCount(), 0u);
    activity->end();
    advanceWithTimerAsleep(300s);
    // The full timeout counts from the activity's end.
    EXPECT_EQ(waitForIdleCalls(1), std::vector<std::chrono::nanoseconds>{800s});
}

TEST_F(IdleMonitorTest, AnActivityJustBeforeTheDeadlineRestartsTheFullTimeout) {
    auto monitor = makeMonitor();
    monitor->start();
    advanceWithTimerAsleep(299s);
    auto activity = monitor->beginActivity();
    clock->advance(10s);
    activity->end();
    advanceWithTimerAsleep(299s);
    advanceWithTimerAsleep(1s);
    EXPECT_EQ(waitForIdleCalls(1), std::vector<std::chrono::nanoseconds>{609s});
}

TEST_F(IdleMonitorTest, CountsActivitiesAndEndsEachOnce) {
    auto monitor = makeMonitor();
    auto first = monitor->beginActivity();
    auto second = monitor->beginActivity();
    EXPECT_EQ(monitor->activeCount(), 2);
    first->end();
    first->end();
    EXPECT_EQ(monitor->activeCount(), 1);
    // Dropping an activity without end() keeps the monitor busy.
    second.reset();
    EXPECT_EQ(monitor->activeCount(), 1);
    EXPECT_EQ(clock->sleeperCount(), 0u);
}

TEST_F(IdleMonitorTest, ArmsAgainAfterFiring) {
    auto monitor = makeMonitor();
    monitor->start();
    advanceWithTimerAsleep(300s);
    waitForIdleCalls(1);
    monitor->beginActivity()->end();
    advanceWithTimerAsleep(300s);
    EXPECT_EQ(waitForIdleCalls(2), (std::vector<std::chrono::nanoseconds>{300s, 600s}));
}

TEST_F(IdleMonitorTest, AnIdleActionThatThrowsIsLoggedAndTheMonitorGoesOn) {
    const support::LogCapture log;
    auto monitor = std::make_unique<IdleMonitor>(300s, clock, [this] {
        {
            std::lock_guard lock(mutex);
            idleTimes.push_back(clock->now().sinceOrigin);
            fired.notify_all();
        }
        throw std::runtime_error("Aufräumen kaputt");
    });
    monitor->start();
    advanceWithTimerAsleep(300s);
    ASSERT_EQ(waitForIdleCalls(1).size(), 1u);
    // The next idle time calls it again.
    monitor->beginActivity()->end();
    advanceWithTimerAsleep(300s);
    EXPECT_EQ(waitForIdleCalls(2), (std::vector<std::chrono::nanoseconds>{300s, 600s}));
    // Joins the timer thread, which has logged by then.
    monitor.reset();
    std::size_t logged = 0;
    for (const auto& entry : log.entries()) {
        logged += entry.level == support::LogLevel::error &&
                  entry.message == "Leerlauf-Aktion fehlgeschlagen: Aufräumen kaputt";
    }
    EXPECT_EQ(logged, 2u);
}

TEST_F(IdleMonitorTest, AGoneMonitorNeverFiresAndItsActivitiesEndQuietly) {
    auto monitor = makeMonitor();
    auto activity = monitor->beginActivity();
    monitor->start();
    auto other = monitor->beginActivity();
    other->end();
    monitor.reset();
    activity->end();
    clock->advance(3600s);
    EXPECT_EQ(idleCallCount(), 0u);
    EXPECT_EQ(clock->sleeperCount(), 0u);
}

TEST_F(IdleMonitorTest, APendingTimerDiesWithItsMonitor) {
    auto monitor = makeMonitor();
    monitor->start();
    ASSERT_TRUE(clock->waitForSleepers(1));
    monitor.reset();
    clock->advance(3600s);
    EXPECT_EQ(idleCallCount(), 0u);
}

// The system clock, counting the waits begun on it: a waiter that wakes before its deadline and waits
// on shows up as another wait.
class CountingSystemClock final : public support::ContinuousClock {
  public:
    mutable std::atomic<int> waits{0};

    ContinuousInstant now() const override { return system_.now(); }
    support::SleeperLink sleeperLink(std::stop_source wake, ContinuousInstant deadline) const override {
        ++waits;
        return system_.sleeperLink(std::move(wake), deadline);
    }

  private:
    support::SystemContinuousClock system_;
};

// The helper's idle exit and the app's idle close of its helper connection both wait here: while
// nothing happens, neither may wake before its deadline. A second and a half of real time covers what
// a wait in one-second slices would show; each activity costs exactly one new wait.
TEST(IdleMonitorOnTheSystemClock, WakesNobodyWhileIdle) {
    auto clock = std::make_shared<CountingSystemClock>();
    IdleMonitor monitor(300s, clock, [] {});
    const auto waitsSettleAt = [&](int count) {
        for (int i = 0; i < 1000 && clock->waits.load() < count; ++i) {
            std::this_thread::sleep_for(1ms);
        }
        return clock->waits.load();
    };

    monitor.start();
    ASSERT_EQ(waitsSettleAt(1), 1);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(clock->waits.load(), 1);

    monitor.beginActivity()->end();
    ASSERT_EQ(waitsSettleAt(2), 2);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(clock->waits.load(), 2);
}

}  // namespace
}  // namespace velmora::shared
