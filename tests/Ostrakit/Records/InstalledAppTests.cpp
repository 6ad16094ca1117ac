/*
 * Checks the InstalledApp record: its identifier, source and derived values, which field
 * differences its change test counts, how architectureOfExecutable classifies executable headers,
 * its JSON stored form, and that hashing follows equality. Each test starts from sampleApp(), a
 * fully filled record, and edits copies of it, so each expectation depends on the one field a case
 * alters. The change, architecture and decoding tests are tables whose rows carry a name streamed
 * into the failure message, so a failing row can be identified from the output alone.
 */
#include "Ostrakit/Records/InstalledApp.hpp"

#include <gtest/gtest.h>

#include "Ostrakit/Records/InventoryRecord.hpp"
#include "tests/Ostrakit/Records/RecordCodingSupport.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;
using velmora::support::Date;
using Kind = SigningInfo::Kind;

// Compile-time check: if InstalledApp stops meeting the InventoryRecord concept, this file fails
// to build instead of failing a test at run time.
static_assert(InventoryRecord<InstalledApp>);

// Baseline record used by every test below. Changing a value here changes what several
// expectations mean; for example effectiveTeamID expects "TEAMA" from this signing, and the
// fingerprint size 2048 is what the hash test edits.
InstalledApp sampleApp() {
    return InstalledApp{
        .path = "/Applications/Beispiel.app",
        .bundleID = "de.example.Beispiel",
        .name = "Beispiel",
        .shortVersion = "1.2",
        .buildVersion = "45",
        .location = AppLocation::applications,
        .origin = AppOrigin::Direct{},
        .signing = SigningInfo{Kind::developerID, "TEAMA", true, "Example Corp"},
        .architecture = AppArchitecture::universal,
        .teamIDChange = std::nullopt,
        .lastKnownTeamID = std::nullopt,
        .symlinkTarget = std::nullopt,
        .executableFingerprint = FileFingerprint{Date{100}, 42, Date{101.5}, 2048},
        .signingLimitation = std::nullopt,
    };
}

