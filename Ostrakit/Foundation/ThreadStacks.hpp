#pragma once

#include <pthread.h>

#include <cstddef>
#include <mutex>
#include <vector>

namespace ostrakit {

// Stacks for short-lived threads, each used by one thread at a time and handed to the next thread once
// the last one has ended. Every thread is still a new thread; only its stack memory is reused.
//
// The C library frees the untouched part of a thread stack it allocated itself when the thread ends
// (one madvise per thread, which in a process with threads on several CPUs costs an interrupt to each
// of them to drop the mappings) and the next thread on that stack faults the pages in again. A stack
// the program provides is left alone, so its pages stay mapped and warm.
//
// A thread is known to have ended, and its stack to be free, only once it has been joined; so threads
// started here are joinable, and finished ones are joined without waiting (pthread_tryjoin_np) the
// next time a stack is needed. A thread still running (a call given up by its caller, say) keeps its
// stack until it ends. Destroying the set leaves its stacks mapped, since threads may still run on them.
class ThreadStacks {
  public:
    ThreadStacks(std::size_t stackBytes, std::size_t keptFree);
    ThreadStacks(const ThreadStacks&) = delete;
    ThreadStacks& operator=(const ThreadStacks&) = delete;

    // Starts a joinable thread running `start(argument)` on a stack of this set, as pthread_create
    // does; `attributes` may be null and must not name a stack. Returns pthread_create's error. The
    // thread's handle, stored in `started` when given, stays valid only until the thread has ended:
    // it is joined by a later start().
    int start(pthread_attr_t* attributes, void* (*start)(void*), void* argument, pthread_t* started = nullptr);

    // Stacks mapped and not in use, and threads started and not joined yet (for tests).
    std::size_t freeCount() const;
    std::size_t unjoinedCount() const;

  private:
    struct Stack {
        void* base = nullptr;  // the lowest address, a guard page
        std::size_t bytes = 0;
    };
    struct Started {
        pthread_t thread;
        Stack stack;
    };

    // With the lock held.
    void joinFinishedLocked();
    bool takeLocked(Stack& stack);
    void giveBackLocked(Stack stack);

    const std::size_t stackBytes_;
    const std::size_t keptFree_;
    std::size_t guardBytes_ = 0;
    mutable std::mutex mutex_;
    std::vector<Stack> free_;
    std::vector<Started> started_;
};

}  // namespace ostrakit
