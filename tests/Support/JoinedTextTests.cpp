/*
 * Checks that joined puts the separator only between neighbouring parts: none for zero or one
 * part, while an empty part still takes its place and gets separators.
 */
#include "Support/JoinedText.hpp"

#include <gtest/gtest.h>

namespace velmora::support {
namespace {

TEST(JoinedTextTests, PutsTheSeparatorBetweenEachTwoPartsOnly) {
    struct Case {
        std::vector<std::string> parts;
        std::string_view separator;
        std::string expected;
    };
    const Case cases[] = {
        {{}, ", ", ""},
        {{"eins"}, ", ", "eins"},
        {{"eins", "zwei", "drei"}, ", ", "eins, zwei, drei"},
        {{"a", "b"}, " · ", "a · b"},
        // An empty part keeps its place, also at the front.
        {{"", "b"}, "\n", "\nb"},
        {{"a", "", "c"}, ", ", "a, , c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(joined(c.parts, c.separator), c.expected);
    }
}

}  // namespace
}  // namespace velmora::support
