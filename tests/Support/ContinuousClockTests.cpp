/*
 * Tests ContinuousInstant arithmetic and two clocks. SystemContinuousClock is checked against
 * CLOCK_BOOTTIME and for sleepUntil with stop tokens. ManualContinuousClock only moves when
 * advanced and wakes sleepers whose deadline an advance reaches. sleepUntil returns true when the
 * deadline is reached and false when a stop request ends the sleep. The manual-clock tests advance
 * only after waitForSleepers confirms a sleeper is registered, so no advance can run ahead of the
 * thread it is meant to wake.
 */
#include "Support/ContinuousClock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <future>
#include <stdexcept>
#include <stop_token>
#include <thread>

namespace velmora::support {
namespace {

using namespace std::chrono_literals;

// Builds an instant directly from its offset since the clock's origin.
ContinuousInstant at(std::chrono::nanoseconds sinceOrigin) {
    return ContinuousInstant{sinceOrigin};
}

// Reads the kernel boot-time clock as nanoseconds, to bound the readings of SystemContinuousClock.
std::chrono::nanoseconds bootTime() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

TEST(ContinuousInstant, Arithmetic) {
    const ContinuousInstant t = at(10s);
    EXPECT_EQ(t + 1500ms, at(11'500'000'000ns));
    // 10s minus 2min is -110s, so an instant may lie before the origin.
    EXPECT_EQ(t - 2min, at(-110s));
    EXPECT_EQ(t + 1us - t, 1000ns);
    EXPECT_EQ(t - (t + 3s), -3s);
    // Fractional durations are cut to whole nanoseconds, toward zero.
    EXPECT_EQ(t + std::chrono::duration<double>(1e-9 * 2.9), at(10s + 2ns));

    ContinuousInstant moving = t;
    moving += 1h;
    moving -= 30min;
    EXPECT_EQ(moving, at(10s + 30min));

    EXPECT_LT(t, t + 1ns);
    EXPECT_GT(t, t - 1ns);
    EXPECT_EQ(ContinuousInstant{}, at(0ns));
}

TEST(SystemContinuousClock, FollowsBootTimeForward) {
    SystemContinuousClock clock;
    const auto before = bootTime();
    const ContinuousInstant first = clock.now();
    std::this_thread::sleep_for(2ms);
    const ContinuousInstant second = clock.now();
    const auto after = bootTime();

    // The two readings fall between two boot-time reads, which shows that the clock shares that
    // base.
    EXPECT_GE(first.sinceOrigin, before);
    // sleep_for sleeps at least 2ms, so the second reading is at least that far ahead.
    EXPECT_GE(second - first, 2ms);
    EXPECT_LE(second.sinceOrigin, after);
}

TEST(SystemContinuousClock, SleepsUntilAShortDeadline) {
    SystemContinuousClock clock;
    const ContinuousInstant deadline = clock.now() + 15ms;
    EXPECT_TRUE(clock.sleepUntil(deadline));
    EXPECT_GE(clock.now(), deadline);
    // A deadline that has passed returns at once.
    EXPECT_TRUE(clock.sleepUntil(clock.now() - 1s));
}

TEST(SystemContinuousClock, StopRequestEndsASleep) {
    SystemContinuousClock clock;
    std::stop_source alreadyStopped;
    alreadyStopped.request_stop();
    // A token that is already stopped returns false at once instead of sleeping for an hour.
    EXPECT_FALSE(clock.sleepUntil(clock.now() + 1h, alreadyStopped.get_token()));

    std::stop_source stop;
    auto sleeper =
        std::async(std::launch::async, [&] { return clock.sleepUntil(clock.now() + 1h, stop.get_token()); });
    std::this_thread::sleep_for(5ms);
    stop.request_stop();
    // The 10s limit keeps a stop request that is never honoured from hanging the test.
    ASSERT_EQ(sleeper.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(sleeper.get());
}

TEST(ManualContinuousClock, MovesOnlyForward) {
    ManualContinuousClock clock(at(5s));
    EXPECT_EQ(clock.now(), at(5s));
    clock.advance(250ms);
    EXPECT_EQ(clock.now(), at(5250ms));
    clock.advance(0ns);
    EXPECT_EQ(clock.now(), at(5250ms));
    // A negative advance throws and leaves the time unchanged.
    EXPECT_THROW(clock.advance(-1ns), std::invalid_argument);
    EXPECT_EQ(clock.now(), at(5250ms));
}

TEST(ManualContinuousClock, SleeperWakesWhenAnAdvanceReachesItsDeadline) {
    ManualContinuousClock clock;
    auto sleeper = std::async(std::launch::async, [&] { return clock.sleepUntil(at(10s)); });
    ASSERT_TRUE(clock.waitForSleepers(1));

    clock.advance(4s);
    // At 4s the clock is short of the 10s deadline, so the sleeper is still registered, and the
    // 20ms wait shows it has not woken.
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_EQ(sleeper.wait_for(20ms), std::future_status::timeout);

    // 4s plus 6s lands exactly on the 10s deadline, which is enough to wake it and remove it from
    // the sleeper count.
    clock.advance(6s);
    ASSERT_EQ(sleeper.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(sleeper.get());
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST(ManualContinuousClock, EachSleeperWakesAtItsOwnDeadline) {
    ManualContinuousClock clock;
    auto early = std::async(std::launch::async, [&] { return clock.sleepUntil(at(1s)); });
    auto late = std::async(std::launch::async, [&] { return clock.sleepUntil(at(5s)); });
    ASSERT_TRUE(clock.waitForSleepers(2));

    // An advance to 2s passes the 1s deadline only. The 5s sleeper wakes after the next 3s brings
    // the clock to 5s.
    clock.advance(2s);
    ASSERT_EQ(early.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(early.get());
    EXPECT_EQ(late.wait_for(20ms), std::future_status::timeout);

    clock.advance(3s);
    ASSERT_EQ(late.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(late.get());
}

TEST(ManualContinuousClock, StopRequestWakesASleeper) {
    ManualContinuousClock clock;
    std::stop_source stop;
    auto sleeper = std::async(std::launch::async, [&] { return clock.sleepUntil(at(1h), stop.get_token()); });
    ASSERT_TRUE(clock.waitForSleepers(1));

    stop.request_stop();
    ASSERT_EQ(sleeper.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(sleeper.get());
    // A stop request wakes the sleeper without moving the clock.
    EXPECT_EQ(clock.now(), at(0s));
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST(ManualContinuousClock, WaitForSleepersGivesUpAfterItsLimit) {
    ManualContinuousClock clock;
    // A count of 0 is met at once. A count of 1 with no sleeper gives false after the 1ms limit.
    EXPECT_TRUE(clock.waitForSleepers(0, 1ms));
    EXPECT_FALSE(clock.waitForSleepers(1, 1ms));
}

}  // namespace
}  // namespace velmora::support
