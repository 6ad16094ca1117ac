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

}  // namespace
}  // namespace velmora::support
