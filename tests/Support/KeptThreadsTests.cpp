#include "Support/KeptThreads.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "Support/ForEachAtOnce.hpp"
#include "Support/ThreadPriority.hpp"

namespace velmora::support {
namespace {

using namespace std::chrono_literals;

int niceness() {
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

cpu_set_t ownCpus() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    ::sched_getaffinity(0, sizeof cpus, &cpus);
    return cpus;
}

// The first CPU of `cpus` alone.
cpu_set_t firstCpuOf(const cpu_set_t& cpus) {
    int first = 0;
    while (first < CPU_SETSIZE - 1 && !CPU_ISSET(first, &cpus)) {
        ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    return one;
}

// What a job saw of the thread it ran on.
struct Seen {
    long thread = 0;
    int niceness = 0;
    cpu_set_t cpus{};
};

// Hands one job to a kept thread from the calling thread and waits for it.
Seen seenByJob(const std::function<void()>& inJob = [] {}) {
    std::promise<Seen> seen;
    EXPECT_TRUE(runOnKeptThread([&] {
        Seen own{::syscall(SYS_gettid), niceness(), ownCpus()};
        inJob();
        seen.set_value(own);
    }));
    auto answer = seen.get_future();
    EXPECT_EQ(answer.wait_for(10s), std::future_status::ready);
    return answer.get();
}

TEST(KeptThreadsTests, EveryIndexRunsOnceFromManyCallersAtOnceAndNested) {
    constexpr std::size_t count = 64;
    constexpr int rounds = 40;
    std::vector<std::atomic<int>> runs(count);
    std::vector<std::atomic<int>> nestedRuns(count);
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 6; ++caller) {
        callers.emplace_back([&] {
            for (int round = 0; round < rounds; ++round) {
                forEachAtOnce(count, 4, [&](std::size_t index) {
                    runs[index].fetch_add(1);
                    if (index % 16 == 0) {
                        // Work that spreads out again waits for its own helpers, never for its caller's.
                        forEachAtOnce(count, 3, [&](std::size_t inner) { nestedRuns[inner].fetch_add(1); });
                    }
                });
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    for (std::size_t index = 0; index < count; ++index) {
        EXPECT_EQ(runs[index].load(), 6 * rounds) << index;
        EXPECT_EQ(nestedRuns[index].load(), 6 * rounds * 4) << index;
    }
}

TEST(KeptThreadsTests, AJobRunsAtItsCallersPriorityAndCpusOnAKeptThread) {
    const int usual = niceness();
    const cpu_set_t every = ownCpus();
    const cpu_set_t one = firstCpuOf(every);

    const Seen first = seenByJob();
    EXPECT_EQ(first.niceness, usual);
    EXPECT_TRUE(CPU_EQUAL(&first.cpus, &every));
    // A thread goes back to waiting only after its job has returned: until then a job may need a new
    // one, but soon a job finds a thread that ran an earlier one.
    std::set<long> ran{first.thread};
    bool kept = false;
    for (int attempt = 0; attempt < 500 && !kept; ++attempt) {
        std::this_thread::sleep_for(2ms);
        kept = !ran.insert(seenByJob().thread).second;
    }
    EXPECT_TRUE(kept) << "no thread was kept for a later job";

    // A caller giving way, then one tied to one CPU, then the usual caller again: each job runs as its
    // caller does, whichever thread ran the job before.
    Seen background;
    std::thread([&] {
        runAtBackgroundPriority();
        background = seenByJob();
    }).join();
    EXPECT_EQ(background.niceness, std::max(usual, 10));
    Seen tied;
    std::thread([&] {
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        tied = seenByJob();
    }).join();
    EXPECT_TRUE(CPU_EQUAL(&tied.cpus, &one));
    EXPECT_EQ(tied.niceness, usual);
    const Seen again = seenByJob();
    EXPECT_EQ(again.niceness, usual);
    EXPECT_TRUE(CPU_EQUAL(&again.cpus, &every));
    if (usual < 10) {
        EXPECT_NE(background.thread, again.thread);
    }

    // A job that lowers its own thread's priority leaves that thread to end: the next usual job runs as
    // usual, on another thread.
    const Seen lowered = seenByJob([] { runAtBackgroundPriority(); });
    const Seen next = seenByJob();
    EXPECT_EQ(next.niceness, usual);
    if (usual < 10) {
        EXPECT_NE(next.thread, lowered.thread);
    }
}

TEST(KeptThreadsTests, JobsWaitedForTogetherRunAsTheirCallerOnKeptOrStartedThreads) {
    const cpu_set_t one = firstCpuOf(ownCpus());
    for (const JobThread thread : {JobThread::kept, JobThread::started}) {
        SCOPED_TRACE(thread == JobThread::kept ? "kept" : "started");
        constexpr int jobs = 8;
        std::vector<Seen> seen(jobs);
        std::vector<std::atomic<bool>> ended(jobs);
        int callerNiceness = 0;
        std::thread([&] {
            runAtBackgroundPriority();
            ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
            callerNiceness = niceness();
            KeptThreadJobs group;
            for (int job = 0; job < jobs; ++job) {
                group.run(
                    [&, job] {
                        seen[static_cast<std::size_t>(job)] =
                            Seen{::syscall(SYS_gettid), niceness(), ownCpus()};
                        std::this_thread::sleep_for(5ms);
                        ended[static_cast<std::size_t>(job)] = true;
                    },
                    thread);
            }
            group.wait();
            for (int job = 0; job < jobs; ++job) {
                EXPECT_TRUE(ended[static_cast<std::size_t>(job)]) << job;
            }
        }).join();
        std::set<long> threads;
        for (const Seen& job : seen) {
            EXPECT_EQ(job.niceness, callerNiceness);
            EXPECT_TRUE(CPU_EQUAL(&job.cpus, &one));
            threads.insert(job.thread);
        }
        // Side by side, not one after another on the caller.
        EXPECT_GT(threads.size(), 1u);
    }
}

}  // namespace
}  // namespace velmora::support
