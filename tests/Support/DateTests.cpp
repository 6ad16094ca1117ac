/*
 * Date holds seconds since a reference date of 2001-01-01 UTC as a double. The tests pin that
 * reference against timegm, check conversion to and from Unix time, and check arithmetic and
 * ordering.
 */
#include "Support/Date.hpp"

#include <gtest/gtest.h>

#include <ctime>

namespace velmora::support {
namespace {

TEST(Date, ReferenceDateIsUnixTime978307200) {
    std::tm referenceDay{};
    referenceDay.tm_year = 2001 - 1900;
    referenceDay.tm_mon = 0;
    referenceDay.tm_mday = 1;
    // timegm reads the tm fields as UTC, so this is midnight on 2001-01-01 UTC.
    EXPECT_EQ(timegm(&referenceDay), 978307200);
    EXPECT_EQ(Date::unixTimeOfReferenceDate, 978307200.0);
    EXPECT_EQ(Date::fromUnixTime(978307200.0), Date{0.0});
    EXPECT_EQ(Date{}.unixTime(), 978307200.0);
}

TEST(Date, UnixTimeRoundTrips) {
    struct Case {
        double unixTime;
        double sinceReference;
    };
    // sinceReference is unixTime minus 978307200, for example 978307260 - 978307200 = 60, and a
    // negative value for dates before 2001.
    const Case cases[] = {
        {978307200.0, 0.0},
        {978307260.0, 60.0},
        {0.0, -978307200.0},            // 1970, before the reference date
        {1700000000.25, 721692800.25},  // a fraction survives
        {4102444800.0, 3124137600.0},   // 2100-01-01
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unixTime);
        const Date date = Date::fromUnixTime(c.unixTime);
        EXPECT_DOUBLE_EQ(date.secondsSinceReferenceDate, c.sinceReference);
        EXPECT_DOUBLE_EQ(date.unixTime(), c.unixTime);
        // Converting back and forth must return the same offset.
        EXPECT_DOUBLE_EQ(Date::fromUnixTime(date.unixTime()).secondsSinceReferenceDate, c.sinceReference);
    }
}

TEST(Date, ArithmeticAndOrder) {
    const Date start{100.0};
    const Date later = start.addingSeconds(2.5);
    EXPECT_EQ(later, Date{102.5});
    EXPECT_DOUBLE_EQ(later.secondsSince(start), 2.5);
    EXPECT_DOUBLE_EQ(start.secondsSince(later), -2.5);
    EXPECT_LT(start, later);
    EXPECT_GT(later, start);
}

}  // namespace
}  // namespace velmora::support
