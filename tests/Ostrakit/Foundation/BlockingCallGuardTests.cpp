#include "Ostrakit/Foundation/BlockingCallGuard.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <set>
#include <thread>

namespace ostrakit {
namespace {

using namespace std::chrono_literals;
using velmora::support::ManualContinuousClock;

// Holds guarded calls inside their closure until the test lets them return.
class Gate {
  public:
    void open() { promise_.set_value(); }
    std::shared_future<void> waiter() const { return future_; }

  private:
    std::promise<void> promise_;
    std::shared_future<void> future_ = promise_.get_future().share();
};

// A few real milliseconds at most: the only real waiting in these tests is for threads to finish.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 10'000; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return condition();
}

class BlockingCallGuardTests : public ::testing::Test {
  protected:
    std::shared_ptr<ManualContinuousClock> clock = std::make_shared<ManualContinuousClock>();

    // Starts `count` calls that block on the gate, lets their time limit pass and checks each gave
    // absent. The calls are all accepted before any is given up.
    void giveUpCalls(BlockingCallGuard& guard, const Gate& gate, int count) {
        std::vector<std::future<std::optional<int>>> callers;
        for (int i = 0; i < count; ++i) {
            callers.push_back(std::async(std::launch::async, [&guard, waiter = gate.waiter()] {
                return guard.run(5s, [waiter] {
                    waiter.wait();
                    return 7;
                });
            }));
        }
        ASSERT_TRUE(clock->waitForSleepers(static_cast<std::size_t>(count)));
        clock->advance(5s + 1ns);
        for (auto& caller : callers) {
            EXPECT_EQ(caller.get(), std::nullopt);
        }
    }
};

TEST_F(BlockingCallGuardTests, ResultsWithinTheLimitComeBackIncludingEmptyOnes) {
    BlockingCallGuard guard(2, clock);
    EXPECT_EQ(guard.run(10s, [] { return std::string("fertig"); }), std::optional<std::string>("fertig"));

    // The call's own empty value is a present result, distinct from a refusal or time-out.
    const auto empty = guard.run(10s, [] { return std::optional<int>(); });
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->has_value());

    // A call that throws gives absent and leaves nothing hanging.
    EXPECT_EQ(guard.run(10s, []() -> int { throw std::runtime_error("kaputt"); }), std::nullopt);
    EXPECT_EQ(guard.hanging(), 0);
    EXPECT_FALSE(guard.isSaturated());
}

TEST_F(BlockingCallGuardTests, GivenUpCallsCountUntilTheyReturn) {
    BlockingCallGuard guard(2, clock);
    Gate gate;
    giveUpCalls(guard, gate, 1);
    EXPECT_EQ(guard.hanging(), 1);
    EXPECT_FALSE(guard.isSaturated());

    // The late result is dropped and the count falls back.
    gate.open();
    EXPECT_TRUE(eventually([&] { return guard.hanging() == 0; }));
}

TEST_F(BlockingCallGuardTests, RefusesAtTheMaximumUntilAHungCallReturns) {
    BlockingCallGuard guard(2, clock);
    Gate first;
    Gate second;
    giveUpCalls(guard, first, 1);
    giveUpCalls(guard, second, 1);
    EXPECT_EQ(guard.hanging(), 2);
    EXPECT_TRUE(guard.isSaturated());

    std::atomic<bool> ran = false;
    EXPECT_EQ(guard.run(10s, [&ran] { return ran = true; }), std::nullopt);
    EXPECT_FALSE(ran);

    first.open();
    ASSERT_TRUE(eventually([&] { return guard.hanging() == 1; }));
    EXPECT_FALSE(guard.isSaturated());
    EXPECT_EQ(guard.run(10s, [] { return 3; }), std::optional<int>(3));
    second.open();
    EXPECT_TRUE(eventually([&] { return guard.hanging() == 0; }));
}

TEST_F(BlockingCallGuardTests, CallsAcceptedTogetherMayAllHangBeyondTheMaximum) {
    BlockingCallGuard guard(1, clock);
    Gate gate;
    giveUpCalls(guard, gate, 3);
    EXPECT_EQ(guard.hanging(), 3);
    EXPECT_TRUE(guard.isSaturated());
    gate.open();
    EXPECT_TRUE(eventually([&] { return guard.hanging() == 0; }));
}

