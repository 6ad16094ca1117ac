/*
 * Exercises the text helpers: OpenStepPlist::parse for the old text property-list format, and
 * graphemeCount, graphemePrefix and singleLineText. Each test feeds literal inputs and compares
 * them with expected values. The plist cases cover comments, unquoted words, escapes, byte data
 * and a byte order mark, and they pin which inputs count as malformed.
 */
#include "Support/OpenStepPlist.hpp"

#include <gtest/gtest.h>

#include "Support/TextUnicode.hpp"

namespace velmora::support {
namespace {

TEST(OpenStepPlistTests, ReadsTheOldTextFormat) {
    // The input mixes both comment styles, a key with no value ("nur" reads back as itself), a
    // trailing comma in an array, hex data, and \U, octal and \t escapes; \101 is octal for A.
    const auto value = OpenStepPlist::parse(
        "// Kommentar\n{ /* Block */ \"CFBundleName\" = \"Zähler\\n\\\"A\\\"\";\n"
        "  unquoted = de_DE-1.0;\n  \"nur\";\n  liste = (a, \"b\", ( c ), );\n"
        "  daten = <0a FF>; \"esc\" = \"\\U00e4\\101\\t\"; }\n");
    ASSERT_TRUE(value);
    EXPECT_EQ(*value->stringForKey("CFBundleName"), "Zähler\n\"A\"");
    EXPECT_EQ(*value->stringForKey("unquoted"), "de_DE-1.0");
    EXPECT_EQ(*value->stringForKey("nur"), "nur");
    ASSERT_TRUE(value->get("liste")->array());
    // There are three elements: a, "b" and the nested ( c ). The trailing comma adds none.
    EXPECT_EQ(value->get("liste")->array()->size(), 3u);
    EXPECT_EQ(*value->get("daten")->data(), (PlistValue::Data{0x0a, 0xff}));
    EXPECT_EQ(*value->stringForKey("esc"), "äA\t");
}

TEST(OpenStepPlistTests, ReadsPastAUtf8ByteOrderMark) {
    EXPECT_EQ(OpenStepPlist::parse("\xEF\xBB\xBF{ a = b; }"), PlistValue(PlistValue::Dictionary{{"a", "b"}}));
    // A byte order mark is skipped only at the start; after the value it counts as trailing text
    // and the parse fails.
    EXPECT_EQ(OpenStepPlist::parse("{ a = b; }\xEF\xBB\xBF"), std::nullopt);
}

TEST(OpenStepPlistTests, RefusesWhatIsNotExactlyOneValue) {
    // Each input is empty, unterminated, missing a separator, key or value, or followed by extra
    // text.
    for (const char* bad : {"", "{", "{ a = b }", "{ a = b; } x", "( a b )", "\"offen", "<0a", "{ a = ; }",
                            "/* offen", "{ = b; }"}) {
        EXPECT_FALSE(OpenStepPlist::parse(bad)) << bad;
    }
}

TEST(GraphemeTests, CountsAndCutsUserPerceivedCharacters) {
    EXPECT_EQ(graphemeCount(""), 0u);
    EXPECT_EQ(graphemeCount("e\u0301a"), 2u);
    EXPECT_EQ(graphemeCount("\U0001F468\u200D\U0001F469\u200D\U0001F467x"), 2u);
    EXPECT_EQ(graphemeCount("a\r\nb\n\r"), 5u);  // CR LF is one cluster, LF CR two
    EXPECT_EQ(graphemePrefix("e\u0301ab", 1), "e\u0301");
    // A count beyond the number of clusters yields the whole string.
    EXPECT_EQ(graphemePrefix("ab", 5), "ab");
}

TEST(SingleLineTextTests, CollapsesWhiteSpaceAndDropsInvisibleCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"  Foo\tBar\n", "Foo Bar"},
        {"Foo\u200BBar", "FooBar"},
        {"Foo \u200B Bar", "Foo Bar"},
        {"\u00A0\u2003x\u3000y", "x y"},
        {"a\x01"
         "b",
         "ab"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(singleLineText(input), expected) << input;
    }
}

}  // namespace
}  // namespace velmora::support
