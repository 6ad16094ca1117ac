/*
 * Exercises a gate that measures bracket nesting in JSON text, counting only brackets outside
 * string literals, and refuses text deeper than a limit before the nlohmann parser sees it.
 * jsonNestingWithin answers the depth question directly. parseOutsideJson throws JsonNestingError,
 * which readers also catch as nlohmann::json::exception, or else the parser's own errors.
 * parseOutsideJsonOrDiscarded returns a discarded value instead of throwing, and parseJsonText
 * reports over-deep stored text as corrupt data.
 */
#include "Support/JsonGate.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Support/JsonCoding.hpp"

namespace velmora::support {
namespace {

// Gives exactly depth levels of nesting: 3 yields "[[[]]]", and 0 yields an empty string.
std::string nestedArrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonGate, measuresNestingOutsideStringsOnly) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        bool within;
    };
    // In the escaped-backslash case the string ends after the two backslashes, so the [[]] that
    // follows counts and reaches depth 3, over the limit of 2.
    const Case cases[] = {
        {"scalar", "42", 0, true},
        {"one array at limit 1", "[]", 1, true},
        {"one array at limit 0", "[]", 0, false},
        {"siblings do not add up", R"([[], {}, [[]], {"a": []}])", 3, true},
        {"objects count like arrays", R"({"a": {"b": {"c": 1}}})", 2, false},
        {"brackets inside a string", R"(["[[[[{{{{"])", 1, true},
        {"escaped quote keeps the string open", R"(["\"[[[["])", 1, true},
        {"escaped backslash ends the string", R"(["\\", [[]]])", 2, false},
        {"closing brackets before opening ones", "]]]][[", 2, true},
        {"unclosed arrays still count", std::string(129, '['), maxJsonNesting, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsonNestingWithin(c.text, c.limit), c.within) << c.name;
    }
}

TEST(JsonGate, refusesTextNestedBeyondTheLimitBeforeParsing) {
    EXPECT_EQ(parseOutsideJson(nestedArrays(maxJsonNesting)).size(), 1u);
    EXPECT_THROW(parseOutsideJson(nestedArrays(maxJsonNesting + 1)), JsonNestingError);
    // Readers that catch the parser's exceptions catch this one too.
    EXPECT_THROW(parseOutsideJson<nlohmann::json>(nestedArrays(90'000)), nlohmann::json::exception);
    EXPECT_THROW(parseOutsideJson(nestedArrays(3), 2), JsonNestingError);
    // Text within the limit but malformed still reaches the parser and fails with its parse_error.
    EXPECT_THROW(parseOutsideJson("[1,"), nlohmann::json::parse_error);

    EXPECT_TRUE(parseOutsideJsonOrDiscarded(nestedArrays(90'000)).is_discarded());
    EXPECT_TRUE(parseOutsideJsonOrDiscarded("{").is_discarded());
    EXPECT_EQ(parseOutsideJsonOrDiscarded<nlohmann::json>(R"({"a":[1]})"), nlohmann::json({{"a", {1}}}));
}

TEST(JsonGate, storedDocumentsNestedTooDeepAreCorruptData) {
    try {
        (void)parseJsonText(R"({"items": )" + nestedArrays(90'000) + "}");
        ADD_FAILURE() << "kein Fehler";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_NE(std::string(error.what()).find("128 Ebenen"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace velmora::support
