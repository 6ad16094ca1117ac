#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Support/Date.hpp"

namespace velmora::support {

// The Gregorian calendar in one time zone: where a day begins and how many days lie between two days.
// Everything that counts days for the user ("installed 15 days ago") takes one, so tests can pin the
// time zone instead of depending on the host's. Backed by ICU, since GCC 12 has no time-zone database.
//
// A value: cheap to copy, safe to use from several threads at once. Two calendars are equal when their
// time zones have the same identifier.
class Calendar {
  public:
    // The user's calendar: the host's time zone (TZ, else /etc/localtime) as it is when this is called.
    static Calendar current();
    // An IANA time-zone identifier such as "Europe/Berlin" or "UTC"; absent for one ICU does not know.
    static std::optional<Calendar> inTimeZone(std::string_view timeZoneID);

    const std::string& timeZoneID() const { return timeZoneID_; }

    // The first moment of the day that holds the date. Absent for a date the calendar cannot place
    // (not finite, or beyond its range).
    std::optional<Date> startOfDay(Date date) const;

    // Whole days from the start of `from`'s day to the start of `to`'s day, negative when `to`'s day
    // comes first. A day on which the clocks change counts as one day all the same. Absent when either
    // date cannot be placed.
    std::optional<long> daysBetweenStartsOfDays(Date from, Date to) const;

    friend bool operator==(const Calendar& a, const Calendar& b) { return a.timeZoneID_ == b.timeZoneID_; }

  private:
    struct Zone;
    Calendar(std::string timeZoneID, std::shared_ptr<const Zone> zone);

    std::string timeZoneID_;
    std::shared_ptr<const Zone> zone_;
};

}  // namespace velmora::support