TEST_F(BlockingCallGuardTests, CallsEndingAtTheirDeadlineSettleExactlyOnce) {
    // Each call moves the clock past its own deadline and then returns, so the caller's giving up and
    // the worker's result race. Whichever wins, exactly one side may settle: the caller reads the
    // result, or the worker counts itself out again. Both would drive the count below zero, neither
    // would leave it raised for good.
    BlockingCallGuard guard(1'000, clock);
    for (int i = 0; i < 200; ++i) {
        const auto result = guard.run(1s, [clock = clock, i] {
            clock->advance(2s);
            return i;
        });
        if (result) {
            EXPECT_EQ(*result, i);
        }
        EXPECT_GE(guard.hanging(), 0);
    }
    EXPECT_TRUE(eventually([&] { return guard.hanging() == 0; }));
}

// A worker kept from an earlier call may have another CPU set than the next caller: the call, and any
// thread it starts, must have the caller's own set, and the caller must keep it, whatever it is.
TEST_F(BlockingCallGuardTests, CallerAndCallKeepTheCallersCpuSet) {
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            cpus.push_back(cpu);
        }
    }
    std::vector<cpu_set_t> startingSets{allowed};
    for (const std::size_t count : {std::size_t{1}, std::size_t{2}}) {
        if (cpus.size() > count) {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (std::size_t i = 0; i < count; ++i) {
                CPU_SET(cpus[cpus.size() - 1 - i], &some);
            }
            startingSets.push_back(some);
        }
    }
    // Back to every CPU last, so the workers kept afterwards have it again.
    startingSets.push_back(allowed);
    const auto ownSet = [] {
        cpu_set_t own;
        ::sched_getaffinity(0, sizeof own, &own);
        return own;
    };
    const auto setOfThreadStartedNow = [&] {
        cpu_set_t inherited;
        std::thread([&] { inherited = ownSet(); }).join();
        return inherited;
    };
    BlockingCallGuard guard(2);
    for (const cpu_set_t& starting : startingSets) {
        // On a thread of its own, so the test's thread keeps its set whatever happens.
        std::thread([&] {
            ASSERT_EQ(::sched_setaffinity(0, sizeof starting, &starting), 0);
            for (int round = 0; round < 10; ++round) {
                const auto inside = guard.run(10s, [&] { return std::pair(ownSet(), setOfThreadStartedNow()); });
                ASSERT_TRUE(inside.has_value());
                EXPECT_TRUE(CPU_EQUAL(&inside->first, &starting)) << CPU_COUNT(&inside->first) << " CPUs in the call";
                EXPECT_TRUE(CPU_EQUAL(&inside->second, &starting))
                    << CPU_COUNT(&inside->second) << " CPUs in a thread the call started";
                const cpu_set_t after = ownSet();
                EXPECT_TRUE(CPU_EQUAL(&after, &starting)) << CPU_COUNT(&after) << " CPUs after the call";
            }
        }).join();
    }
}

// A guard whose calls start no threads lets a call keep to the caller's CPU while it is short, but
// never longer: a call that waits gets the caller's whole set, however it started, also where its
// worker kept to one CPU through the calls before it; and the caller keeps its own set throughout.
TEST_F(BlockingCallGuardTests, CallsThatStartNoThreadsKeepToTheCallersCpuOnlyWhileShort) {
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2) {
        GTEST_SKIP() << "one CPU: nothing to keep to";
    }
    const auto ownSet = [] {
        cpu_set_t own;
        ::sched_getaffinity(0, sizeof own, &own);
        return own;
    };
    BlockingCallGuard guard(2, nullptr, BlockingCallGuard::CallsStartThreads::never);
    std::thread([&] {
        for (int round = 0; round < 20; ++round) {
            // Short calls, which find a worker tied to the caller's CPU from the call before.
            for (int call = 0; call < 5; ++call) {
                const auto inside = guard.run(10s, [&] { return ownSet(); });
                ASSERT_TRUE(inside.has_value());
                EXPECT_TRUE(CPU_COUNT(&*inside) == 1 || CPU_EQUAL(&*inside, &allowed))
                    << CPU_COUNT(&*inside) << " CPUs in a short call";
            }
            // A call that lasts gets the whole set within a few real seconds.
            const auto widened = guard.run(30s, [&] {
                for (int wait = 0; wait < 10'000; ++wait) {
                    const cpu_set_t own = ownSet();
                    if (CPU_EQUAL(&own, &allowed)) {
                        return true;
                    }
                    std::this_thread::sleep_for(1ms);
                }
                return false;
            });
            EXPECT_EQ(widened, std::optional<bool>(true)) << "round " << round;
            const cpu_set_t after = ownSet();
            EXPECT_TRUE(CPU_EQUAL(&after, &allowed)) << CPU_COUNT(&after) << " CPUs after the calls";
        }
    }).join();
}

// Calls one after another run on one thread instead of a new one each: a worker is back in the pool
// before its caller learns the result, so the caller's next call finds it there however soon it comes.
// The kernel's thread ids tell threads apart, since a reused stack gives a new thread its predecessor's
// pthread handle.
TEST_F(BlockingCallGuardTests, CallsOneAfterAnotherReuseTheirThread) {
    for (const auto callsStartThreads :
         {BlockingCallGuard::CallsStartThreads::maybe, BlockingCallGuard::CallsStartThreads::never}) {
        BlockingCallGuard guard(2, clock, callsStartThreads);
        std::set<pid_t> threads;
        for (int call = 0; call < 2000; ++call) {
            const auto thread = guard.run(10s, [] { return ::gettid(); });
            ASSERT_TRUE(thread.has_value());
            EXPECT_NE(*thread, ::gettid());
            threads.insert(*thread);
        }
        EXPECT_EQ(threads.size(), 1U);
    }
}

