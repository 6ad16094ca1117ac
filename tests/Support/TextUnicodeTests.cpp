/*
 * Tests decodeUtf8Replacing against ill-formed byte sequences, ties isValidUtf8 to it, and checks
 * lowercased and caseFolded on case mappings that need Unicode's full tables rather than ASCII
 * rules.
 */
#include "Support/TextUnicode.hpp"

#include <gtest/gtest.h>

namespace velmora::support {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

// One U+FFFD per maximal subpart of an ill-formed sequence (Unicode, chapter 3, "U+FFFD substitution").
TEST(TextUnicodeTests, DecodingReplacesMaximalSubparts) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"ascii", "abc", "abc"},
        {"well-formed", "é€😀", "é€😀"},
        {"lone continuation", "a\x80z", "a" + fffd + "z"},
        {"two continuations", "\x80\xBF", fffd + fffd},
        {"truncated three-byte", "\xE2\x82z", fffd + "z"},
        {"truncated four-byte at end", "\xF0\x9F\x98", fffd},
        {"overlong two-byte lead", "\xC0\xAF", fffd + fffd},
        {"overlong three-byte", "\xE0\x80\xAF", fffd + fffd + fffd},
        {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"invalid lead", "\xFF\xFE", fffd + fffd},
        {"lead then ascii", "\xE2z\xC3", fffd + "z" + fffd},
        {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeUtf8Replacing(c.bytes), c.expected) << c.name;
        // A text counts as valid exactly when decoding leaves it unchanged, so both functions must
        // agree on each case.
        EXPECT_EQ(isValidUtf8(c.bytes), c.bytes == c.expected) << c.name;
    }
}

TEST(TextUnicodeTests, CaseMappingFollowsUnicode) {
    EXPECT_EQ(lowercased("/BIN/BASH"), "/bin/bash");
    EXPECT_EQ(lowercased("ÄÖÜ"), "äöü");
    // Full mapping without a locale: dotted capital I keeps its dot as a combining mark.
    EXPECT_EQ(lowercased("\u0130"), "i\u0307");
    EXPECT_EQ(lowercased("\u212A"), "k");
    EXPECT_EQ(lowercased(""), "");
    // lowercased replaces an invalid byte as decoding does instead of keeping it.
    EXPECT_EQ(lowercased("A\xFF"), "a" + fffd);
    // Folding differs from lowercasing: ß expands to two letters.
    EXPECT_EQ(caseFolded("Straße"), "strasse");
    // Each sigma folds to the same form, regardless of its place in the word.
    EXPECT_EQ(caseFolded("ΣΑΣ"), "σασ");
    // Checks a long input maps letter for letter with nothing lost.
    EXPECT_EQ(caseFolded(std::string(300, 'X')), std::string(300, 'x'));
}

}  // namespace
}  // namespace velmora::support
