#pragma once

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

    // The outcome, or absent when the deadline came or a stop was requested first.
    std::optional<T> wait(ContinuousInstant deadline, const ContinuousClock& clock,
                          std::stop_token stop = {}) const {
        std::unique_lock lock(mutex_);
        waitUntil(settled_, lock, deadline, clock, std::move(stop), [this] { return outcome_.has_value(); });
        return outcome_;
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any settled_;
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
