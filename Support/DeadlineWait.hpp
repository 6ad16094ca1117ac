#pragma once

#include <chrono>
#include <condition_variable>
#include <stop_token>

#include "Support/ContinuousClock.hpp"

namespace velmora::support {

enum class WaitOutcome {
    satisfied,  // the condition held
    timedOut,   // the deadline came first
    cancelled,  // a stop was requested first
};

// Waits on `cv` until `ready()` holds, the deadline on `clock` has come, or `stop` is requested,
// whichever is first; `ready()` wins over the other two when they coincide. `lock` must hold the mutex
// that guards what `ready` reads, as for std::condition_variable_any, and holds it again on return.
//
// The real wait has no time limit of its own: the clock wakes the waiter when the deadline has come
// (the system clock through one kernel timer on boot time, which counts through a suspend), and the
// time left is read from the clock afresh after every wake. A stop request, the deadline and a manual
// clock's advance each wake the waiter through a stop source of its own, which the condition
// variable watches without the lost-wake-up gap a plain notify would leave.
template <class Lock, class Predicate>
WaitOutcome waitUntil(std::condition_variable_any& cv, Lock& lock, ContinuousInstant deadline,
                      const ContinuousClock& clock, std::stop_token stop, Predicate ready) {
    for (;;) {
        if (ready()) {
            return WaitOutcome::satisfied;
        }
        if (stop.stop_requested()) {
            return WaitOutcome::cancelled;
        }
        // Read before linking too, so that a waiter woken by its deadline does not link again.
        if (deadline <= clock.now()) {
            return WaitOutcome::timedOut;
        }
        std::stop_source wake;
        std::stop_callback forwardStop(stop, [wake]() mutable { wake.request_stop(); });
        // Linked before the clock is read, so an advance in between still wakes us.
        SleeperLink link = clock.sleeperLink(wake, deadline);
        if (deadline <= clock.now()) {
            return WaitOutcome::timedOut;
        }
        cv.wait(lock, wake.get_token(), ready);
    }
}

}  // namespace velmora::support
