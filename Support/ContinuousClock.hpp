#pragma once

#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace velmora::support {

// A point on a ContinuousClock, in nanoseconds since the clock's origin (boot, for the system clock).
// Instants of different clocks do not compare meaningfully. Durations added to an instant must fit
// into a signed 64-bit count of nanoseconds (about 292 years).
struct ContinuousInstant {
    std::chrono::nanoseconds sinceOrigin{0};

    friend constexpr auto operator<=>(const ContinuousInstant&, const ContinuousInstant&) = default;

    template <class Rep, class Period>
    constexpr ContinuousInstant& operator+=(std::chrono::duration<Rep, Period> d) {
        sinceOrigin += std::chrono::duration_cast<std::chrono::nanoseconds>(d);
        return *this;
    }
    template <class Rep, class Period>
    constexpr ContinuousInstant& operator-=(std::chrono::duration<Rep, Period> d) {
        sinceOrigin -= std::chrono::duration_cast<std::chrono::nanoseconds>(d);
        return *this;
    }
    template <class Rep, class Period>
    friend constexpr ContinuousInstant operator+(ContinuousInstant t, std::chrono::duration<Rep, Period> d) {
        return t += d;
    }
    template <class Rep, class Period>
    friend constexpr ContinuousInstant operator-(ContinuousInstant t, std::chrono::duration<Rep, Period> d) {
        return t -= d;
    }
    friend constexpr std::chrono::nanoseconds operator-(ContinuousInstant a, ContinuousInstant b) {
        return a.sinceOrigin - b.sinceOrigin;
    }
};

// Keeps a blocked waiter known to its clock (see sleeperLink); the link ends when this is destroyed.
class SleeperLink {
  public:
    SleeperLink() = default;
    explicit SleeperLink(std::function<void()> unlink) : unlink_(std::move(unlink)) {}
    SleeperLink(SleeperLink&& other) noexcept : unlink_(std::exchange(other.unlink_, nullptr)) {}
    SleeperLink& operator=(SleeperLink&& other) noexcept;
    SleeperLink(const SleeperLink&) = delete;
    SleeperLink& operator=(const SleeperLink&) = delete;
    ~SleeperLink();

  private:
    std::function<void()> unlink_;
};

// A monotonic clock that keeps counting while the machine sleeps, for time limits, idle exits,
// cool-downs and debouncing. Services take one in their constructor; tests hand in a
// ManualContinuousClock and never sleep for real.
class ContinuousClock {
  public:
    virtual ~ContinuousClock() = default;

    virtual ContinuousInstant now() const = 0;

    // Blocks until the deadline has come. Returns false when `stop` was requested first.
    bool sleepUntil(ContinuousInstant deadline, std::stop_token stop = {}) const;

    // What waitUntil (DeadlineWait.hpp) needs to know of a clock; nothing else should call this.
    //
    // Registers a waiter that is about to block until `deadline`: the clock requests a stop on `wake`
    // once the deadline has come, and whenever its time moves by other means than real time passing.
    // The waiter blocks without a time limit of its own and reads now() again after every wake.
    virtual SleeperLink sleeperLink(std::stop_source wake, ContinuousInstant deadline) const = 0;
};

// CLOCK_BOOTTIME. steady_clock (CLOCK_MONOTONIC) stops while the machine is suspended, which would
// stretch every time limit by the length of the suspend. Waiters are woken by one kernel timer on
// CLOCK_BOOTTIME for the whole process, armed for the earliest deadline of all waiters: a wait wakes
// once, when its deadline has come (a suspend included), and never in between.
class SystemContinuousClock final : public ContinuousClock {
  public:
    ContinuousInstant now() const override;
    SleeperLink sleeperLink(std::stop_source wake, ContinuousInstant deadline) const override;
};

// For tests: time stands still until the test advances it, and every waiter whose deadline the
// advance reaches wakes at once. Safe to use from any thread.
class ManualContinuousClock final : public ContinuousClock {
  public:
    explicit ManualContinuousClock(ContinuousInstant start = {}) : now_(start) {}

    ContinuousInstant now() const override;
    // Throws std::invalid_argument for a negative step: this clock never goes back.
    void advance(std::chrono::nanoseconds by);

    // Threads currently blocked on this clock, and a real-time wait (for at most `limit`) until at least
    // `count` of them are. A test waits for its sleepers before advancing, so that no sleeper computes
    // its deadline from the already advanced time.
    std::size_t sleeperCount() const;
    bool waitForSleepers(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // Wakes its sleepers on every advance; they read the time again and sleep on when it is early.
    SleeperLink sleeperLink(std::stop_source wake, ContinuousInstant deadline) const override;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable sleepersChanged_;
    ContinuousInstant now_;
    mutable std::map<std::size_t, std::stop_source> sleepers_;
    mutable std::size_t nextSleeper_ = 0;
};

}  // namespace velmora::support
