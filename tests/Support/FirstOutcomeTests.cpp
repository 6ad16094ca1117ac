/*
 * Tests FirstOutcome, a slot that keeps the first value offered to it and lets waiters block until
 * that value arrives, a deadline passes or a stop is requested. It also tests raceAgainstDeadline,
 * which runs work and takes its result only if it comes in time. ManualContinuousClock holds time
 * still: waitForSleepers blocks until the given number of waiters are linked to the clock, and
 * advance moves time on, so every wake is caused by the test. Settled slots answer wait at once,
 * while unsettled ones answer std::nullopt on a time-out or a stop.
 */
#include "Support/FirstOutcome.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmora::support {
namespace {

using namespace std::chrono_literals;

// Builds an instant the given span after the clock's origin, which is where a fresh
// ManualContinuousClock stands.
ContinuousInstant at(std::chrono::nanoseconds sinceOrigin) {
    return ContinuousInstant{sinceOrigin};
}

TEST(FirstOutcome, KeepsOnlyTheFirstOffer) {
    ManualContinuousClock clock;
    FirstOutcome<std::string> slot;
    EXPECT_FALSE(slot.hasOutcome());
    EXPECT_TRUE(slot.offer("erste"));
    // A later offer returns false and leaves the first value in place.
    EXPECT_FALSE(slot.offer("zweite"));
    EXPECT_TRUE(slot.hasOutcome());
    // Settled slots answer at once, whatever the deadline; and more than once.
    EXPECT_EQ(slot.wait(at(0s), clock), "erste");
    EXPECT_EQ(slot.wait(at(0s), clock), "erste");
}

TEST(FirstOutcome, AnEmptyOutcomeIsStillAnOutcome) {
    ManualContinuousClock clock;
    FirstOutcome<std::optional<int>> slot;
    // Offering std::nullopt into an optional slot still settles it: wait then gives an engaged
    // optional holding an empty one, so a caller can tell an empty result from a time-out.
    EXPECT_TRUE(slot.offer(std::nullopt));
    EXPECT_FALSE(slot.offer(3));
    const auto outcome = slot.wait(at(0s), clock);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->has_value());
}

TEST(FirstOutcome, ExactlyOneOfRacingOfferersWins) {
    constexpr int offerers = 8;
    SystemContinuousClock clock;
    // Fifty rounds give the race many chances to show a second winner.
    for (int round = 0; round < 50; ++round) {
        auto slot = std::make_shared<FirstOutcome<int>>();
        std::atomic<int> winners = 0;
        std::atomic<int> winner = -1;
        std::atomic<int> settledActions = 0;
        std::atomic<int> losersBeforeSettling = 0;
        {
            // The latch holds every thread until all eight have arrived, so the offers start as
            // close together as possible.
            std::latch start(offerers);
            std::vector<std::jthread> threads;
            for (int i = 0; i < offerers; ++i) {
                threads.emplace_back([&, i] {
                    start.arrive_and_wait();
                    // The action passed along with the offer must run only for the winning offer;
                    // winner records which index that was.
                    const bool won = slot->offer(i, [&] {
                        ++settledActions;
                        winner = i;
                    });
                    if (won) {
                        ++winners;
                    } else if (settledActions == 0) {
                        ++losersBeforeSettling;
                    }
                });
            }
        }
        // The jthreads join as the block above ends, so every count is final here.
        ASSERT_EQ(winners, 1);
        EXPECT_EQ(settledActions, 1);
        EXPECT_EQ(losersBeforeSettling, 0);
        // A deadline of now is enough because the slot is already settled; the value must be the
        // winner's.
        EXPECT_EQ(slot->wait(clock.now(), clock), winner.load());
    }
}

TEST(FirstOutcome, WaiterWakesOnAnOfferFromAnotherThread) {
    ManualContinuousClock clock;
    FirstOutcome<int> slot;
    auto waiter = std::async(std::launch::async, [&] { return slot.wait(at(5s), clock); });
    // Offering only after the waiter is linked to the clock makes the test cover the blocking
    // path, not the answer given at once.
    ASSERT_TRUE(clock.waitForSleepers(1));

    std::jthread offerer([&] { slot.offer(17); });
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), 17);
    // The clock never moved, so the offer alone ended the wait.
    EXPECT_EQ(clock.now(), at(0s));
}

TEST(FirstOutcome, WaiterGivesUpAtTheDeadlineOrOnStop) {
    ManualContinuousClock clock;
    // Shared ownership lets the late worker below keep the slot alive by itself.
    auto slot = std::make_shared<FirstOutcome<int>>();

    auto timedOut = std::async(std::launch::async, [&] { return slot->wait(at(5s), clock); });
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(5s);
    ASSERT_EQ(timedOut.wait_for(10s), std::future_status::ready);
    // A time-out answers std::nullopt and leaves the slot unsettled, so the same slot serves the
    // next wait.
    EXPECT_EQ(timedOut.get(), std::nullopt);

    std::stop_source stop;
    auto stopped =
        std::async(std::launch::async, [&] { return slot->wait(at(1h), clock, stop.get_token()); });
    // The first waiter has already left, so one sleeper now means the second waiter is linked.
    ASSERT_TRUE(clock.waitForSleepers(1));
    stop.request_stop();
    ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(stopped.get(), std::nullopt);

    // The waiters have left; a late worker still offers into the shared slot without harm.
    std::jthread lateWorker([keep = slot] { EXPECT_TRUE(keep->offer(9)); });
    lateWorker.join();
    // Waiters that gave up do not prevent a later offer from settling the slot.
    EXPECT_TRUE(slot->hasOutcome());
}

