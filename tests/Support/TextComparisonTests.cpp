#include "Support/TextComparison.hpp"

#include <gtest/gtest.h>

namespace velmora::support {
namespace {

TEST(TextComparison, FoldingIgnoresCaseAndDiacriticsWithoutALocale) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Über Tool", "uber tool"},
        {"U\u0308ber", "uber"},  // decomposed
        {"Straße", "strasse"},
        {"ÉCOLE", "ecole"},
        {"İstanbul", "istanbul"},  // no Turkish rules
        {"plain", "plain"},
    };
    for (const auto& [text, folded] : cases) {
        EXPECT_EQ(foldedIgnoringCaseAndDiacritics(text), folded) << text;
    }
}

TEST(TextComparison, FinderOrderIgnoresCaseAndComparesNumbersByValue) {
    EXPECT_LT(finderCompare("Cache2", "Cache10"), 0);
    EXPECT_EQ(finderCompare("readme", "README"), 0);
    EXPECT_LT(finderCompare("apfel", "Zebra"), 0);
    EXPECT_LT(finderCompare("a", "ä"), 0);
    EXPECT_LT(finderCompare("ä", "b"), 0);
    EXPECT_GT(finderCompare("z", "a"), 0);
}

TEST(TextComparison, ContainsFoldedMatchesAsFoldingWould) {
    const struct {
        const char* text;
        const char* query;
        bool contained;
    } cases[] = {
        {"Äpfel-Tool", "apfel", true},   {"de.Example.Sync", "example.s", true}, {"Straße", "strasse", true},
        {"E\u0301clair", "ecl", true},  {"plain", "", true},                     {"plain", "plane", false},
        {"PLAIN", "ain", true},          {"ab", "abc", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(containsFolded(c.text, foldedIgnoringCaseAndDiacritics(c.query)), c.contained) << c.text;
    }
}

TEST(TextComparison, SortKeysOrderAsTheFinderComparison) {
    const std::vector<std::string> texts = {"Cache10", "cache2", "Cache2", "Zebra", "ä",     "a",    "README",
                                            "readme",  "b",      "",       "Ü 2",   "apfel", "z",    "a\u0308", "\xff"};
    for (const auto& a : texts) {
        for (const auto& b : texts) {
            const int byKey = finderSortKey(a).compare(finderSortKey(b));
            const int expected = finderCompare(a, b);
            EXPECT_EQ(byKey < 0, expected < 0) << a << " / " << b;
            EXPECT_EQ(byKey == 0, expected == 0) << a << " / " << b;
        }
    }
}

TEST(TextComparison, PlainOrderIsUnicodeScalarOrderOfTheNfcForm) {
    std::vector<std::string> texts = {"b", "Zeta", "a\u0308", "ä", "a", "B"};
    sortUniqueByUnicodeScalars(texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"B", "Zeta", "a", "b", "a\u0308"}));
    EXPECT_TRUE(unicodeScalarLess("Z", "a"));
    EXPECT_FALSE(unicodeScalarLess("ä", "a\u0308"));
    EXPECT_TRUE(unicodeScalarLess("z", "ä"));
    std::vector<std::string> kept = {"b", "a", "b"};
    sortByUnicodeScalars(kept);
    EXPECT_EQ(kept, (std::vector<std::string>{"a", "b", "b"}));
}

}  // namespace
}  // namespace velmora::support
