#include <gtest/gtest.h>

#include <unordered_map>

#include "Support/TextUnicode.hpp"

namespace velmora::support {
namespace {

TEST(CanonicalEquivalenceTests, ComparesComposedAndDecomposedAlike) {
    const std::string composed = "Caf\xC3\xA9";     // é
    const std::string decomposed = "Cafe\xCC\x81";  // e + U+0301
    struct Case {
        std::string a;
        std::string b;
        bool equivalent;
    };
    const std::vector<Case> cases{
        {composed, decomposed, true},
        {"abc", "abc", true},
        {"abc", "ABC", false},
        {composed, "Cafe", false},
        {"K", "\xE2\x84\xAA", true},  // KELVIN SIGN is canonically the letter K
        {"\xC3\x85", "A\xCC\x8A", true},
        {"\xEF\xAC\x81", "fi", false},  // a compatibility ligature is not canonically equal
        {"", "", true},
        {"a ", "a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isCanonicallyEquivalent(c.a, c.b), c.equivalent) << c.a << " / " << c.b;
        if (c.equivalent) {
            EXPECT_EQ(CanonicallyEquivalentHash{}(c.a), CanonicallyEquivalentHash{}(c.b)) << c.a;
        }
    }
    EXPECT_EQ(nfcNormalized(decomposed), composed);
    // A text composed already comes back as it is, and so does one that only looks like it could compose.
    EXPECT_EQ(nfcNormalized(composed), composed);
    EXPECT_EQ(nfcNormalized("\xC3\xA9\xCC\xA3"), "\xE1\xBA\xB9\xCC\x81");  // é + dot below reorders
    // Ill-formed bytes are read as U+FFFD rather than failing.
    EXPECT_EQ(nfcNormalized("a\xFF\xCC\x81"), "a\xEF\xBF\xBD\xCC\x81");

    std::unordered_map<std::string, int, CanonicallyEquivalentHash, CanonicallyEquivalentEqual> map;
    map[composed] = 1;
    map[decomposed] = 2;
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(composed), 2);
}

}  // namespace
}  // namespace velmora::support
