/*
 * Turns a calendar's start-of-day difference into a whole day count that is never negative.
 */
#include "Ostrakit/Foundation/CalendarDays.hpp"

#include <algorithm>

namespace ostrakit {

long CalendarDays::between(velmora::support::Date from, velmora::support::Date to,
                           const velmora::support::Calendar& calendar) {
    // An unplaceable date gives 0 through value_or, and a later `from` is clamped to 0 by max.
    return std::max(0L, calendar.daysBetweenStartsOfDays(from, to).value_or(0L));
}

}  // namespace ostrakit
