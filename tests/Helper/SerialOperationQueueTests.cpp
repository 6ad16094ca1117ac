/*
 * Tests SerialOperationQueue. Operations run one at a time in the order they were enqueued. Each
 * one counts as activity on the optional idle monitor from enqueue until it finishes. A throwing
 * operation is logged at error level and does not stop the ones after it, and a null monitor is
 * accepted.
 */
#include "Helper/SerialOperationQueue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "Support/Log.hpp"

namespace velmora::helper {
namespace {

using namespace std::chrono_literals;

TEST(SerialOperationQueueTests, RunsOperationsOneAfterAnotherInArrivalOrder) {
    auto clock = std::make_shared<support::ManualContinuousClock>();
    auto monitor = std::make_shared<shared::IdleMonitor>(300s, clock, [] {});
    SerialOperationQueue queue(monitor);

    std::mutex mutex;
    std::vector<std::string> events;
    auto record = [&](std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    };
    std::promise<void> releaseA;
    std::shared_future<void> aMayFinish = releaseA.get_future().share();
    std::promise<void> allDone;

    // A blocks until the test releases it, so B and C stay waiting; A holds its own copy of the
    // shared future.
    queue.enqueue([&, aMayFinish] {
        record("A begins");
        aMayFinish.wait();
        record("A ends");
    });
    queue.enqueue([&] {
        record("B begins");
        record("B ends");
    });
    queue.enqueue([&] {
        record("C begins");
        record("C ends");
        allDone.set_value();
    });
    // Every waiting operation keeps the helper busy, not only the running one.
    EXPECT_EQ(monitor->activeCount(), 3);

    releaseA.set_value();
    ASSERT_EQ(allDone.get_future().wait_for(10s), std::future_status::ready);
    std::promise<void> drained;
    // allDone is set just after C records its end; waiting for one more operation makes sure C has
    // returned before events is read without the lock.
    queue.enqueue([&] { drained.set_value(); });
    ASSERT_EQ(drained.get_future().wait_for(10s), std::future_status::ready);

    EXPECT_EQ(events,
              (std::vector<std::string>{"A begins", "A ends", "B begins", "B ends", "C begins", "C ends"}));
}

TEST(SerialOperationQueueTests, AThrowingOperationIsLoggedAndStillEndsItsActivity) {
    auto clock = std::make_shared<support::ManualContinuousClock>();
    auto monitor = std::make_shared<shared::IdleMonitor>(300s, clock, [] {});
    const support::LogCapture log;
    std::promise<void> next;
    {
        // The queue lives only in this scope. Right after the scope, next is checked with a zero
        // wait and the activity count must be 0, so destruction must have run both queued
        // operations.
        SerialOperationQueue queue(monitor);
        queue.enqueue([] { throw std::runtime_error("kaputt"); });
        queue.enqueue([&] { next.set_value(); });
    }
    EXPECT_EQ(next.get_future().wait_for(0s), std::future_status::ready);
    // The throwing operation still ended its activity, just like the one that ran normally.
    EXPECT_EQ(monitor->activeCount(), 0);
    const auto entries = log.entries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const support::LogEntry& entry) {
        return entry.level == support::LogLevel::error && entry.message == "Operation fehlgeschlagen: kaputt";
    }));
}

TEST(SerialOperationQueueTests, WorksWithoutAMonitor) {
    std::promise<int> result;
    SerialOperationQueue queue(nullptr);
    queue.enqueue([&] { result.set_value(2); });
    EXPECT_EQ(result.get_future().get(), 2);
}

}  // namespace
}  // namespace velmora::helper
