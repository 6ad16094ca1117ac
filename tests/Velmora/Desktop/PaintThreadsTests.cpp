#include "Velmora/Desktop/PaintThreads.hpp"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "../QtTestApp.hpp"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;

// With one of the pool's threads busy elsewhere, the others cannot all meet: they give up waiting for
// each other soon, so the pool (which painting waits for) takes new work again while that one is busy.
TEST(PaintThreadsTests, APoolThatCannotStartThemAllIsFreeAgainSoon) {
    testing::application();
    auto* pool = QThreadPool::globalInstance();
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<bool> busy = false;
    pool->start([&] {
        busy = true;
        std::unique_lock lock(mutex);
        released.wait_for(lock, 10s, [&] { return release; });
    });
    while (!busy) {
        std::this_thread::sleep_for(1ms);
    }

    runPaintThreadsInShortTurns();
    std::atomic<bool> ran = false;
    pool->start([&] { ran = true; });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!ran && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(ran);

    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    pool->waitForDone();
}

}  // namespace
}  // namespace velmora::app
