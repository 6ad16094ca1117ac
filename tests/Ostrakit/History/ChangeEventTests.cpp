/*
 * Checks ChangeEvent's JSON coding and identity. Encoding writes keys in a fixed order, leaves out
 * an absent before or after, and writes whole-second dates as integers. Decoding accepts escaped
 * slashes, whole seconds written with a fraction, null and unknown keys. Malformed input must fail
 * with a given error kind and coding path, and sometimes a given message. The last test pins the
 * record identifier each subject kind reports, and that equality and hashing depend on every
 * field.
 */
#include "Ostrakit/History/ChangeEvent.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/Ostrakit/Records/RecordCodingSupport.hpp"
#include "tests/Ostrakit/Records/SnapshotFixtures.hpp"

namespace ostrakit {
namespace {

using testing::decode;
using testing::decodingError;
using testing::roundTrip;
using velmora::support::Date;
using velmora::support::DecodingError;
using velmora::support::encodeJson;
using velmora::support::toJsonText;

// The defaults give one fixed subject, so rows differ only in the argument they pass.
ChangeSubject appSubject(std::string path = "/Applications/Notes.app") {
    return ChangeSubject::installedApp(testing::installedApp(std::move(path)));
}

ChangeSubject grantSubject(AuthValue value = AuthValue::Allowed{}) {
    return ChangeSubject::grant(testing::grant(TCCScope::user, "kTCCServiceCamera", "com.example.cam", value));
}

std::string jsonOf(const ChangeEvent& event) {
    return toJsonText(encodeJson(event));
}

TEST(ChangeEventTest, EncodesKeysInOrderLeavesAbsentSubjectsOutAndWritesWholeSecondsAsIntegers) {
    // Date{60} is a whole second, so detectedAt is written as 60 rather than 60.0. Date{12.5}
    // below keeps its fraction.
    const ChangeEvent added(ChangeEvent::Kind::added, std::nullopt, appSubject(), Date{60});
    const std::string text = jsonOf(added);
    EXPECT_EQ(testing::keysOf(encodeJson(added)), "kind,after,detectedAt");
    // rfind from position 0 matches only at the start, so this checks a prefix: the subject is a
    // single-key object naming its case, with the payload under "_0".
    EXPECT_EQ(text.rfind("{\"kind\":\"added\",\"after\":{\"installedApp\":{\"_0\":{", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with(",\"detectedAt\":60}")) << text;

    const ChangeEvent modified(ChangeEvent::Kind::modified, grantSubject(AuthValue::Denied{}), grantSubject(),
                               Date{12.5});
    EXPECT_EQ(testing::keysOf(encodeJson(modified)), "kind,before,after,detectedAt");
    EXPECT_TRUE(jsonOf(modified).ends_with(",\"detectedAt\":12.5}"));

    // Each encoded event must decode back to an equal value.
    for (const ChangeEvent& event : {added, modified}) {
        EXPECT_EQ(roundTrip(event), event);
    }
}

TEST(ChangeEventTest, DecodesWhatOtherWritersStore) {
    const std::string app = toJsonText(encodeJson(testing::installedApp("/Applications/Notes.app")));
    // A writer that escapes "/" and writes whole seconds with a fraction.
    std::string escaped = app;
    // A backslash is inserted before each slash, and the search resumes two past the insertion
    // point to skip the slash just escaped. For example "/A" becomes "\/A" and the next search
    // starts after that slash.
    for (std::size_t at = escaped.find('/'); at != std::string::npos; at = escaped.find('/', at + 2)) {
        escaped.insert(at, "\\");
    }
    const ChangeEvent expected(ChangeEvent::Kind::removed, appSubject(), std::nullopt, Date{60});
    EXPECT_EQ(decode<ChangeEvent>(R"({"kind":"removed","before":{"installedApp":{"_0":)" + escaped +
                                  R"(}},"detectedAt":60.0})"),
              expected);
    // null is absent, and unknown keys are ignored at every level.
    EXPECT_EQ(decode<ChangeEvent>(R"({"kind":"removed","after":null,"extra":1,"before":{"installedApp":{"_0":)" +
                                  app + R"(,"_1":true},"unknownCase":{}},"detectedAt":60})"),
              expected);
}

TEST(ChangeEventTest, RejectsMalformedEventsWithTheirErrors) {
    const std::string app = R"({"installedApp":{"_0":)" +
                            toJsonText(encodeJson(testing::installedApp("/Applications/Notes.app"))) + "}}";
    struct Case {
        std::string json;
        DecodingError::Kind kind;
        std::string description;  // empty: the decoder's own text
        std::string path;
    };
    // The first two rows show that an event needs at least one side and that null counts as
    // absent. Paths are dotted from the root and empty at top level, so a wrongly cased kind is
    // reported at "kind" and a missing kind at the root.
    const Case cases[] = {
        {R"({})", DecodingError::Kind::dataCorrupted, "ChangeEvent braucht before oder after", ""},
        {R"({"before":null,"after":null,"kind":"added","detectedAt":1})", DecodingError::Kind::dataCorrupted,
         "ChangeEvent braucht before oder after", ""},
        {R"({"kind":"added","after":{},"detectedAt":1})", DecodingError::Kind::typeMismatch,
         "Invalid number of keys found, expected one.", "after"},
        {R"({"kind":"added","after":{"grant":{"_0":{}},"installedApp":{"_0":{}}},"detectedAt":1})",
         DecodingError::Kind::typeMismatch, "Invalid number of keys found, expected one.", "after"},
        {R"({"kind":"added","after":{"installedApp":{}},"detectedAt":1})", DecodingError::Kind::keyNotFound, "",
         "after.installedApp"},
        {R"({"kind":"added","after":{"installedApp":[]},"detectedAt":1})", DecodingError::Kind::typeMismatch, "",
         "after.installedApp"},
        {R"({"kind":"Added","after":)" + app + R"(,"detectedAt":1})", DecodingError::Kind::dataCorrupted, "",
         "kind"},
        {R"({"after":)" + app + R"(,"detectedAt":1})", DecodingError::Kind::keyNotFound, "", ""},
        {R"({"kind":"added","after":)" + app + R"(,"detectedAt":"1"})", DecodingError::Kind::typeMismatch, "",
         "detectedAt"},
        {R"([])", DecodingError::Kind::typeMismatch, "", ""},
    };
    for (const Case& c : cases) {
        const auto error = decodingError<ChangeEvent>(c.json);
        ASSERT_TRUE(error.has_value()) << c.json;
        EXPECT_EQ(error->kind(), c.kind) << c.json;
        EXPECT_EQ(velmora::support::codingPathText(error->codingPath()), c.path) << c.json;
        // An empty description means the message comes from the decoder itself, so it is not
        // compared.
        if (!c.description.empty()) {
            EXPECT_EQ(error->debugDescription(), c.description) << c.json;
        }
    }
}

TEST(ChangeEventTest, SubjectRecordIDAndEquality) {
    const ChangeEvent both(ChangeEvent::Kind::modified, appSubject("/Applications/A.app"),
                           appSubject("/Applications/B.app"), Date{1});
    // With both sides present, the identifier comes from the after side, B. A removal only has
    // before, so it uses that.
    EXPECT_EQ(both.subject().recordID(), "/Applications/B.app");
    const ChangeEvent removal(ChangeEvent::Kind::removed, grantSubject(), std::nullopt, Date{1});
    // Grant and autostart identifiers join three parts with "|", while a security check is
    // identified by its kind alone.
    EXPECT_EQ(removal.subject().recordID(), "user|kTCCServiceCamera|com.example.cam");
    EXPECT_EQ(ChangeSubject::securityCheck(SecurityCheck(SecurityCheckKind::sip, SecurityState::good)).recordID(),
              "sip");
    EXPECT_EQ(ChangeSubject::autostartItem(testing::autostartItem("com.example.agent")).recordID(),
              "launchAgent|user|com.example.agent");

    // Equal values hash alike; any differing field makes them unequal.
    const std::hash<ChangeEvent> hash;
    const ChangeEvent copy = removal;
    EXPECT_EQ(copy, removal);
    EXPECT_EQ(hash(copy), hash(removal));
    // Each event below differs from removal in one respect only: the date, the grant's value, or
    // the kind together with which side is set.
    EXPECT_NE(ChangeEvent(ChangeEvent::Kind::removed, grantSubject(), std::nullopt, Date{2}), removal);
    EXPECT_NE(ChangeEvent(ChangeEvent::Kind::removed, grantSubject(AuthValue::Denied{}), std::nullopt, Date{1}),
              removal);
    EXPECT_NE(ChangeEvent(ChangeEvent::Kind::added, std::nullopt, grantSubject(), Date{1}), removal);

    // Subjects of different cases never compare equal, even with the same identifier.
    InstalledApp app = testing::installedApp("user|kTCCServiceCamera|com.example.cam");
    EXPECT_NE(ChangeSubject::installedApp(app), grantSubject());
}

}  // namespace
}  // namespace ostrakit
