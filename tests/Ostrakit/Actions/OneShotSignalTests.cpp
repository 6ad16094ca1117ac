/*
 * Tests OneShotSignal as a latch that stays set once fired. wait() returns for every waiter once
 * fire() has run. The stop-token overload also returns on a stop without setting the signal. A
 * second fire changes nothing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Ostrakit/Actions/OneShotSignal.hpp"

namespace ostrakit {
namespace {

TEST(OneShotSignalTests, OneFireReleasesEveryWaiterAndStaysFired) {
    OneShotSignal signal;
    std::atomic<int> released = 0;
    std::vector<std::jthread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            signal.wait();
            ++released;
        });
    }
    signal.fire();
    signal.fire();
    // Clearing the vector joins each jthread, so released is read only after all three waiters
    // have returned.
    waiters.clear();
    EXPECT_EQ(released, 3);
    EXPECT_TRUE(signal.isFired());
    signal.wait();  // at once
}

TEST(OneShotSignalTests, AStoppedWaiterReturnsAloneAndAnAlreadyStoppedOneAtOnce) {
    OneShotSignal signal;
    std::stop_source stopped;
    stopped.request_stop();
    signal.wait(stopped.get_token());
    EXPECT_FALSE(signal.isFired());

    std::atomic<bool> firstBack = false;
    std::atomic<bool> secondBack = false;
    std::jthread first([&](std::stop_token stop) {
        signal.wait(stop);
        firstBack = true;
    });
    std::jthread second([&] {
        signal.wait();
        secondBack = true;
    });
    first.request_stop();
    first.join();
    EXPECT_TRUE(firstBack);
    EXPECT_FALSE(secondBack);
    signal.fire();
    second.join();
    EXPECT_TRUE(secondBack);
}

TEST(OneShotSignalTests, AStopAndAFireAtOnceReleaseTheWaiterOnce) {
    // Repeated 200 times so the stop and the fire race in different orders. Either way the waiter
    // must return exactly once.
    for (int round = 0; round < 200; ++round) {
        OneShotSignal signal;
        std::stop_source stop;
        std::atomic<int> returns = 0;
        std::jthread waiter([&] {
            signal.wait(stop.get_token());
            ++returns;
        });
        std::jthread stopper([&] { stop.request_stop(); });
        signal.fire();
        stopper.join();
        waiter.join();
        EXPECT_EQ(returns, 1);
    }
}

}  // namespace
}  // namespace ostrakit
