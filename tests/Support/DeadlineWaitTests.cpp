#include "Support/DeadlineWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::support {
namespace {

using namespace std::chrono_literals;

ContinuousInstant at(std::chrono::nanoseconds sinceOrigin) {
    return ContinuousInstant{sinceOrigin};
}

// A flag guarded by a mutex, the shape of every wait in the system.
struct Flag {
    std::mutex mutex;
    std::condition_variable_any cv;
    bool set = false;

    WaitOutcome waitUntil(ContinuousInstant deadline, const ContinuousClock& clock,
                          std::stop_token stop = {}) {
        std::unique_lock lock(mutex);
        return support::waitUntil(cv, lock, deadline, clock, std::move(stop), [this] { return set; });
    }
    void raise() {
        {
            std::lock_guard lock(mutex);
            set = true;
        }
        cv.notify_all();
    }
};

// The system clock, counting how often a waiter blocks on it: each round of a wait links once, so a
// waiter woken before its deadline shows up as a second link.
class CountingSystemClock final : public ContinuousClock {
  public:
    mutable std::atomic<int> links{0};

    ContinuousInstant now() const override { return system_.now(); }
    SleeperLink sleeperLink(std::stop_source wake, ContinuousInstant deadline) const override {
        ++links;
        return system_.sleeperLink(std::move(wake), deadline);
    }

  private:
    SystemContinuousClock system_;
};

TEST(DeadlineWait, DecidesAtOnceWithoutBlocking) {
    struct Case {
        const char* name;
        bool flagSet;
        bool stopRequested;
        ContinuousInstant deadline;
        WaitOutcome expected;
    };
    // The clock stands at 10 s and is never advanced: none of these may block.
    const Case cases[] = {
        {"condition holds", true, false, at(20s), WaitOutcome::satisfied},
        {"condition beats a passed deadline and a stop", true, true, at(0s), WaitOutcome::satisfied},
        {"deadline passed", false, false, at(9s), WaitOutcome::timedOut},
        {"deadline is now", false, false, at(10s), WaitOutcome::timedOut},
        {"stop requested", false, true, at(20s), WaitOutcome::cancelled},
        {"stop beats a passed deadline", false, true, at(0s), WaitOutcome::cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualContinuousClock clock(at(10s));
        Flag flag;
        flag.set = c.flagSet;
        std::stop_source stop;
        if (c.stopRequested) {
            stop.request_stop();
        }
        EXPECT_EQ(flag.waitUntil(c.deadline, clock, stop.get_token()), c.expected);
    }
}

TEST(DeadlineWait, WakesOnNotifyBeforeTheDeadline) {
    ManualContinuousClock clock;
    Flag flag;
    auto waiter = std::async(std::launch::async, [&] { return flag.waitUntil(at(5s), clock); });
    ASSERT_TRUE(clock.waitForSleepers(1));

    clock.advance(4s);  // wakes the waiter, which finds time left and waits on
    flag.raise();
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), WaitOutcome::satisfied);
}

TEST(DeadlineWait, TimesOutWhenTheClockReachesTheDeadline) {
    ManualContinuousClock clock;
    Flag flag;
    auto waiter = std::async(std::launch::async, [&] { return flag.waitUntil(at(5s), clock); });
    ASSERT_TRUE(clock.waitForSleepers(1));

    clock.advance(5s);
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), WaitOutcome::timedOut);
}

TEST(DeadlineWait, StopRequestEndsTheWait) {
    ManualContinuousClock clock;
    Flag flag;
    std::stop_source stop;
    auto waiter =
        std::async(std::launch::async, [&] { return flag.waitUntil(at(5s), clock, stop.get_token()); });
    ASSERT_TRUE(clock.waitForSleepers(1));

    stop.request_stop();
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), WaitOutcome::cancelled);
}

TEST(DeadlineWait, OnTheSystemClock) {
    SystemContinuousClock clock;

    Flag timesOut;
    const ContinuousInstant deadline = clock.now() + 15ms;
    EXPECT_EQ(timesOut.waitUntil(deadline, clock), WaitOutcome::timedOut);
    EXPECT_GE(clock.now(), deadline);

    Flag notified;
    auto waiter = std::async(std::launch::async, [&] { return notified.waitUntil(clock.now() + 1h, clock); });
    std::this_thread::sleep_for(5ms);
    notified.raise();
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), WaitOutcome::satisfied);

    Flag stopped;
    std::stop_source stop;
    auto stoppedWaiter = std::async(
        std::launch::async, [&] { return stopped.waitUntil(clock.now() + 1h, clock, stop.get_token()); });
    std::this_thread::sleep_for(5ms);
    stop.request_stop();
    ASSERT_EQ(stoppedWaiter.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(stoppedWaiter.get(), WaitOutcome::cancelled);
}

// Several waiters share the clock's one boot-time timer: each wakes once, at its own deadline, in
// whatever order they began, also when the earliest of them leaves early. A waiter that is woken
// before its deadline (a real wait cut into slices) would link a second time.
TEST(DeadlineWait, EveryWaiterOnTheSystemClockWakesOnceAtItsDeadline) {
    struct Waiter {
        std::chrono::milliseconds after;
        bool stoppedEarly;
    };
    const Waiter waiters[] = {{800ms, true}, {1200ms, false}, {40ms, false}, {300ms, false}, {900ms, false}};
    const ContinuousInstant start = SystemContinuousClock().now();
    struct Running {
        CountingSystemClock clock;
        Flag flag;
        std::stop_source stop;
        std::future<std::pair<WaitOutcome, ContinuousInstant>> outcome;
    };
    std::vector<std::unique_ptr<Running>> running;
    for (const auto& waiter : waiters) {
        auto& r = *running.emplace_back(std::make_unique<Running>());
        r.outcome = std::async(std::launch::async, [&r, deadline = start + waiter.after] {
            const WaitOutcome outcome = r.flag.waitUntil(deadline, r.clock, r.stop.get_token());
            return std::pair{outcome, r.clock.now()};
        });
    }
    // A waiter whose thread began only after its deadline (a busy machine) decides at once, unlinked.
    for (const auto& r : running) {
        while (r->clock.links.load() == 0 && r->outcome.wait_for(0ms) != std::future_status::ready) {
            std::this_thread::sleep_for(1ms);
        }
    }
    // Stopped while it is (usually) the earliest one left: the timer is re-armed for the next one.
    const ContinuousInstant stoppedAt = SystemContinuousClock().now();
    for (std::size_t i = 0; i < std::size(waiters); ++i) {
        if (waiters[i].stoppedEarly) {
            running[i]->stop.request_stop();
        }
    }
    for (std::size_t i = 0; i < std::size(waiters); ++i) {
        SCOPED_TRACE(i);
        auto& r = *running[i];
        ASSERT_EQ(r.outcome.wait_for(20s), std::future_status::ready);
        const auto [outcome, ended] = r.outcome.get();
        if (waiters[i].stoppedEarly && stoppedAt < start + waiters[i].after) {
            EXPECT_EQ(outcome, WaitOutcome::cancelled);
            continue;
        }
        EXPECT_EQ(outcome, WaitOutcome::timedOut);
        EXPECT_GE(ended, start + waiters[i].after);
        EXPECT_LE(r.clock.links.load(), 1) << "woken before its deadline";
    }
}

}  // namespace
}  // namespace velmora::support
