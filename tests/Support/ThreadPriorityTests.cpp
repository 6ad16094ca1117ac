#include "Support/ThreadPriority.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace velmora::support {
namespace {

int niceness() {
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

TEST(ThreadPriorityTests, OnlyTheCallingThreadGivesWay) {
    const int before = niceness();
    int inWorker = before;
    int again = before;
    std::thread worker([&] {
        runAtBackgroundPriority();
        inWorker = niceness();
        // A second call keeps the thread where it is and never fails.
        runAtBackgroundPriority();
        again = niceness();
    });
    worker.join();
    EXPECT_EQ(inWorker, std::max(before, 10));
    EXPECT_EQ(again, inWorker);
    EXPECT_EQ(niceness(), before);
    // A thread started afterwards starts at the process's priority, not the worker's.
    int fresh = 0;
    std::thread([&] { fresh = niceness(); }).join();
    EXPECT_EQ(fresh, before);
}

}  // namespace
}  // namespace velmora::support
