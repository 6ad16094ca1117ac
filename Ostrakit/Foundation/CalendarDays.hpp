#pragma once

#include "Support/Calendar.hpp"
#include "Support/Date.hpp"

namespace ostrakit {

// Whole calendar days for ageing dates ("installed 15 days ago").
struct CalendarDays {
    // Days from the start of `from`'s day to the start of `to`'s day in the calendar; 0 when `from` lies
    // on a later day or the calendar cannot place a date. 23:59 to 00:01 of the next day is 1.
    static long between(velmora::support::Date from, velmora::support::Date to,
                        const velmora::support::Calendar& calendar);
};

}  // namespace ostrakit
