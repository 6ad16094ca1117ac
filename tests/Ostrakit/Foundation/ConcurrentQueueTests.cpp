/*
 * Checks that a queue with three threads runs all ten submitted items, never more than three at
 * once, and still completes work that is waiting when the queue object goes away.
 */
#include "Ostrakit/Foundation/ConcurrentQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace ostrakit {
namespace {

TEST(ConcurrentQueueTests, RunsEveryItemOnAtMostItsThreads) {
    std::atomic<int> running = 0;
    std::atomic<int> mostAtOnce = 0;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<std::future<void>> done;
    {
        ConcurrentQueue queue("de.quenlid.Velmora.test", 3);
        for (int i = 0; i < 10; ++i) {
            auto finished = std::make_shared<std::promise<void>>();
            done.push_back(finished->get_future());
            // Each item bumps the running count, raises the recorded peak, then blocks until
            // release, so items pile up and the peak reflects true concurrency.
            ASSERT_TRUE(queue.submit([&, finished, released] {
                const int now = ++running;
                int seen = mostAtOnce;
                // On failure compare_exchange_weak reloads `seen`, and the loop stops once the
                // stored peak is at least `now`.
                while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
                }
                released.wait();
                --running;
                finished->set_value();
            }));
        }
        // Work still waiting when the queue goes away is done all the same.
    }
    // Release comes only after the queue's scope has ended, so every item is still blocked or
    // pending when the queue is destroyed.
    release.set_value();
    for (auto& item : done) {
        // The 10 s bound turns a lost item into a failure instead of a hang.
        EXPECT_EQ(item.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    EXPECT_LE(mostAtOnce, 3);
    EXPECT_GE(mostAtOnce, 1);
}

}  // namespace
}  // namespace ostrakit
