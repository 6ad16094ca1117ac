/*
 * Starts joinable threads on stacks it maps itself, each with a guard page, and reuses those
 * stacks. start first joins finished threads and takes back their stacks. It then takes a free
 * stack or maps a new one, and records the thread together with its stack. One mutex guards both
 * lists but is not held while the thread is created; at most keptFree stacks wait for reuse.
 */
#include "Ostrakit/Foundation/ThreadStacks.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace ostrakit {

ThreadStacks::ThreadStacks(std::size_t stackBytes, std::size_t keptFree)
    : stackBytes_(stackBytes), keptFree_(keptFree) {
    const long page = ::sysconf(_SC_PAGESIZE);
    // A failed page-size query falls back to 4096 bytes.
    guardBytes_ = page > 0 ? static_cast<std::size_t>(page) : 4096;
}

void ThreadStacks::joinFinishedLocked() {
    for (std::size_t index = 0; index < started_.size();) {
        // pthread_tryjoin_np returns 0 only for a thread that has ended, so running threads stay
        // listed. A joined entry is replaced by the last one, which is examined next without
        // advancing the index.
        if (::pthread_tryjoin_np(started_[index].thread, nullptr) == 0) {
            giveBackLocked(started_[index].stack);
            started_[index] = started_.back();
            started_.pop_back();
        } else {
            ++index;
        }
    }
}

bool ThreadStacks::takeLocked(Stack& stack) {
    if (!free_.empty()) {
        stack = free_.back();
        free_.pop_back();
        return true;
    }
    // Each new stack is its size plus one guard region at the lowest address. The usable part
    // handed to the thread starts above that region.
    const std::size_t bytes = stackBytes_ + guardBytes_;
    void* base = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) {
        return false;
    }
    // The lowest page stays unmapped for access, so an overflowing thread faults instead of writing
    // into whatever lies below.
    if (::mprotect(base, guardBytes_, PROT_NONE) != 0) {
        ::munmap(base, bytes);
        return false;
    }
    stack = Stack{base, bytes};
    return true;
}

void ThreadStacks::giveBackLocked(Stack stack) {
    if (free_.size() < keptFree_) {
        free_.push_back(stack);
    } else {
        ::munmap(stack.base, stack.bytes);
    }
}

// A caller's attributes are changed in place to joinable with this stack; without any, a local set
// is made and destroyed. EAGAIN means no stack could be taken or mapped.
int ThreadStacks::start(pthread_attr_t* attributes, void* (*start)(void*), void* argument, pthread_t* started) {
    Stack stack;
    {
        std::lock_guard lock(mutex_);
        joinFinishedLocked();
        if (!takeLocked(stack)) {
            return EAGAIN;
        }
    }
    pthread_attr_t own;
    int error = 0;
    if (attributes == nullptr) {
        error = ::pthread_attr_init(&own);
        attributes = &own;
    }
    if (error == 0) {
        error = ::pthread_attr_setdetachstate(attributes, PTHREAD_CREATE_JOINABLE);
    }
    if (error == 0) {
        error = ::pthread_attr_setstack(attributes, static_cast<char*>(stack.base) + guardBytes_,
                                        stack.bytes - guardBytes_);
    }
    pthread_t thread;
    if (error == 0) {
        error = ::pthread_create(&thread, attributes, start, argument);
    }
    if (attributes == &own) {
        ::pthread_attr_destroy(&own);
    }
    std::lock_guard lock(mutex_);
    // On a failure the stack goes back to the free list or is unmapped, and the error code from
    // the attribute calls or pthread_create is returned.
    if (error != 0) {
        giveBackLocked(stack);
        return error;
    }
    if (started != nullptr) {
        *started = thread;
    }
    try {
        started_.push_back(Started{thread, stack});
    } catch (const std::bad_alloc&) {
        // Unrecorded, the stack is never reused; the thread lets go of what else it holds itself.
        ::pthread_detach(thread);
    }
    return 0;
}

std::size_t ThreadStacks::freeCount() const {
    std::lock_guard lock(mutex_);
    return free_.size();
}

std::size_t ThreadStacks::unjoinedCount() const {
    std::lock_guard lock(mutex_);
    return started_.size();
}

}  // namespace ostrakit
