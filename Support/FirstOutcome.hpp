#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "Support/ContinuousClock.hpp"
#include "Support/DeadlineWait.hpp"

namespace velmora::support {

// A slot that keeps the first of several competing outcomes: a worker's result against a deadline,
// two sources racing for the same answer. Safe from any thread. Share it through a shared_ptr, so a
// worker that finishes after the waiter has given up can still offer into it and be ignored.
template <class T>
class FirstOutcome {
  public:
    // True only for the offer that settled the slot; later offers are dropped.
    bool offer(T value) {
        return offer(std::move(value), [] {});
    }

    // As above; `whileSettling` runs under the slot's lock when this offer wins, so whatever it does
    // comes before any other offerer learns that it lost, and before the waiter sees the outcome.
    template <class Action>
    bool offer(T value, Action&& whileSettling) {
        {
            std::lock_guard lock(mutex_);
            if (outcome_) {
                return false;
            }
            outcome_.emplace(std::move(value));
            std::forward<Action>(whileSettling)();
        }
        settled_.notify_all();
        return true;
    }

    bool hasOutcome() const {
        std::lock_guard lock(mutex_);
        return outcome_.has_value();
    }

    // Waits at most `realTime` (steady time, which stops during a suspend) for an outcome; true when
    // there is one. For short waits whose length is no time limit, where a boot-time alarm would cost
    // more than the wait.
    bool waitFor(std::chrono::nanoseconds realTime) const {
        std::unique_lock lock(mutex_);
        return settled_.wait_for(lock, realTime, [&] { return outcome_.has_value(); });
    }

    // The outcome, or absent when the deadline came or a stop was requested first; an outcome wins
    // when they coincide. Waits as waitUntil (DeadlineWait.hpp) does, on a plain condition variable:
    // the offer wakes the waiter after letting go of the slot's lock, so the waiter, woken on the
    // offering thread's CPU and often run at once, finds every lock free. (A condition_variable_any
    // wakes while holding a lock of its own, which the woken waiter then has to wait for, costing
    // two more switches between the threads and three more futex calls for every guarded call.)
    std::optional<T> wait(ContinuousInstant deadline, const ContinuousClock& clock,
                          std::stop_token stop = {}) const {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (outcome_ || stop.stop_requested() || deadline <= clock.now()) {
                return outcome_;
            }
            lock.unlock();
            {
                std::stop_source wake;
                std::stop_callback forwardStop(stop, [wake]() mutable { wake.request_stop(); });
                // Takes the lock before notifying, so that a wake between the waiter's last look and
                // its sleep is not lost.
                std::stop_callback nudge(wake.get_token(), [this] {
                    { const std::lock_guard nudgeLock(mutex_); }
                    settled_.notify_all();
                });
                // Linked before the clock is read, so an advance in between still wakes us.
                const SleeperLink link = clock.sleeperLink(wake, deadline);
                lock.lock();
                if (!outcome_ && deadline > clock.now()) {
                    settled_.wait(lock, [&] { return outcome_.has_value() || wake.stop_requested(); });
                }
                // The callbacks and the link end without the lock: a callback running meanwhile on
                // another thread takes it, and ending a callback waits for that.
                lock.unlock();
            }
            lock.lock();
        }
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable settled_;
    std::optional<T> outcome_;
};

// Runs `work` on a thread of its own and waits for its result until the deadline or a stop request.
// Absent when the work did not finish in time, threw, or no thread could be started. Nothing stops
// work that runs late: it finishes on its own and its result is dropped, so it must not refer to
// anything the caller may have destroyed by then. Where the work's own result is optional, its empty
// value comes back as a present result.
template <class F>
auto raceAgainstDeadline(F&& work, ContinuousInstant deadline, const ContinuousClock& clock,
                         std::stop_token stop = {}) -> std::optional<std::invoke_result_t<std::decay_t<F>&>> {
    using Result = std::invoke_result_t<std::decay_t<F>&>;
    static_assert(!std::is_void_v<Result>, "raceAgainstDeadline needs work that returns a result");
    // The inner optional lets a throwing worker settle the race at once instead of at the deadline.
    auto slot = std::make_shared<FirstOutcome<std::optional<Result>>>();
    try {
        std::thread([slot, work = std::forward<F>(work)]() mutable {
            try {
                slot->offer(std::optional<Result>(std::in_place, work()));
            } catch (...) {
                slot->offer(std::nullopt);
            }
        }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    if (auto outcome = slot->wait(deadline, clock, std::move(stop))) {
        return std::move(*outcome);
    }
    return std::nullopt;
}

}  // namespace velmora::support