TEST(InstalledAppTests, IdentifierSourceAndDerivedValues) {
    const InstalledApp app = sampleApp();
    // The identifier is the bundle path, not the bundle ID, so the same app at two paths gives two
    // records.
    EXPECT_EQ(app.id(), "/Applications/Beispiel.app");
    EXPECT_EQ(app.sourceID(), SourceID::apps());
    // The identity is built from the bundle ID, path, name and signing, with presence set to
    // present.
    EXPECT_EQ(app.identity(), (AppIdentity{"de.example.Beispiel", "/Applications/Beispiel.app", "Beispiel",
                                           app.signing, Presence::present}));

    // One row per combination of present and absent version strings, with the text versionText()
    // must give.
    struct VersionCase {
        std::optional<std::string> shortVersion;
        std::optional<std::string> buildVersion;
        std::optional<std::string> expected;
    };
    // Both present and different gives "short (build)"; equal strings appear once; a single
    // present string appears alone; both absent gives no text at all rather than an empty string.
    const std::vector<VersionCase> versions{
        {"1.2", "45", "1.2 (45)"},
        {"1.2", "1.2", "1.2"},
        {"1.2", std::nullopt, "1.2"},
        {std::nullopt, "45", "45"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : versions) {
        // Each row edits a fresh copy so no row's versions leak into the next.
        InstalledApp v = app;
        v.shortVersion = c.shortVersion;
        v.buildVersion = c.buildVersion;
        EXPECT_EQ(v.versionText(), c.expected);
    }

    InstalledApp unsignedApp = app;
    // The unknown signing carries no team, so the effective team falls back to lastKnownTeamID and
    // is empty while that is unset.
    unsignedApp.signing = SigningInfo::unknown;
    EXPECT_EQ(unsignedApp.effectiveTeamID(), std::nullopt);
    unsignedApp.lastKnownTeamID = "OLD";
    EXPECT_EQ(unsignedApp.effectiveTeamID(), "OLD");
    // A team known from the signing is used directly: "TEAMA" from the sample.
    EXPECT_EQ(app.effectiveTeamID(), "TEAMA");
}

// Each case changes the older record (a copy of the sample) and the newer one, and names whether the
// change test counts the difference. The test must answer the same with the two exchanged.
TEST(InstalledAppTests, ChangeTest) {
    using Edit = std::function<void(InstalledApp&)>;
    // older and newer each edit their own fresh sample; changed is the answer expected from
    // hasChanged and hasNotableChange in both directions.
    struct Case {
        const char* name;
        Edit older;
        Edit newer;
        bool changed;
    };
    // Builds an edit that replaces the signing with the given kind and team, not notarised and
    // with no developer name. The inner lambda captures by value so it stays valid when stored in
    // the table.
    const auto signing = [](Kind kind, std::optional<std::string> team) {
        return [=](InstalledApp& a) { a.signing = SigningInfo{kind, team, false, std::nullopt}; };
    };
    // Leaves the sample as it is; used for the side that a row does not alter.
    const Edit none = [](InstalledApp&) {};
    // The first ten rows alter only fields the change test ignores. Only version strings, the link
    // target, the team and some signing-kind and architecture moves count: developer ID to ad hoc
    // counts, developer ID to unknown does not; intel to universal counts, intel to unknown does
    // not.
    const std::vector<Case> cases{
        {"identical", none, none, false},
        {"bundle id", none, [](InstalledApp& a) { a.bundleID = "other"; }, false},
        {"name", none, [](InstalledApp& a) { a.name = "Anders"; }, false},
        {"location", none, [](InstalledApp& a) { a.location = AppLocation::other; }, false},
        {"origin", none, [](InstalledApp& a) { a.origin = AppOrigin::Homebrew{"x"}; }, false},
        {"notarisation", none, [](InstalledApp& a) { a.signing.isNotarized = false; }, false},
        {"developer name", none, [](InstalledApp& a) { a.signing.developerName.reset(); }, false},
        {"team change record", none,
         [](InstalledApp& a) {
             // A recorded team change is bookkeeping and does not by itself count as a change.
             a.teamIDChange = TeamIDChange{"OLD", Date{5}};
         },
         false},
        {"fingerprint", none, [](InstalledApp& a) { a.executableFingerprint.reset(); }, false},
        {"limitation", none,
         [](InstalledApp& a) { a.signingLimitation = SigningLimitation{SigningLimitation::NotChecked{}}; },
         false},
        {"short version added", [](InstalledApp& a) { a.shortVersion.reset(); }, none, true},
        {"short version differs", none, [](InstalledApp& a) { a.shortVersion = "1.3"; }, true},
        {"build version differs", none, [](InstalledApp& a) { a.buildVersion = "46"; }, true},
        {"link target added", none, [](InstalledApp& a) { a.symlinkTarget = "/Volumes/X/Beispiel.app"; },
         true},
        {"team A to unknown remembering A", none,
         [&](InstalledApp& a) {
             // Signing falls back to unknown, but the remembered team equals the older record's
             // signing team, so the team counts as unchanged.
             signing(Kind::unknown, std::nullopt)(a);
             a.lastKnownTeamID = "TEAMA";
         },
         false},
        {"team A to team B", signing(Kind::developerID, "TEAMA"), signing(Kind::developerID, "TEAMB"), true},
        {"team A to unknown without any team", signing(Kind::developerID, "TEAMA"),
         signing(Kind::unknown, std::nullopt), false},
        {"team A to unknown remembering B", none,
         [&](InstalledApp& a) {
             // Same fallback, but the remembered TEAMB differs from the older TEAMA, so the team
             // counts as changed.
             signing(Kind::unknown, std::nullopt)(a);
             a.lastKnownTeamID = "TEAMB";
         },
         true},
        {"developerID to adHoc, same team", signing(Kind::developerID, "T"), signing(Kind::adHoc, "T"), true},
        {"developerID to unknown kind, same team", signing(Kind::developerID, "T"),
         signing(Kind::unknown, "T"), false},
        {"intel to unknown", [](InstalledApp& a) { a.architecture = AppArchitecture::intel; },
         [](InstalledApp& a) { a.architecture = AppArchitecture::unknown; }, false},
        {"intel to universal", [](InstalledApp& a) { a.architecture = AppArchitecture::intel; }, none, true},
    };
    // Every row rebuilds both records from the sample so the edits of one row never reach the
    // next.
    for (const auto& c : cases) {
        InstalledApp older = sampleApp();
        InstalledApp newer = sampleApp();
        c.older(older);
        c.newer(newer);
        // Checking both orders means a row such as "short version added", which edits the older
        // side, also covers the version disappearing.
        EXPECT_EQ(newer.hasChanged(older), c.changed) << c.name;
        EXPECT_EQ(older.hasChanged(newer), c.changed) << c.name << " (exchanged)";
        // In this table the notable-change test must agree with the plain change test for every
        // row.
        EXPECT_EQ(newer.hasNotableChange(older), c.changed) << c.name;
        // Every case but the first makes the two records unequal: equality covers all fields.
        EXPECT_EQ(newer == older, std::string_view(c.name) == "identical") << c.name;
    }
}

TEST(InstalledAppTests, ArchitectureOfExecutable) {
    // Turns a list of integers into raw bytes one at a time, so zero bytes and bytes above 0x7F
    // can be written as numbers.
    const auto bytes = [](std::initializer_list<int> values) {
        std::string out;
        for (int v : values) {
            out.push_back(static_cast<char>(v));
        }
        return out;
    };
    // A fat header announcing `count` entries of the given length, with these CPU types.
    const auto fat = [](bool wide, std::uint32_t count, std::vector<std::uint32_t> cpuTypes) {
        // Only the fourth magic byte differs between the two header forms; wide selects the one
        // with 32-byte entries.
        std::string out{'\xCA', '\xFE', '\xBA', static_cast<char>(wide ? '\xBF' : '\xBE')};
        // Appends a 32-bit value most significant byte first, e.g. 2 becomes 00 00 00 02.
        const auto appendBE = [&](std::uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                out.push_back(static_cast<char>((v >> shift) & 0xFF));
            }
        };
        // The count is written apart from cpuTypes, so a header can announce more or fewer entries
        // than actually follow.
        appendBE(count);
        for (auto type : cpuTypes) {
            appendBE(type);
            // Zero padding after each CPU type makes entries 20 or 32 bytes long, so entry k's
            // type starts at byte 8 + 20k or 8 + 32k.
            out.append(wide ? 28 : 16, '\0');
        }
        return out;
    };
    struct Case {
        const char* name;
        std::string bytes;
        AppArchitecture expected;
    };
    // Across the rows: unrecognised CPU types are skipped (arm64 + PowerPC gives appleSilicon); no
    // recognised type, no entries, 17 announced entries or a truncated entry give unknown; 16 wide
    // entries are still read.
    const std::vector<Case> cases{
        {"thin arm64", bytes({0xCF, 0xFA, 0xED, 0xFE, 0x0C, 0x00, 0x00, 0x01}),
         AppArchitecture::appleSilicon},
        {"thin x86-64", bytes({0xCF, 0xFA, 0xED, 0xFE, 0x07, 0x00, 0x00, 0x01}), AppArchitecture::intel},
        {"thin i386", bytes({0xCE, 0xFA, 0xED, 0xFE, 0x07, 0x00, 0x00, 0x00}), AppArchitecture::intel},
        {"thin big-endian", bytes({0xFE, 0xED, 0xFA, 0xCF, 0x01, 0x00, 0x00, 0x0C}),
         AppArchitecture::unknown},
        {"magic alone", bytes({0xCF, 0xFA, 0xED, 0xFE}), AppArchitecture::unknown},
        {"three bytes", bytes({0xCF, 0xFA, 0xED}), AppArchitecture::unknown},
        {"empty", "", AppArchitecture::unknown},
        {"script", "#!/bin/sh\necho hi\n", AppArchitecture::unknown},
        {"fat x86-64 + arm64", fat(false, 2, {0x01000007, 0x0100000C}), AppArchitecture::universal},
        {"fat arm64", fat(false, 1, {0x0100000C}), AppArchitecture::appleSilicon},
        {"fat arm64 + PowerPC", fat(false, 2, {0x0100000C, 18}), AppArchitecture::appleSilicon},
        {"fat PowerPC", fat(false, 1, {18}), AppArchitecture::unknown},
        {"fat i386 + arm64, 32-byte entries", fat(true, 2, {7, 0x0100000C}), AppArchitecture::universal},
        {"fat no entries", fat(false, 0, {}), AppArchitecture::unknown},
        {"fat 17 entries", fat(false, 17, std::vector<std::uint32_t>(17, 0x0100000C)),
         AppArchitecture::unknown},
        {"fat 16 entries of 32 bytes", fat(true, 16, std::vector<std::uint32_t>(16, 0x01000007)),
         AppArchitecture::intel},
        {"fat header only", fat(false, 1, {}).substr(0, 8), AppArchitecture::unknown},
        {"fat magic alone", fat(false, 1, {}).substr(0, 4), AppArchitecture::unknown},
        // The second CPU type ends at byte 32 with 20-byte entries and at byte 44 with 32-byte ones.
        {"fat second entry cut", fat(false, 2, {0x0100000C, 0x01000007}).substr(0, 31),
         AppArchitecture::unknown},
        {"fat second entry whole", fat(false, 2, {0x0100000C, 0x01000007}).substr(0, 32),
         AppArchitecture::universal},
        {"wide fat reads second type at 40", fat(true, 2, {0x0100000C, 0x01000007}).substr(0, 44),
         AppArchitecture::universal},
        {"wide fat second entry cut", fat(true, 2, {0x0100000C, 0x01000007}).substr(0, 43),
         AppArchitecture::unknown},
    };
    // Each row's name is streamed into the failure message to tell the rows apart.
    for (const auto& c : cases) {
        EXPECT_EQ(architectureOfExecutable(c.bytes), c.expected) << c.name;
    }
    // Only the first 1024 bytes count: a header that would continue past them is cut there.
    std::string large(4096, '\0');
    // Two narrow entries end at byte 48, well inside the first 1024 bytes, so the appended zeros
    // are never read as entries.
    EXPECT_EQ(architectureOfExecutable(fat(false, 2, {0x0100000C, 0x01000007}) + large),
              AppArchitecture::universal);
}

