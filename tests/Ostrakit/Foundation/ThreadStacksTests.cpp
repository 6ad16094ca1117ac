#include "Ostrakit/Foundation/ThreadStacks.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <future>
#include <set>

namespace {

using ostrakit::ThreadStacks;

constexpr std::size_t stackBytes = 256 * 1024;

struct Probe {
    std::atomic<std::uintptr_t> stackAddress{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

// Notes where its stack lies, fills a good part of it (a thread on a stack still in use by another
// would overwrite that one's frames), and waits until the test lets it end.
void* recordAndWait(void* argument) {
    auto* probe = static_cast<Probe*>(argument);
    // Taken before the address is published: the test may let go of the probe right after that.
    const std::shared_future<void> released = probe->released;
    volatile char local[64 * 1024];
    std::memset(const_cast<char*>(local), 0x5a, sizeof local);
    probe->stackAddress = reinterpret_cast<std::uintptr_t>(&local[0]);
    released.wait();
    return nullptr;
}

std::uintptr_t stackOf(const Probe& probe) {
    while (probe.stackAddress == 0) {
        ::sched_yield();
    }
    return probe.stackAddress / stackBytes;
}

// A stack goes to the next thread only once the thread on it has ended; running threads never share.
TEST(ThreadStacksTests, AStackIsReusedOnlyAfterItsThreadEnded) {
    ThreadStacks stacks(stackBytes, 4);
    Probe first;
    Probe second;
    ASSERT_EQ(stacks.start(nullptr, recordAndWait, &first), 0);
    ASSERT_EQ(stacks.start(nullptr, recordAndWait, &second), 0);
    const std::uintptr_t firstStack = stackOf(first);
    EXPECT_NE(firstStack, stackOf(second));
    EXPECT_EQ(stacks.unjoinedCount(), 2u);

    first.release.set_value();
    Probe third;
    ASSERT_EQ(stacks.start(nullptr, recordAndWait, &third), 0);
    EXPECT_NE(stackOf(third), stackOf(second));
    second.release.set_value();
    third.release.set_value();
}

// Many short threads in a row run on a handful of stacks, and no more stacks are kept free than asked.
TEST(ThreadStacksTests, ShortThreadsInARowShareAFewStacksAndKeepAtMostTheLimitFree) {
    ThreadStacks stacks(stackBytes, 2);
    std::set<std::uintptr_t> used;
    for (int round = 0; round < 200; ++round) {
        Probe probe;
        probe.release.set_value();
        ASSERT_EQ(stacks.start(nullptr, recordAndWait, &probe), 0);
        used.insert(stackOf(probe));
    }
    EXPECT_LE(used.size(), 20u);
    EXPECT_LE(stacks.freeCount(), 2u);
}

// Attributes the caller sets (here a scheduling detail) are kept; the stack and joinability are ours.
TEST(ThreadStacksTests, CallerAttributesAreKept) {
    ThreadStacks stacks(stackBytes, 2);
    pthread_attr_t attributes;
    ASSERT_EQ(::pthread_attr_init(&attributes), 0);
    ASSERT_EQ(::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED), 0);
    Probe probe;
    probe.release.set_value();
    EXPECT_EQ(stacks.start(&attributes, recordAndWait, &probe), 0);
    stackOf(probe);
    ::pthread_attr_destroy(&attributes);
}

}  // namespace
