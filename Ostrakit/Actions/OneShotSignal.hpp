#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace ostrakit {

// Fires once and stays fired; any number of threads wait for it. Used for the coordinator's drain
// request and for the action runner's abandonment, each episode with a new signal.
//
// wait() returns when the signal has fired (at once if it had before) or when `stop` is requested,
// before or during the wait; the caller cannot tell the two apart from the call and checks its own
// stop token or state when it must. fire() never blocks beyond the bookkeeping and wakes the waiters
// only after releasing the mutex, so a woken waiter may at once fire or wait again.
class OneShotSignal {
  public:
    OneShotSignal() = default;
    OneShotSignal(const OneShotSignal&) = delete;
    OneShotSignal& operator=(const OneShotSignal&) = delete;

    void fire();
    void wait(std::stop_token stop = {});
    bool isFired() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable_any fired_;
    bool isFired_ = false;
};

}  // namespace ostrakit
