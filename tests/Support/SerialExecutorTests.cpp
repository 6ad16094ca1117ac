#include "Support/SerialExecutor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::support {
namespace {

using namespace std::chrono_literals;

TEST(SerialExecutor, RunsPostedWorkInOrderOnOneThread) {
    SerialExecutor executor;
    std::vector<int> seen;  // touched only on the worker
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 1000; ++i) {
        executor.post([&, i] {
            seen.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    executor.submit([] {}).get();

    std::vector<int> expected(1000);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(seen, expected);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_EQ(std::count(threads.begin(), threads.end(), threads.front()), 1000);
}

TEST(SerialExecutor, KeepsEachPostersOrderUnderConcurrentPosts) {
    constexpr int posters = 4;
    constexpr int perPoster = 500;
    SerialExecutor executor;
    std::vector<std::pair<int, int>> seen;  // (poster, sequence), touched only on the worker
    std::atomic<int> running = 0;
    std::atomic<int> mostAtOnce = 0;
    {
        std::latch start(posters);
        std::vector<std::jthread> threads;
        for (int p = 0; p < posters; ++p) {
            threads.emplace_back([&, p] {
                start.arrive_and_wait();
                for (int s = 0; s < perPoster; ++s) {
                    executor.post([&, p, s] {
                        mostAtOnce = std::max(mostAtOnce.load(), ++running);
                        seen.emplace_back(p, s);
                        --running;
                    });
                }
            });
        }
    }
    executor.submit([] {}).get();

    ASSERT_EQ(seen.size(), static_cast<std::size_t>(posters * perPoster));
    std::vector<int> next(posters, 0);
    for (const auto& [poster, sequence] : seen) {
        ASSERT_EQ(sequence, next[poster]) << "poster " << poster;
        ++next[poster];
    }
    EXPECT_EQ(mostAtOnce, 1);
}

TEST(SerialExecutor, KnowsItsOwnThread) {
    SerialExecutor executor;
    EXPECT_FALSE(executor.isCurrentThread());
    EXPECT_TRUE(executor.submit([&] { return executor.isCurrentThread(); }).get());

    SerialExecutor other;
    EXPECT_FALSE(other.submit([&] { return executor.isCurrentThread(); }).get());
}

TEST(SerialExecutor, SubmitDeliversResultsAndExceptions) {
    SerialExecutor executor;
    EXPECT_EQ(executor.submit([] { return 42; }).get(), 42);
    EXPECT_EQ(executor.submit([] { return std::string("Ergebnis"); }).get(), "Ergebnis");

    auto moveOnly = executor.submit([value = std::make_unique<int>(7)] { return *value; });
    EXPECT_EQ(moveOnly.get(), 7);

    auto failing = executor.submit([]() -> int { throw std::runtime_error("Fehlgeschlagen"); });
    try {
        failing.get();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Fehlgeschlagen");
    }

    // A throwing post neither stops the worker nor reaches anyone.
    executor.post([] { throw std::logic_error("verworfen"); });
    EXPECT_EQ(executor.submit([] { return 1; }).get(), 1);
}

TEST(SerialExecutor, DestructionRunsWhatWasQueued) {
    std::atomic<int> ran = 0;
    std::promise<void> gate;
    std::future<int> submitted;
    std::future<bool> queuedByWork;
    {
        // Declared first so that it ends last: the gate opens while the destructor already waits.
        std::jthread opener([&] {
            std::this_thread::sleep_for(10ms);
            gate.set_value();
        });
        SerialExecutor executor;
        // Holds the worker so that the rest is still queued when the destructor begins.
        executor.post([opened = gate.get_future().share()] { opened.wait(); });
        for (int i = 0; i < 100; ++i) {
            executor.post([&] { ++ran; });
        }
        submitted = executor.submit([] { return 5; });
        auto relay = std::make_shared<std::promise<bool>>();
        queuedByWork = relay->get_future();
        executor.post([&executor, relay] { executor.post([relay] { relay->set_value(true); }); });
    }
    EXPECT_EQ(ran, 100);
    ASSERT_EQ(submitted.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(submitted.get(), 5);
    ASSERT_EQ(queuedByWork.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(queuedByWork.get());
}

TEST(SerialExecutor, MayBeDestroyedByItsOwnWork) {
    auto executor = std::make_shared<SerialExecutor>();
    std::promise<void> ownerLetGo;
    std::promise<void> laterWorkRan;
    auto laterWorkDone = laterWorkRan.get_future();

    // The work holds the last owner; when it ends, the executor is destroyed on its own worker.
    executor->post([keep = executor, letGo = ownerLetGo.get_future().share()] { letGo.wait(); });
    executor->post([&] { laterWorkRan.set_value(); });
    executor.reset();
    ownerLetGo.set_value();

    EXPECT_EQ(laterWorkDone.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace velmora::support
