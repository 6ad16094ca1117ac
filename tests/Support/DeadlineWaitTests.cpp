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

// Time that jumps without waking anyone, as BOOTTIME does across a suspend while steady time stands.
class JumpingClock final : public ContinuousClock {
  public:
    std::atomic<std::chrono::nanoseconds> time{0ns};

    ContinuousInstant now() const override { return ContinuousInstant{time.load()}; }
    std::optional<std::chrono::nanoseconds> longestRealWait(
        std::chrono::nanoseconds remaining) const override {
        return std::min(remaining, std::chrono::nanoseconds(1ms));
    }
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

TEST(DeadlineWait, TimeThatJumpsUnseenStillEndsTheWait) {
    JumpingClock clock;
    Flag flag;
    auto waiter = std::async(std::launch::async, [&] { return flag.waitUntil(at(1h), clock); });
    std::this_thread::sleep_for(5ms);

    clock.time = 2h;  // nobody is notified; the next slice ends and the waiter reads the clock again
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), WaitOutcome::timedOut);
}

}  // namespace
}  // namespace velmora::support