// A wait woken before its end (a clock advance short of the deadline) sleeps on, linked to the clock
// afresh each time, until an offer, the deadline or a stop ends it; the waiter lets go of the slot's
// lock while it sleeps, so the offer is never held up.
TEST(FirstOutcome, WaiterWokenEarlySleepsOnUntilItsEnd) {
    enum class End { offer, deadline, stop };
    const struct {
        End end;
        std::optional<int> expected;
    } cases[] = {
        {End::offer, 23},
        {End::deadline, std::nullopt},
        {End::stop, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.end));
        ManualContinuousClock clock;
        auto slot = std::make_shared<FirstOutcome<int>>();
        std::stop_source stop;
        auto waiter = std::async(std::launch::async, [&] { return slot->wait(at(10s), clock, stop.get_token()); });
        // Three advances of two seconds wake the waiter at 2, 4 and 6 seconds; each time it must
        // still be running and link itself again, which the next waitForSleepers call sees.
        for (int early = 0; early < 3; ++early) {
            ASSERT_TRUE(clock.waitForSleepers(1));
            clock.advance(2s);
            EXPECT_EQ(waiter.wait_for(0s), std::future_status::timeout);
        }
        ASSERT_TRUE(clock.waitForSleepers(1));
        switch (c.end) {
            case End::offer:
                EXPECT_TRUE(slot->offer(23));
                break;
            case End::deadline:
                // From 6 seconds, four more reach the 10-second deadline exactly.
                clock.advance(4s);
                break;
            case End::stop:
                stop.request_stop();
                break;
        }
        ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(waiter.get(), c.expected);
        // However the wait ended, it leaves no sleeper linked to the clock.
        EXPECT_EQ(clock.sleeperCount(), 0u);
    }
}

// On the system clock: a deadline in the past ends the wait at once, a short one passes, and an
// offer from another thread ends a wait with a distant deadline.
TEST(FirstOutcome, WaitsOnTheSystemClock) {
    const SystemContinuousClock clock;
    FirstOutcome<int> passed;
    // A deadline one second in the past answers at once with no value; the next call waits about
    // 20 ms of real time and then gives up.
    EXPECT_EQ(passed.wait(clock.now() - 1s, clock), std::nullopt);
    EXPECT_EQ(passed.wait(clock.now() + 20ms, clock), std::nullopt);

    auto slot = std::make_shared<FirstOutcome<int>>();
    std::jthread offerer([slot] {
        // The sleep usually lets the main thread reach its wait before the offer; either order
        // gives 5, because a settled slot answers at once.
        std::this_thread::sleep_for(10ms);
        slot->offer(5);
    });
    EXPECT_EQ(slot->wait(clock.now() + 1h, clock), 5);
}

TEST(RaceAgainstDeadline, GivesTheResultOfWorkThatFinishesInTime) {
    SystemContinuousClock clock;
    // Work that ends well within ten seconds gives its value wrapped in an optional.
    EXPECT_EQ(raceAgainstDeadline([] { return 42; }, clock.now() + 10s, clock), 42);

    // The work's own empty value is a present result, not a time-out.
    const auto empty = raceAgainstDeadline([] { return std::optional<int>(); }, clock.now() + 10s, clock);
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->has_value());
}

TEST(RaceAgainstDeadline, WorkThatThrowsGivesAbsentAtOnce) {
    ManualContinuousClock clock;  // never advanced: only the failure can end the wait
    const auto result =
        raceAgainstDeadline([]() -> int { throw std::runtime_error("kaputt"); }, clock.now() + 1h, clock);
    // A throwing work ends the race with no value instead of passing the exception to the caller.
    EXPECT_EQ(result, std::nullopt);
}

TEST(RaceAgainstDeadline, LateWorkIsLeftToFinishAndIgnored) {
    ManualContinuousClock clock;
    // The promises are shared, so the work can outlive the race and still own what it uses.
    auto release = std::make_shared<std::promise<void>>();
    auto finished = std::make_shared<std::promise<void>>();
    auto finishedFuture = finished->get_future();

    auto waiter = std::async(std::launch::async, [&] {
        return raceAgainstDeadline(
            [opened = release->get_future().share(), finished] {
                // The work stays blocked until release, so only the clock can end the race.
                opened.wait();
                finished->set_value();
                return 1;
            },
            clock.now() + 2s, clock);
    });
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(2s);
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), std::nullopt);

    // The work is released only after the race gave up; it still runs to its end, which finished
    // shows.
    release->set_value();
    EXPECT_EQ(finishedFuture.wait_for(10s), std::future_status::ready);
}

TEST(RaceAgainstDeadline, StopRequestEndsTheWait) {
    ManualContinuousClock clock;
    std::stop_source stop;
    auto release = std::make_shared<std::promise<void>>();
    auto waiter = std::async(std::launch::async, [&] {
        return raceAgainstDeadline(
            [opened = release->get_future().share()] {
                opened.wait();
                return 1;
            },
            clock.now() + 1h, clock, stop.get_token());
    });
    ASSERT_TRUE(clock.waitForSleepers(1));
    // The stop ends the wait while the work is still blocked; releasing it afterwards lets the
    // work finish.
    stop.request_stop();
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), std::nullopt);
    release->set_value();
}

}  // namespace
}  // namespace velmora::support
