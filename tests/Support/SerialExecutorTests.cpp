/*
 * Tests SerialExecutor through its public calls: post queues work with no result, submit returns a
 * future carrying the result or exception, sync runs work in the queue's turn and returns its
 * result directly, and isCurrentThread tells whether the caller is inside one of its turns. Most
 * tests end with an empty submit whose get acts as a barrier: work runs one at a time in queue
 * order, so once that task finishes, everything queued before it has run and the plain vectors may
 * be read on the test thread. The concurrency tests count running turns to show none overlap, and
 * check sequence numbers to show each caller's order is kept.
 */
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
    // Needs no lock because every push happens inside a turn and the test reads it only after the
    // barrier.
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
    // The work did not run on the posting thread.
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    // All 1000 entries carry the first entry's thread id, so one worker ran the whole queue.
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
        // The latch releases the four posters together so their posts interleave; order across
        // posters is free and only each poster's own order is checked.
        std::latch start(posters);
        // The jthreads join when this block ends, so all 2000 posts are queued before the barrier
        // below is submitted.
        std::vector<std::jthread> threads;
        for (int p = 0; p < posters; ++p) {
            threads.emplace_back([&, p] {
                start.arrive_and_wait();
                for (int s = 0; s < perPoster; ++s) {
                    executor.post([&, p, s] {
                        // running rises on entry and falls on exit; a second turn overlapping this
                        // one would see 2 and leave it in mostAtOnce.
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
    // next[p] is the sequence number expected next from poster p; after (2,0), (0,0), (2,1) it
    // reads {1, 0, 2, 0}.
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
    // False inside another executor's work, so it recognises this executor's own turns and not
    // just any worker thread.
    EXPECT_FALSE(other.submit([&] { return executor.isCurrentThread(); }).get());
}

TEST(SerialExecutor, SubmitDeliversResultsAndExceptions) {
    SerialExecutor executor;
    EXPECT_EQ(executor.submit([] { return 42; }).get(), 42);
    EXPECT_EQ(executor.submit([] { return std::string("Ergebnis"); }).get(), "Ergebnis");

    // Capturing a unique_ptr makes the callable move-only, so submit must take it by move for this
    // to compile.
    auto moveOnly = executor.submit([value = std::make_unique<int>(7)] { return *value; });
    EXPECT_EQ(moveOnly.get(), 7);

    // The explicit int return type lets a lambda that only throws still produce a future<int>; get
    // rethrows the same exception object type.
    auto failing = executor.submit([]() -> int { throw std::runtime_error("Fehlgeschlagen"); });
    try {
        failing.get();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Fehlgeschlagen");
    }

    // A throwing post neither stops the worker nor reaches anyone.
    executor.post([] { throw std::logic_error("verworfen"); });
    // Answering 1 shows the worker kept running after the post threw.
    EXPECT_EQ(executor.submit([] { return 1; }).get(), 1);
}

// Everything queued before destruction, and work queued by that work during destruction, must have
// run once the block closes, so the futures are already ready.
TEST(SerialExecutor, DestructionRunsWhatWasQueued) {
    std::atomic<int> ran = 0;
    std::promise<void> gate;
    std::future<int> submitted;
    std::future<bool> queuedByWork;
    {
        // Declared first so that it ends last: the gate opens while the destructor already waits.
        std::jthread opener([&] {
            // The pause gives the test thread time to leave the block and enter the executor's
            // destructor while the first work still holds the worker.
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
        // This work posts again while the destructor is running, so the drain must also take work
        // queued after destruction began; the shared_ptr keeps the promise alive in both lambdas.
        executor.post([&executor, relay] { executor.post([relay] { relay->set_value(true); }); });
    }
    EXPECT_EQ(ran, 100);
    // wait_for(0s) checks readiness without blocking; ASSERT stops before a get that would
    // otherwise wait forever.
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
    // Queued behind the work that holds the last owner, so it runs only if destruction on the
    // worker itself still runs what remains.
    executor->post([&] { laterWorkRan.set_value(); });
    // After this the first work's capture is the only owner.
    executor.reset();
    // Letting the first work end destroys its capture, and with it the executor, on the executor's
    // own worker.
    ownerLetGo.set_value();

    // The 10s bound turns a hang into a failure.
    EXPECT_EQ(laterWorkDone.wait_for(10s), std::future_status::ready);
}

// sync runs its work in the queue's turn: on the caller's thread only when nothing is queued or
// running, else on the worker after what came first. Either way it delivers result and exception.
TEST(SerialExecutor, SyncRunsInItsTurnOnTheCallerWhenIdle) {
    enum class Before { nothing, runningWork, queuedWork, earlierSync };
    struct Case {
        const char* name;
        Before before;
        // Whether sync should run its work on the test's own thread in this case.
        bool onCaller;
    };
    const std::vector<Case> cases{
        {"idle queue", Before::nothing, true},
        {"work running", Before::runningWork, false},
        {"work queued behind running work", Before::queuedWork, false},
        {"an earlier sync returned", Before::earlierSync, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SerialExecutor executor;
        std::vector<std::string> order;  // touched only in the queue's turns
        std::promise<void> gate;
        std::shared_future<void> opened = gate.get_future().share();
        std::promise<void> started;
        if (c.before == Before::runningWork || c.before == Before::queuedWork) {
            // This work signals that it has started and then blocks on the gate, keeping the
            // worker busy in a turn while sync is called.
            executor.post([&, opened] {
                started.set_value();
                opened.wait();
                order.push_back("früher");
            });
            // Waiting for started makes sure the work is running, not merely queued, before
            // anything else is posted or synced.
            started.get_future().wait();
        }
        if (c.before == Before::queuedWork) {
            executor.post([&] { order.push_back("eingereiht"); });
        }
        if (c.before == Before::earlierSync) {
            // An earlier sync on an idle queue ran and returned; clearing order leaves only the
            // next sync's entry, which must again run on the caller.
            executor.sync([&] { return order.emplace_back("früher"); });
            order.clear();
        }
        // Opens once sync is waiting, as in DestructionRunsWhatWasQueued.
        std::jthread opener([&] {
            std::this_thread::sleep_for(50ms);
            gate.set_value();
        });
        const auto caller = std::this_thread::get_id();
        const auto ranOn = executor.sync([&] {
            // Even when sync runs inline on the caller's thread, isCurrentThread is true inside
            // it, so it follows turns rather than the worker thread.
            EXPECT_TRUE(executor.isCurrentThread());
            order.push_back("sync");
            return std::this_thread::get_id();
        });
        EXPECT_EQ(ranOn == caller, c.onCaller);
        // Once sync returns the caller is outside any turn again.
        EXPECT_FALSE(executor.isCurrentThread());
        // For the queued case this grows {"sync"} to {"früher", "sync"} and then to {"früher",
        // "eingereiht", "sync"}.
        std::vector<std::string> expected{"sync"};
        if (c.before == Before::runningWork || c.before == Before::queuedWork) {
            expected.insert(expected.begin(), "früher");
        }
        if (c.before == Before::queuedWork) {
            expected.insert(expected.end() - 1, "eingereiht");
        }
        EXPECT_EQ(order, expected);

        try {
            // sync rethrows the work's exception on the caller.
            executor.sync([]() -> int { throw std::runtime_error("Fehlgeschlagen"); });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Fehlgeschlagen");
        }
        // The queue goes on after an inline turn, thrown or not.
        EXPECT_EQ(executor.submit([] { return 3; }).get(), 3);
        // sync also takes a move-only callable.
        EXPECT_EQ(executor.sync([value = std::make_unique<int>(4)] { return *value; }), 4);
    }
}

// Work posted while a sync runs on its caller waits for it, and syncs and posts from many threads
// never overlap and keep each thread's order.
TEST(SerialExecutor, SyncWorkRunsAloneAndInOrder) {
    {
        SerialExecutor executor;
        std::atomic<bool> postedRan = false;
        std::promise<void> ran;
        // The queue is idle, so this sync runs inline; inside it another thread posts and is
        // joined, so the post is certainly queued before the sleep.
        const bool ranDuringSync = executor.sync([&] {
            std::thread([&] {
                executor.post([&] {
                    postedRan = true;
                    ran.set_value();
                });
            }).join();
            // The pause gives the worker time to run the posted work if it were free to; it must
            // not, because the sync's turn is still open.
            std::this_thread::sleep_for(20ms);
            return postedRan.load();
        });
        EXPECT_FALSE(ranDuringSync);
        // Nothing else is posted: the end of the sync's turn alone must hand the work to the worker.
        EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
        EXPECT_TRUE(postedRan);
    }

    constexpr int threadsCount = 4;
    constexpr int perThread = 300;
    SerialExecutor executor;
    std::vector<std::pair<int, int>> seen;  // touched only in the queue's turns
    std::atomic<int> running = 0;
    std::atomic<int> mostAtOnce = 0;
    // Posts and syncs share this step, so both kinds of turn count toward mostAtOnce.
    const auto step = [&](int thread, int sequence) {
        mostAtOnce = std::max(mostAtOnce.load(), ++running);
        seen.emplace_back(thread, sequence);
        --running;
    };
    {
        std::latch start(threadsCount);
        std::vector<std::jthread> threads;
        for (int t = 0; t < threadsCount; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int s = 0; s < perThread; ++s) {
                    // Every third step is a post and the rest are syncs (s = 0 post, 1 and 2 sync,
                    // 3 post); a thread's post must still run before the sync it calls next.
                    if (s % 3 == 0) {
                        executor.post([&, t, s] { step(t, s); });
                    } else {
                        executor.sync([&, t, s] {
                            step(t, s);
                            return 0;
                        });
                    }
                }
            });
        }
    }
    executor.submit([] {}).get();

    ASSERT_EQ(seen.size(), static_cast<std::size_t>(threadsCount * perThread));
    std::vector<int> next(threadsCount, 0);
    for (const auto& [thread, sequence] : seen) {
        ASSERT_EQ(sequence, next[thread]) << "thread " << thread;
        ++next[thread];
    }
    // Inline syncs on four callers' threads must exclude the worker and each other, so no two
    // steps ever run at once.
    EXPECT_EQ(mostAtOnce, 1);
}

}  // namespace
}  // namespace velmora::support
