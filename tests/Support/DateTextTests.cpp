#include "Support/DateText.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::support {
namespace {

TEST(DateTextTests, TheAbbreviatedStyleFollowsTheLocaleAndTheCalendarsDay) {
    // 2025-10-26 22:30 UTC: still the 26th in London, already the 27th in Tokyo.
    const Date late = Date::fromUnixTime(1761517800);
    const auto london = *Calendar::inTimeZone("Europe/London");
    const auto tokyo = *Calendar::inTimeZone("Asia/Tokyo");
    const struct {
        const char* locale;
        const Calendar* calendar;
        const char* expected;
    } cases[] = {
        {"de_DE", &london, "26. Okt. 2025"}, {"de_DE", &tokyo, "27. Okt. 2025"},
        {"de_AT", &london, "26. Okt. 2025"}, {"en_US", &london, "Oct 26, 2025"},
        {"en_GB", &london, "26 Oct 2025"},   {"fr_FR", &london, "26 oct. 2025"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(abbreviatedDateText(late, *c.calendar, c.locale), c.expected) << c.locale;
    }
    // Asked again in between: each answer is the one of its own locale and zone.
    EXPECT_EQ(abbreviatedDateText(late, tokyo, "en_US"), "Oct 27, 2025");
    EXPECT_EQ(abbreviatedDateText(late, london, "de_DE"), "26. Okt. 2025");
    EXPECT_EQ(abbreviatedDateText(Date{NAN}, london, "de_DE"), "");
}

}  // namespace
}  // namespace velmora::support
