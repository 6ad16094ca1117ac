#include "Support/ThreadPriority.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "tests/Support/RequestedTurn.hpp"

namespace velmora::support {
namespace {

using testing::requestedTurn;

int niceness() {
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

TEST(ThreadPriorityTests, OnlyTheCallingThreadGivesWay) {
    struct Case {
        const char* name;
        void (*giveWay)();
        int niceness;
    };
    for (const Case& each :
         {Case{"background", &runAtBackgroundPriority, 10}, Case{"idle", &runAtIdlePriority, 19}}) {
        SCOPED_TRACE(each.name);
        const int before = niceness();
        int inWorker = before;
        int again = before;
        int afterBackground = before;
        std::thread worker([&] {
            each.giveWay();
            inWorker = niceness();
            // A second call keeps the thread where it is and never fails, and nothing raises it again.
            each.giveWay();
            again = niceness();
            runAtBackgroundPriority();
            afterBackground = niceness();
        });
        worker.join();
        EXPECT_EQ(inWorker, std::max(before, each.niceness));
        EXPECT_EQ(again, inWorker);
        EXPECT_EQ(afterBackground, inWorker);
        EXPECT_EQ(niceness(), before);
        // A thread started afterwards starts at the process's priority, not the worker's.
        int fresh = 0;
        std::thread([&] { fresh = niceness(); }).join();
        EXPECT_EQ(fresh, before);
    }
}

TEST(ThreadPriorityTests, ShortTurnsStayWithTheCallingThread) {
    std::uint64_t usual = 0;
    std::uint64_t inWorker = 0;
    std::uint64_t started = 0;
    int niceBefore = 0;
    int niceAfter = 0;
    std::thread worker([&] {
        usual = requestedTurn();
        niceBefore = niceness();
        runInShortTurns();
        inWorker = requestedTurn();
        niceAfter = niceness();
        // What the thread starts takes the usual turns.
        std::thread([&] { started = requestedTurn(); }).join();
    });
    worker.join();
    if (inWorker == usual) {
        GTEST_SKIP() << "the scheduler takes no requested turn here";
    }
    EXPECT_LT(inWorker, usual);
    EXPECT_EQ(started, usual);
    // The share of the machine stays as it was.
    EXPECT_EQ(niceAfter, niceBefore);
    EXPECT_EQ(requestedTurn(), usual);
}

}  // namespace
}  // namespace velmora::support
