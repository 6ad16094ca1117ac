/*
 * Checks SigningInfo: how developerNameFromSummary cuts a developer name out of a certificate
 * summary, what the unknown constant holds, and which fields equality and hashing see. It also
 * checks the raw text of each Kind and the stored JSON form. Cases sit in tables that loops run,
 * printing the failing input. Decoding goes through the decode, roundTrip and decodingError
 * helpers of the shared coding support.
 */
#include "Ostrakit/Records/SigningInfo.hpp"

#include <gtest/gtest.h>

#include "tests/Ostrakit/Records/RecordCodingSupport.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;
using Kind = SigningInfo::Kind;

TEST(SigningInfoTests, DeveloperNameFromSummary) {
    const std::string summary = "Developer ID Application: Example Corp (ABCDE12345)";
    struct Case {
        std::string summary;
        std::optional<std::string> teamID;
        std::optional<std::string> expected;
    };
    // The table shows the rules. The name is the text after the first ": ", so "A: B: C" gives "B:
    // C". A trailing " (TEAM)" is dropped only when TEAM equals the given team exactly, in the
    // same case and with a space before it. An empty team drops "()". Tabs, no-break spaces and
    // wide spaces are trimmed but newlines are not. A result with nothing left is absent.
    const std::vector<Case> cases{
        {summary, "ABCDE12345", "Example Corp"},
        {summary, "ZZZZZ99999", "Example Corp (ABCDE12345)"},
        {summary, std::nullopt, "Example Corp (ABCDE12345)"},
        {"Example Corp (ABCDE12345)", "ABCDE12345", "Example Corp"},
        {"A: B: C", std::nullopt, "B: C"},
        // The suffix is cut before trimming: one followed by a space stays.
        {summary + " ", "ABCDE12345", "Example Corp (ABCDE12345)"},
        {"Developer ID Application: Example Corp(ABCDE12345)", "ABCDE12345", "Example Corp(ABCDE12345)"},
        {"Developer ID Application: Example Corp (abcde12345)", "ABCDE12345", "Example Corp (abcde12345)"},
        {"Apple Development: Jo ()", "", "Jo"},
        {"Apple Development: ", "X", std::nullopt},
        {"Apple Development: \t \u00A0\u3000", std::nullopt, std::nullopt},
        {"Developer ID Application:  (ABCDE12345)", "ABCDE12345", std::nullopt},
        {"Developer ID Application: \nJo\n", std::nullopt, "\nJo\n"},
        {"\t\u2003Jo\u2003", std::nullopt, "Jo"},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SigningInfo::developerNameFromSummary(c.summary, c.teamID), c.expected)
            << "summary \"" << c.summary << "\" team " << c.teamID.value_or("(none)");
    }
}

TEST(SigningInfoTests, UnknownConstantAndEquality) {
    // The unknown constant is kind unknown, with no team, not notarized and no name.
    EXPECT_EQ(SigningInfo::unknown, (SigningInfo{Kind::unknown, std::nullopt, false, std::nullopt}));
    const SigningInfo a{Kind::developerID, "T1", true, "Jo"};
    SigningInfo b = a;
    EXPECT_EQ(std::hash<SigningInfo>{}(a), std::hash<SigningInfo>{}(b));
    b.isNotarized = false;
    // Each field takes part in equality: notarization here, the team below.
    EXPECT_NE(a, b);
    b = a;
    b.teamID.reset();
    EXPECT_NE(a, b);
    // A present empty team is not an absent one, for equality and hashing alike.
    SigningInfo empty = b;
    empty.teamID = "";
    EXPECT_NE(b, empty);
    EXPECT_NE(std::hash<SigningInfo>{}(b), std::hash<SigningInfo>{}(empty));
}

TEST(SigningInfoTests, KindRawValues) {
    const std::vector<std::pair<Kind, std::string_view>> expected{
        {Kind::apple, "apple"},
        {Kind::appStore, "appStore"},
        {Kind::developerID, "developerID"},
        {Kind::development, "development"},
        {Kind::adHoc, "adHoc"},
        {Kind::unsigned_, "unsigned"},
        {Kind::unknown, "unknown"},
    };
    for (const auto& [kind, text] : expected) {
        // Each kind maps to its text and back; unsigned_ is written "unsigned", without the
        // underscore.
        EXPECT_EQ(velmora::support::rawValue(kind), text);
        EXPECT_EQ(velmora::support::parseRawValue<Kind>(text), kind);
    }
    // Parsing is case sensitive, so a near miss is absent rather than matched.
    EXPECT_EQ(velmora::support::parseRawValue<Kind>("DeveloperID"), std::nullopt);
}

TEST(SigningInfoTests, StoredForm) {
    const SigningInfo bare{Kind::developerID, std::nullopt, true, std::nullopt};
    const Json encoded = velmora::support::encodeJson(bare);
    // Absent optional fields are left out of the object rather than written as null.
    EXPECT_EQ(encoded.dump(), R"({"kind":"developerID","isNotarized":true})");
    EXPECT_EQ(decode<SigningInfo>(R"({"kind":"developerID","isNotarized":true})"), bare);
    // A null team reads as absent, and an unknown key is ignored.
    EXPECT_EQ(decode<SigningInfo>(R"({"kind":"developerID","teamID":null,"isNotarized":true,"x":1})"), bare);

    const SigningInfo full{Kind::development, "TEAM", false, "Jo Example"};
    EXPECT_EQ(roundTrip(full), full);
    EXPECT_EQ(roundTrip(SigningInfo::unknown), SigningInfo::unknown);

    // Each of these fails: notarization missing, notarization null, a kind in the wrong case, no
    // kind at all, and a team that is a number.
    for (const char* broken : {R"({"kind":"developerID"})", R"({"kind":"developerID","isNotarized":null})",
                               R"({"kind":"DeveloperID","isNotarized":true})", R"({"isNotarized":true})",
                               R"({"kind":"apple","isNotarized":true,"teamID":5})"}) {
        EXPECT_TRUE(decodingError<SigningInfo>(broken).has_value()) << broken;
    }
}

}  // namespace
}  // namespace ostrakit