// A guard tells whether its last call slept, which decides whether the next caller first yields its
// CPU to the worker; each kind of sleep counts, and a call that only computes does not.
TEST_F(BlockingCallGuardTests, TheLastCallTellsWhetherItSlept) {
    BlockingCallGuard guard(2, clock);
    EXPECT_TRUE(guard.lastCallRanThrough());
    const struct {
        const char* call;
        std::function<int()> run;
        bool ranThrough;
    } cases[] = {
        {"computes",
         [] {
             int sum = 0;
             for (int i = 0; i < 1000; ++i) {
                 sum += i;
             }
             return sum;
         },
         true},
        {"sleeps",
         [] {
             std::this_thread::sleep_for(2ms);
             return 0;
         },
         false},
        {"waits for another thread",
         [] {
             std::promise<void> done;
             std::thread other([&] {
                 std::this_thread::sleep_for(2ms);
                 done.set_value();
             });
             done.get_future().wait();
             other.join();
             return 0;
         },
         false},
        {"computes again", [] { return 1; }, true},
    };
    for (const auto& tested : cases) {
        ASSERT_TRUE(guard.run(10s, tested.run).has_value()) << tested.call;
        EXPECT_EQ(guard.lastCallRanThrough(), tested.ranThrough) << tested.call;
    }
}

// A hung call keeps its thread, never the calls after it: they run at once on other threads, up to
// the guard's maximum, and the hung thread serves calls again once it has returned.
TEST_F(BlockingCallGuardTests, AHungCallHoldsUpNoOtherCall) {
    BlockingCallGuard guard(2, clock);
    Gate gate;
    std::promise<pid_t> hungThread;
    std::vector<std::future<std::optional<int>>> callers;
    callers.push_back(std::async(std::launch::async, [&guard, &hungThread, waiter = gate.waiter()] {
        return guard.run(5s, [&hungThread, waiter] {
            hungThread.set_value(::gettid());
            waiter.wait();
            return 1;
        });
    }));
    const pid_t hung = hungThread.get_future().get();
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(5s + 1ns);
    EXPECT_EQ(callers.front().get(), std::nullopt);
    EXPECT_EQ(guard.hanging(), 1);

    // Accepted while the first still hangs, and answered on other threads without the clock moving.
    for (int call = 0; call < 20; ++call) {
        const auto thread = guard.run(5s, [] { return ::gettid(); });
        ASSERT_TRUE(thread.has_value());
        EXPECT_NE(*thread, hung);
    }

    gate.open();
    ASSERT_TRUE(eventually([&] { return guard.hanging() == 0; }));
    EXPECT_EQ(guard.run(5s, [] { return 2; }), std::optional<int>(2));
}

// Calls made together all run together, however many there are: each finishes only once all have
// started, which a pool that queued calls behind its busy threads would never reach.
TEST_F(BlockingCallGuardTests, CallsMadeTogetherRunTogether) {
    constexpr int count = static_cast<int>(BlockingCallGuard::keptWorkers) + 4;
    BlockingCallGuard guard(2);
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    std::vector<std::future<std::optional<bool>>> callers;
    for (int i = 0; i < count; ++i) {
        callers.push_back(std::async(std::launch::async, [&] {
            return guard.run(60s, [&] {
                std::unique_lock lock(mutex);
                ++started;
                changed.notify_all();
                return changed.wait_for(lock, 30s, [&] { return started == count; });
            });
        }));
    }
    for (auto& caller : callers) {
        EXPECT_EQ(caller.get(), std::optional<bool>(true));
    }
}

TEST_F(BlockingCallGuardTests, SharedGuardsHaveTheirMaxima) {
    EXPECT_EQ(BlockingCallGuard::sharedSigningGuard()->maximumHanging(), 4);
    EXPECT_EQ(BlockingCallGuard::sharedBundleLookupGuard()->maximumHanging(), 2);
    EXPECT_EQ(BlockingCallGuard::sharedDeepValidationGuard()->maximumHanging(), 2);
    EXPECT_EQ(BlockingCallGuard::sharedFileSizeGuard()->maximumHanging(), 2);
    EXPECT_EQ(BlockingCallGuard::sharedLastUsedGuard()->maximumHanging(), 2);
    EXPECT_EQ(BlockingCallGuard::sharedIconGuard()->maximumHanging(), 2);
    EXPECT_EQ(BlockingCallGuard::sharedFileSizeGuard(), BlockingCallGuard::sharedFileSizeGuard());
    EXPECT_NE(BlockingCallGuard::sharedFileSizeGuard(), BlockingCallGuard::sharedIconGuard());
}

}  // namespace
}  // namespace ostrakit
