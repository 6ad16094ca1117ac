/*
 * Implements the wall clocks: the system clock reads Date::now, while the manual one keeps its
 * date under a mutex so a test may read, set or move it from any thread.
 */
#include "Support/Clock.hpp"

namespace velmora::support {

Date SystemWallClock::now() const {
    return Date::now();
}

Date ManualWallClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualWallClock::set(Date date) {
    std::lock_guard lock(mutex_);
    now_ = date;
}

void ManualWallClock::advance(std::chrono::duration<double> by) {
    std::lock_guard lock(mutex_);
    now_ = now_.addingSeconds(by.count());
}

DateProvider systemDateProvider() {
    return [] { return Date::now(); };
}

}  // namespace velmora::support
