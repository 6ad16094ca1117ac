#include <gtest/gtest.h>

#include "Support/RelativeTimeText.hpp"

namespace velmora::support {
namespace {

TEST(RelativeTimeTextTests, TellsTheDistanceInTheLargestUnitThatFits) {
    const Date now{800'000'000};
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "jetzt"},
        {-3600, "jetzt"},  // a detection time ahead of the clock reads as now
        {-0.5, "jetzt"},
        {30, "vor 30 Sekunden"},
        {60, "vor 1 Minute"},
        {5 * 60 + 59, "vor 5 Minuten"},
        {2 * 3600, "vor 2 Stunden"},
        {86'400, "gestern"},
        {2 * 86'400, "vorgestern"},
        {4 * 86'400, "vor 4 Tagen"},
        {7 * 86'400, "letzte Woche"},
        {21 * 86'400, "vor 3 Wochen"},
        {400 * 86'400, "letztes Jahr"},
    };
    for (const auto& [ago, expected] : cases) {
        EXPECT_EQ(relativeTimeText(now.addingSeconds(-ago), now), expected) << ago;
    }
}

// Between the moments it names the text stays the same; at each it reads otherwise.
TEST(RelativeTimeTextTests, TheNextChangeIsTheNextWholeCountOrTheNextUnit) {
    const Date date{800'000'000};
    const std::vector<std::pair<double, double>> cases = {
        {-3600, 1},  // ahead of the clock: still "jetzt" until a second has passed
        {0, 1},
        {30.5, 31},
        {59.5, 60},  // seconds give way to minutes
        {60, 120},
        {5 * 60 + 59, 6 * 60},
        {59 * 60 + 1, 3600},  // minutes give way to hours
        {2 * 3600 + 5, 3 * 3600},
        {23 * 3600 + 10, 86'400},
        {4 * 86'400 + 1, 5 * 86'400},
        {6 * 86'400 + 1, 604'800},  // days give way to weeks
        {21 * 86'400, 28 * 86'400},
        {28 * 86'400, 2'629'800},  // the next week would lie past the start of the months
        {400 * 86'400, 2 * 31'557'600},
    };
    for (const auto& [ago, next] : cases) {
        const Date now = date.addingSeconds(ago);
        const Date change = nextRelativeTimeChange(date, now);
        EXPECT_DOUBLE_EQ(change.secondsSince(date), next) << ago;
        EXPECT_EQ(relativeTimeText(date, change.addingSeconds(-0.001)), relativeTimeText(date, now)) << ago;
        EXPECT_NE(relativeTimeText(date, change), relativeTimeText(date, now)) << ago;
    }
}

}  // namespace
}  // namespace velmora::support
