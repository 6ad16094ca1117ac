/*
 * Tests the text comparison helpers: folding that drops case and diacritics, the finderCompare
 * ordering, substring search over folded text, sort keys that must order exactly as finderCompare
 * does, and plain Unicode scalar ordering after NFC. Key tests compare every pair of texts, so a
 * key is right only if it agrees with finderCompare on both less-than and equality for every
 * combination.
 */
#include "Support/TextComparison.hpp"

#include <gtest/gtest.h>

namespace velmora::support {
namespace {

TEST(TextComparison, FoldingIgnoresCaseAndDiacriticsWithoutALocale) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Über Tool", "uber tool"}, {"U\u0308ber", "uber"},                            // decomposed
        {"Straße", "strasse"},      {"ÉCOLE", "ecole"},     {"İstanbul", "istanbul"},  // no Turkish rules
        {"plain", "plain"},
    };
    for (const auto& [text, folded] : cases) {
        EXPECT_EQ(foldedIgnoringCaseAndDiacritics(text), folded) << text;
    }
}

TEST(TextComparison, FinderOrderIgnoresCaseAndComparesNumbersByValue) {
    // Digit runs compare by value, so 2 sorts before 10 though '1' is smaller than '2'.
    EXPECT_LT(finderCompare("Cache2", "Cache10"), 0);
    EXPECT_EQ(finderCompare("readme", "README"), 0);
    EXPECT_LT(finderCompare("apfel", "Zebra"), 0);
    // ä sorts after a and before b, so it is neither equal to a nor after z.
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
        {"Äpfel-Tool", "apfel", true}, {"de.Example.Sync", "example.s", true},
        {"Straße", "strasse", true},   {"E\u0301clair", "ecl", true},
        {"plain", "", true},           {"plain", "plane", false},
        {"PLAIN", "ain", true},        {"ab", "abc", false},
    };
    for (const auto& c : cases) {
        // The query is folded by the caller first; the text is passed raw, so containsFolded must
        // fold it, as "Straße" finding "strasse" shows.
        EXPECT_EQ(containsFolded(c.text, foldedIgnoringCaseAndDiacritics(c.query)), c.contained) << c.text;
    }
}

TEST(TextComparison, SortKeysOrderAsTheFinderComparison) {
    const std::vector<std::string> texts = {"Cache10", "cache2", "Zebra", "ä", "a",
                                            "README",  "readme", "b",     "",  "Ü 2", "a\u0308", "\xff"};
    for (const auto& a : texts) {
        for (const auto& b : texts) {
            const int byKey = finderSortKey(a).compare(finderSortKey(b));
            const int expected = finderCompare(a, b);
            // Only the sign is compared, since string::compare and finderCompare may differ in
            // magnitude.
            EXPECT_EQ(byKey < 0, expected < 0) << a << " / " << b;
            EXPECT_EQ(byKey == 0, expected == 0) << a << " / " << b;
        }
    }
}

TEST(TextComparison, AsciiSortKeysAgreeWithTheCollator) {
    // Random ASCII texts from an alphabet that holds every kind of character the collator ranks apart:
    // letters of both cases, digit runs with leading zeros, blanks, punctuation, symbols, controls.
    const std::string alphabet = "aAbBzZ0123456789  -_.,:;!?'\"()[]{}@*/\\&#%`^+<=>|~$\t\x01\x7f";
    // A fixed seed for this linear congruential step gives the same texts on every run; dropping
    // the low 8 bits before the modulo avoids its short-period low bits.
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    // Hand-picked cases for leading zeros, a blank before digits, and 2 versus 10 with differing
    // case.
    std::vector<std::string> texts{"", "0", "00", "007", "7", "a7", "a07", "a 7", "App 2", "App 10", "app10"};
    for (int index = 0; index < 400; ++index) {
        std::string text;
        const auto length = next(7);
        for (std::uint32_t c = 0; c < length; ++c) {
            text.push_back(alphabet[next(static_cast<std::uint32_t>(alphabet.size()))]);
        }
        texts.push_back(text);
    }
    for (const auto& a : texts) {
        const auto keyA = asciiFinderSortKey(a);
        // Every ASCII text must get a key.
        ASSERT_TRUE(keyA.has_value()) << a;
        for (const auto& b : texts) {
            const int byKey = keyA->compare(*asciiFinderSortKey(b));
            const int expected = finderCompare(a, b);
            ASSERT_EQ(byKey < 0, expected < 0) << "„" << a << "“ / „" << b << "“";
            ASSERT_EQ(byKey == 0, expected == 0) << "„" << a << "“ / „" << b << "“";
        }
    }
    // Non-ASCII text gets no ASCII key, and neither does a 300-digit run.
    EXPECT_EQ(asciiFinderSortKey("Äpfel"), std::nullopt);
    EXPECT_EQ(asciiFinderSortKey(std::string(300, '1')), std::nullopt);
}

TEST(TextComparison, PlainOrderIsUnicodeScalarOrderOfTheNfcForm) {
    std::vector<std::string> texts = {"b", "Zeta", "a\u0308", "ä", "a", "B"};
    sortUniqueByUnicodeScalars(texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"B", "Zeta", "a", "b", "a\u0308"}));
    EXPECT_TRUE(unicodeScalarLess("Z", "a"));
    EXPECT_FALSE(unicodeScalarLess("ä", "a\u0308"));
    EXPECT_TRUE(unicodeScalarLess("z", "ä"));
    std::vector<std::string> kept = {"b", "a", "b"};
    // Unlike the unique variant, this keeps duplicates.
    sortByUnicodeScalars(kept);
    EXPECT_EQ(kept, (std::vector<std::string>{"a", "b", "b"}));
}

}  // namespace
}  // namespace velmora::support
