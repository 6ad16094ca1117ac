/*
 * Reads the wall clock as seconds plus nanoseconds and turns that Unix time into a Date.
 */
#include "Support/Date.hpp"

#include <ctime>

namespace velmora::support {

Date Date::now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return fromUnixTime(static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9);
}

}  // namespace velmora::support