TEST(InstalledAppTests, StoredForm) {
    // Every optional is set here, so the round trip and key list below cover all fields, including
    // the Homebrew origin and a carried-forward limitation.
    InstalledApp full = sampleApp();
    full.teamIDChange = TeamIDChange{"OLDTEAM", Date{7200}};
    full.lastKnownTeamID = "OLDTEAM";
    full.symlinkTarget = "/Volumes/X/Beispiel.app";
    full.signingLimitation = SigningLimitation{SigningLimitation::CarriedForward{Date{3600.25}}};
    full.origin = AppOrigin::Homebrew{"beispiel"};
    EXPECT_EQ(roundTrip(full), full);
    // The expected string fixes both the set of keys and their order, which follows the
    // declaration order of the fields.
    EXPECT_EQ(
        keysOf(velmora::support::encodeJson(full)),
        "path,bundleID,name,shortVersion,buildVersion,location,origin,signing,architecture,teamIDChange,"
        "lastKnownTeamID,symlinkTarget,executableFingerprint,signingLimitation");
    // Dates are stored as plain numbers, so Date{7200} appears as 7200.
    EXPECT_EQ(velmora::support::encodeJson(*full.teamIDChange).dump(),
              R"({"previousTeamID":"OLDTEAM","detectedAt":7200})");

    // The sample already leaves the team, link and limitation fields empty; clearing these four as
    // well leaves only the required keys.
    InstalledApp bare = sampleApp();
    bare.bundleID.reset();
    bare.shortVersion.reset();
    bare.buildVersion.reset();
    bare.executableFingerprint.reset();
    // Absent optionals are left out of the output instead of being written as null.
    EXPECT_EQ(keysOf(velmora::support::encodeJson(bare)), "path,name,location,origin,signing,architecture");
    EXPECT_EQ(roundTrip(bare), bare);

    // Nulls read as absent; unknown keys are ignored.
    const InstalledApp fromNulls = decode<InstalledApp>(R"({"path":"/Applications/B.app","name":"B",
        "bundleID":null,"shortVersion":null,"teamIDChange":null,"signingLimitation":null,"extra":[1],
        "location":"other","origin":{"unverified":{}},"signing":{"kind":"unknown","isNotarized":false},
        "architecture":"unknown"})");
    EXPECT_EQ(fromNulls.bundleID, std::nullopt);
    // The origin is a one-key object whose key names the case; an empty object is enough for
    // Unverified.
    EXPECT_EQ(fromNulls.origin, AppOrigin{AppOrigin::Unverified{}});
    EXPECT_EQ(fromNulls.signing, SigningInfo::unknown);

    // Each broken row edits a copy of this valid encoding, so its one edit is the only reason
    // decoding can fail.
    const Json valid = velmora::support::encodeJson(bare);
    struct Broken {
        const char* name;
        std::function<void(Json&)> edit;
    };
    // Rows cover missing required keys, enum text that does not match exactly (case counts), a
    // union object with two keys, nested objects missing a required field, and a value of the
    // wrong type.
    const std::vector<Broken> broken{
        {"no name", [](Json& j) { j.erase("name"); }},
        {"no path", [](Json& j) { j.erase("path"); }},
        {"no signing", [](Json& j) { j.erase("signing"); }},
        {"location with capital", [](Json& j) { j["location"] = "Applications"; }},
        {"architecture unknown text", [](Json& j) { j["architecture"] = "arm64"; }},
        {"origin with two cases",
         [](Json& j) { j["origin"] = Json::parse(R"({"appStore":{},"apple":{}})"); }},
        {"homebrew without cask", [](Json& j) { j["origin"] = Json::parse(R"({"homebrew":{}})"); }},
        {"team change without date",
         [](Json& j) { j["teamIDChange"] = Json::parse(R"({"previousTeamID":"A"})"); }},
        {"carried forward without date",
         [](Json& j) { j["signingLimitation"] = Json::parse(R"({"carriedForward":{}})"); }},
        {"name is a number", [](Json& j) { j["name"] = 3; }},
    };
    // Decoding must report an error for every row rather than fall back to a default.
    for (const auto& b : broken) {
        Json j = valid;
        b.edit(j);
        EXPECT_TRUE(decodingError<InstalledApp>(j.dump()).has_value()) << b.name;
    }
    Json twoOrigins = valid;
    twoOrigins["origin"] = Json::parse(R"({"appStore":{},"apple":{}})");
    // For the two-key origin the exact error text is pinned as well, not only that decoding fails.
    EXPECT_STREQ(decodingError<InstalledApp>(twoOrigins.dump())->what(),
                 "Invalid number of keys found, expected one.");
}

TEST(InstalledAppTests, HashFollowsEquality) {
    const InstalledApp a = sampleApp();
    InstalledApp b = sampleApp();
    // Two records built the same way must hash the same.
    EXPECT_EQ(std::hash<InstalledApp>{}(a), std::hash<InstalledApp>{}(b));
    // One byte more in the stored fingerprint size is enough to break equality, and the hash must
    // change with it, so the fingerprint takes part in both.
    b.executableFingerprint->size = 2049;
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<InstalledApp>{}(a), std::hash<InstalledApp>{}(b));
}

}  // namespace
}  // namespace ostrakit
