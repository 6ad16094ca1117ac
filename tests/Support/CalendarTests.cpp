#include "Support/Calendar.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>

namespace velmora::support {
namespace {

TEST(CalendarTests, TimeZonesAndStartOfDay) {
    const auto berlin = Calendar::inTimeZone("Europe/Berlin");
    ASSERT_TRUE(berlin.has_value());
    EXPECT_EQ(berlin->timeZoneID(), "Europe/Berlin");
    EXPECT_EQ(Calendar::inTimeZone("Mars/Olympus_Mons"), std::nullopt);
    EXPECT_EQ(Calendar::inTimeZone(""), std::nullopt);
    EXPECT_EQ(*Calendar::inTimeZone("Europe/Berlin"), *berlin);
    EXPECT_NE(*Calendar::inTimeZone("UTC"), *berlin);

    // 2025-03-30 12:00 UTC is 14:00 in Berlin (summer time began at 02:00 that night, so the day
    // began at 00:00 CET = 23:00 UTC the day before).
    const Date noonUTC = Date::fromUnixTime(1743336000);
    EXPECT_EQ(berlin->startOfDay(noonUTC), Date::fromUnixTime(1743289200));
    EXPECT_EQ(Calendar::inTimeZone("UTC")->startOfDay(noonUTC), Date::fromUnixTime(1743292800));
    EXPECT_EQ(berlin->startOfDay(Date{INFINITY}), std::nullopt);
    EXPECT_EQ(berlin->daysBetweenStartsOfDays(noonUTC, noonUTC.addingSeconds(-3 * 86400)), -3);

    // Where a clock change skips midnight, the day begins at the first moment that exists: Santiago
    // moved from 00:00 to 01:00 on 2022-09-11.
    const auto santiago = Calendar::inTimeZone("America/Santiago");
    ASSERT_TRUE(santiago.has_value());
    EXPECT_EQ(santiago->startOfDay(Date::fromUnixTime(1662912000)), Date::fromUnixTime(1662868800));
}

TEST(CalendarTests, CurrentFollowsTheHostZone) {
    const char* saved = ::getenv("TZ");
    const std::string restore = saved ? saved : "";
    ::setenv("TZ", "Asia/Tokyo", 1);
    EXPECT_EQ(Calendar::current().timeZoneID(), "Asia/Tokyo");
    if (saved) {
        ::setenv("TZ", restore.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
}

}  // namespace
}  // namespace velmora::support
