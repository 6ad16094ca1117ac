/*
 * Checks the coding rules shared by the record vocabulary: source identifiers are stored as bare
 * strings, source errors and limitations as two-key objects, and enumerations with associated
 * values as one-key objects. Each test builds values, compares their exact JSON text, sends them
 * through the text round trip of the support header, and feeds malformed JSON to confirm which
 * inputs fail and with what error. The exact error texts are fixed because stored snapshots depend
 * on them.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "Ostrakit/Records/AppOrigin.hpp"
#include "Ostrakit/Records/SigningLimitation.hpp"
#include "Ostrakit/Records/SourceError.hpp"
#include "Ostrakit/Records/SourceID.hpp"
#include "Ostrakit/Records/SourceLimitation.hpp"
#include "tests/Ostrakit/Records/RecordCodingSupport.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;

// Each named source is a plain string value, and any other string is accepted as a source too.
// Equality, hashing and encoding all depend only on that string.
TEST(SourceIDTests, AnyTextIsASourceStoredAsItsText) {
    EXPECT_EQ(SourceID::apps().rawValue, "apps");
    EXPECT_EQ(SourceID::btm().rawValue, "btm");
    EXPECT_EQ(SourceID::launchd().rawValue, "launchd");
    EXPECT_EQ(SourceID::securityPosture().rawValue, "security.posture");
    EXPECT_EQ(SourceID::tccSystem().rawValue, "tcc.system");
    EXPECT_EQ(SourceID::tccUser().rawValue, "tcc.user");

    const SourceID invented{"spotlight.extra"};
    EXPECT_EQ(invented, SourceID{"spotlight.extra"});
    EXPECT_EQ(std::hash<SourceID>{}(invented), std::hash<SourceID>{}(SourceID{"spotlight.extra"}));
    // The source is written as a bare JSON string, not wrapped in an object.
    EXPECT_EQ(velmora::support::encodeJson(invented), Json("spotlight.extra"));
    EXPECT_EQ(roundTrip(invented), invented);
    // The text "5" parses as a JSON number, so decoding a source from it fails.
    EXPECT_TRUE(decodingError<SourceID>("5").has_value());
}

// Neither key is optional: if either is missing, decoding fails.
TEST(SourceErrorTests, StoredWithBothKeysRequired) {
    const SourceError error{SourceID::launchd(), "Zeitüberschreitung beim Lesen"};
    // The source key is written before the message key, and the non-ASCII message text is kept as
    // it is.
    EXPECT_EQ(velmora::support::encodeJson(error).dump(),
              R"({"source":"launchd","message":"Zeitüberschreitung beim Lesen"})");
    EXPECT_EQ(roundTrip(error), error);
    EXPECT_TRUE(decodingError<SourceError>(R"({"source":"launchd"})").has_value());
    EXPECT_TRUE(decodingError<SourceError>(R"({"message":"x"})").has_value());

    const SourceLimitation limitation{SourceID::apps(), "Ordner nur teilweise lesbar"};
    EXPECT_EQ(roundTrip(limitation), limitation);
    // A null message is rejected, so the message cannot be left absent by writing null.
    EXPECT_TRUE(decodingError<SourceLimitation>(R"({"source":"apps","message":null})").has_value());

    // Equality and hashing take the source first, then the message.
    std::unordered_set<SourceError> errors{error, error, SourceError{SourceID::btm(), error.message}};
    // Of the three values, two are equal, so the set keeps two.
    EXPECT_EQ(errors.size(), 2u);
}

// The one-key objects of enumerations with associated values, with the exact error text the stored
// snapshots were written against.
TEST(AssociatedValueEnumTests, OneKnownCaseKeyOrTheExactError) {
    // The case name becomes the only key, and the associated values sit under their labels inside
    // it.
    EXPECT_EQ(velmora::support::encodeJson(AppOrigin{AppOrigin::Homebrew{"firefox"}}).dump(),
              R"({"homebrew":{"cask":"firefox"}})");
    // A case without associated values is still written as an empty object, not as a bare string.
    EXPECT_EQ(velmora::support::encodeJson(AppOrigin{AppOrigin::AppStore{}}).dump(), R"({"appStore":{}})");
    // The inner braces build the verifiedAt value, which is written as the bare number 60.
    EXPECT_EQ(velmora::support::encodeJson(SigningLimitation{SigningLimitation::CarriedForward{{60}}}).dump(),
              R"({"carriedForward":{"verifiedAt":60}})");

    EXPECT_EQ(decode<AppOrigin>(R"({"homebrew":{"cask":"firefox"}})"),
              AppOrigin{AppOrigin::Homebrew{"firefox"}});
    EXPECT_EQ(decode<AppOrigin>(R"({"appStore":{}})"), AppOrigin{AppOrigin::AppStore{}});
    // Keys in the case's object and keys beside the case name that name no case are ignored.
    EXPECT_EQ(decode<AppOrigin>(R"({"apple":{"cask":"x"},"note":1})"), AppOrigin{AppOrigin::Apple{}});
    // A fractional verifiedAt such as 12.5 is kept exactly.
    EXPECT_EQ(decode<SigningLimitation>(R"({"carriedForward":{"verifiedAt":12.5}})"),
              SigningLimitation{SigningLimitation::CarriedForward{{12.5}}});
    EXPECT_EQ(decode<SigningLimitation>(R"({"notChecked":{}})"),
              SigningLimitation{SigningLimitation::NotChecked{}});

    // A decoded object needs exactly one key that names a known case. Two known cases, none at
    // all, an unknown name, or a name with different capitals all fail in the same way, because
    // names are matched case-sensitively.
    for (const char* text :
         {R"({"appStore":{},"apple":{}})", R"({})", R"({"sideloaded":{}})", R"({"AppStore":{}})"}) {
        const auto error = decodingError<AppOrigin>(text);
        ASSERT_TRUE(error.has_value()) << text;
        EXPECT_EQ(error->kind(), DecodingError::Kind::typeMismatch) << text;
        EXPECT_STREQ(error->what(), "Invalid number of keys found, expected one.") << text;
    }
    // SigningLimitation uses the same one-key rule and the same error text, for example when
    // "checked" is not one of its cases.
    for (const char* text : {R"({"notChecked":{},"changedSinceCheck":{}})", R"({"checked":{}})"}) {
        const auto error = decodingError<SigningLimitation>(text);
        ASSERT_TRUE(error.has_value()) << text;
        EXPECT_STREQ(error->what(), "Invalid number of keys found, expected one.") << text;
    }

    // A known case without its required value fails on that value.
    EXPECT_EQ(decodingError<AppOrigin>(R"({"homebrew":{}})")->kind(), DecodingError::Kind::keyNotFound);
    // Here the case name is recognized, so the error is about the missing verifiedAt key inside
    // it, not about the key count.
    EXPECT_EQ(decodingError<SigningLimitation>(R"({"carriedForward":{}})")->kind(),
              DecodingError::Kind::keyNotFound);
    // The value under a case name has to be an object; true is rejected even though the case has
    // no values.
    EXPECT_TRUE(decodingError<AppOrigin>(R"({"apple":true})").has_value());
}

// Two Homebrew values that differ only in their cask must hash differently, so the hash includes
// the associated value and not just the case.
TEST(AssociatedValueEnumTests, EveryCaseRoundTripsAndHashesByValue) {
    const std::vector<AppOrigin> origins{AppOrigin::AppStore{},    AppOrigin::Homebrew{"a"},
                                         AppOrigin::Homebrew{"b"}, AppOrigin::Apple{},
                                         AppOrigin::Direct{},      AppOrigin::Unverified{}};
    std::unordered_set<std::size_t> hashes;
    for (const auto& origin : origins) {
        EXPECT_EQ(roundTrip(origin), origin);
        hashes.insert(std::hash<AppOrigin>{}(origin));
    }
    // Six values giving six distinct hashes means none of the listed cases collide.
    EXPECT_EQ(hashes.size(), origins.size());

    const std::vector<SigningLimitation> limitations{SigningLimitation::NotChecked{},
                                                     SigningLimitation::CarriedForward{{1.25}},
                                                     SigningLimitation::ChangedSinceCheck{}};
    for (const auto& limitation : limitations) {
        EXPECT_EQ(roundTrip(limitation), limitation);
    }
    // CarriedForward values with verifiedAt 1 and 2 are not equal.
    EXPECT_NE(SigningLimitation{SigningLimitation::CarriedForward{{1}}},
              SigningLimitation{SigningLimitation::CarriedForward{{2}}});
}

}  // namespace
}  // namespace ostrakit
