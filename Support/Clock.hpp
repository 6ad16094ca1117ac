#pragma once

#include <chrono>
#include <functional>
#include <mutex>

#include "Support/Date.hpp"

namespace velmora::support {

// The calendar clock. Services that stamp or age records take one in their constructor, so tests can
// hold time still or move it by hand.
class WallClock {
  public:
    virtual ~WallClock() = default;
    virtual Date now() const = 0;
};

// CLOCK_REALTIME: jumps when the user or NTP sets the time; measure durations with ContinuousClock.
class SystemWallClock final : public WallClock {
  public:
    Date now() const override;
};

// Time moves only when a test says so. Safe to read and move from any thread.
class ManualWallClock final : public WallClock {
  public:
    explicit ManualWallClock(Date start = Date{}) : now_(start) {}

    Date now() const override;
    void set(Date date);
    // May go backwards, as a wall clock can.
    void advance(std::chrono::duration<double> by);

  private:
    mutable std::mutex mutex_;
    Date now_;
};

// For services that take "a date function" rather than a clock object.
using DateProvider = std::function<Date()>;

DateProvider systemDateProvider();

}  // namespace velmora::support
