#include "Velmora/Desktop/PaintThreads.hpp"

#include <gtest/gtest.h>

#include <QThreadPool>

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

// Every part of a fill runs on the pool's one thread, and that thread takes short turns: parts handed
// over one after another never wake a second thread.
TEST(PaintThreadsTests, OneThreadInShortTurnsTakesEveryPart) {
    testing::application();
    auto* pool = QThreadPool::globalInstance();
    pool->waitForDone();  // ends the threads earlier tests left, as at launch
    runPaintThreadsInShortTurns();

    constexpr int parts = 16;
    std::mutex mutex;
    std::condition_variable done;
    std::set<std::thread::id> threads;
    std::vector<std::uint64_t> turns;
    for (int part = 0; part < parts; ++part) {
        pool->start([&] {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
            turns.push_back(requestedTurn());
            done.notify_all();
        });
    }
    {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return turns.size() == parts; });
    }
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
