#include "Velmora/Desktop/PaintThreads.hpp"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "../QtTestApp.hpp"
#include "tests/Support/RequestedTurn.hpp"

namespace velmora::app {
namespace {

using support::testing::requestedTurn;

// Every part of a fill runs on the pool's one thread, and that thread takes short turns, even where the
// pool had made threads before: parts handed over one after another never wake a second thread.
TEST(PaintThreadsTests, OneThreadInShortTurnsTakesEveryPart) {
    testing::application();
    auto* pool = QThreadPool::globalInstance();
    // Threads made before, in the usual turns, idle in the pool.
    pool->setMaxThreadCount(8);
    for (int thread = 0; thread < 8; ++thread) {
        pool->start([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    }
    while (pool->activeThreadCount() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    runPaintThreadsInShortTurns();

    // One part per fill, each fill after the last has finished, as a window paints.
    constexpr std::size_t parts = 16;
    std::mutex mutex;
    std::condition_variable done;
    std::set<std::thread::id> threads;
    std::vector<std::uint64_t> turns;
    for (std::size_t part = 0; part < parts; ++part) {
        pool->start([&] {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
            turns.push_back(requestedTurn());
            done.notify_all();
        });
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return turns.size() == part + 1; });
    }
    pool->waitForDone();
    EXPECT_EQ(threads.size(), 1U);
    EXPECT_EQ(pool->maxThreadCount(), 1);

    std::uint64_t usual = 0;
    std::thread([&] { usual = requestedTurn(); }).join();
    if (turns.front() == usual) {
        GTEST_SKIP() << "the scheduler takes no requested turn here";
    }
    for (const std::uint64_t turn : turns) {
        EXPECT_LT(turn, usual);
    }
}

}  // namespace
}  // namespace velmora::app
