/*
 * Implements a thread pool that grows on demand. All state sits behind one mutex: submit appends
 * work, then either wakes an idle thread or starts a detached one, up to the cap. Each thread runs
 * serve with its own shared_ptr to the State, so the queue object can go away while threads still
 * run. The destructor only sets closing and wakes every thread. Threads keep taking pending items
 * until the deque is empty, and then exit.
 */
#include "Ostrakit/Foundation/ConcurrentQueue.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace ostrakit {

struct ConcurrentQueue::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> pending;
    std::size_t maximumThreads = 1;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool closing = false;
};

ConcurrentQueue::ConcurrentQueue(std::string label, std::size_t maximumThreads)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    state_->maximumThreads = maximumThreads > 0 ? maximumThreads : 1;
}

ConcurrentQueue::~ConcurrentQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closing = true;
    }
    state_->changed.notify_all();
}

bool ConcurrentQueue::submit(std::function<void()> work) {
    std::unique_lock lock(state_->mutex);
    state_->pending.push_back(std::move(work));
    // If there is an idle thread for each pending item, or the cap is reached, a waiter is woken
    // instead of a new thread started. For example, idle 1 with pending 2 starts a thread.
    if (state_->idle >= state_->pending.size() || state_->threads >= state_->maximumThreads) {
        lock.unlock();
        state_->changed.notify_one();
        return true;
    }
    // Counted under the lock before the thread exists, so a submit that arrives meanwhile sees it.
    ++state_->threads;
    try {
        std::thread(serve, state_).detach();
        return true;
    } catch (const std::system_error&) {
        --state_->threads;
        if (state_->threads > 0) {
            // A running thread will get to it.
            return true;
        }
        // No thread is left: the item just pushed is still last, because the lock was held
        // throughout.
        state_->pending.pop_back();
        return false;
    }
}

void ConcurrentQueue::serve(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        // Submit reads idle to decide whether a waiting thread can take the new item.
        ++state->idle;
        state->changed.wait(lock, [&] { return !state->pending.empty() || state->closing; });
        --state->idle;
        // Woken by closing with nothing left to run.
        if (state->pending.empty()) {
            --state->threads;
            return;
        }
        auto work = std::move(state->pending.front());
        state->pending.pop_front();
        lock.unlock();
        try {
            work();
        } catch (...) {
        }
        // The callable and its captures are destroyed before the lock is retaken, so their
        // destructors never run under the mutex.
        work = nullptr;
        lock.lock();
    }
}

}  // namespace ostrakit
