#pragma once

#include <compare>

namespace velmora::support {

// A point in time as the stored records count it: seconds since 2001-01-01 00:00:00 UTC,
// with fraction. Unix time is 978307200 s ahead of that reference.
struct Date {
    static constexpr double unixTimeOfReferenceDate = 978307200.0;

    double secondsSinceReferenceDate = 0.0;

    static constexpr Date fromUnixTime(double unixSeconds) {
        return Date{unixSeconds - unixTimeOfReferenceDate};
    }
    static Date now();

    constexpr double unixTime() const { return secondsSinceReferenceDate + unixTimeOfReferenceDate; }
    constexpr Date addingSeconds(double seconds) const { return Date{secondsSinceReferenceDate + seconds}; }
    constexpr double secondsSince(Date earlier) const {
        return secondsSinceReferenceDate - earlier.secondsSinceReferenceDate;
    }

    friend constexpr auto operator<=>(const Date&, const Date&) = default;
};

}  // namespace velmora::support
