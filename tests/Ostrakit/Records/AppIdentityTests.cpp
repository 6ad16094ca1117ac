/*
 * Tests that AppIdentity decodes from stored JSON, including the older boolean "exists" key, that
 * it encodes only the current keys and round-trips, and that checkPresence classifies paths inside
 * a simulated filesystem root. The decoding cases show three rules. An explicit non-null
 * "presence" wins over "exists", and a null "presence" falls back to "exists". Decoding fails when
 * both are absent, when either holds an unrecognised value, or when displayName or signing is
 * missing. PresenceCheckTest builds a fresh simulated Mac in SetUp and removes it in TearDown, so
 * each test starts from the same layout.
 */
#include "Ostrakit/Records/AppIdentity.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "Platform/SystemRoot.hpp"
#include "Simulator/MacBuilder.hpp"
#include "tests/Ostrakit/Records/RecordCodingSupport.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;
namespace fs = std::filesystem;

// Expected signing for every case that decodes; it must equal what the "signing" fragment below
// decodes to, with its unset optional fields left empty.
const SigningInfo appleSigning{SigningInfo::Kind::apple, std::nullopt, true, std::nullopt};

TEST(AppIdentityTests, StoredFormWithLegacyExists) {
    const std::string signing = R"("signing":{"kind":"apple","isNotarized":true})";
    struct Case {
        std::string json;
        std::optional<Presence> expected;  // absent: decoding fails
    };
    // Values are case-sensitive: "Present" fails where "present" succeeds. A wrongly typed
    // "exists" such as "yes" fails rather than falling back.
    const std::vector<Case> cases{
        {R"({"displayName":"Safari",)" + signing + R"(,"exists":false})", Presence::missing},
        {R"({"displayName":"Safari",)" + signing + R"(,"exists":true})", Presence::present},
        {R"({"displayName":"Safari",)" + signing + R"(,"presence":"unknown","exists":true})",
         Presence::unknown},
        {R"({"displayName":"Safari",)" + signing + R"(,"presence":null,"exists":true})", Presence::present},
        {R"({"displayName":"Safari",)" + signing + R"(,"presence":"probablyMissing"})",
         Presence::probablyMissing},
        {R"({"displayName":"Safari",)" + signing + R"(})", std::nullopt},
        {R"({"displayName":"Safari",)" + signing + R"(,"presence":"gone"})", std::nullopt},
        {R"({"displayName":"Safari",)" + signing + R"(,"presence":"Present"})", std::nullopt},
        {R"({"displayName":"Safari",)" + signing + R"(,"exists":"yes"})", std::nullopt},
        {R"({)" + signing + R"(,"presence":"present"})", std::nullopt},
        {R"({"displayName":"Safari","presence":"present"})", std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.expected) {
            const AppIdentity identity = decode<AppIdentity>(c.json);
            EXPECT_EQ(identity.presence, *c.expected) << c.json;
            // No case carries bundleID or path, so both must decode as empty.
            EXPECT_EQ(identity.bundleID, std::nullopt);
            EXPECT_EQ(identity.path, std::nullopt);
            EXPECT_EQ(identity.signing, appleSigning);
        } else {
            EXPECT_TRUE(decodingError<AppIdentity>(c.json).has_value()) << c.json;
        }
    }
    // Beyond failing, a record with neither "presence" nor "exists" must report keyNotFound in
    // particular, not a type or value error.
    const auto missingBoth = decodingError<AppIdentity>(R"({"displayName":"Safari",)" + signing + "}");
    EXPECT_EQ(missingBoth->kind(), DecodingError::Kind::keyNotFound);
}

TEST(AppIdentityTests, EncodingRoundTripsAndNeverWritesExists) {
    // Without bundleID and path the encoder leaves those keys out, and keysOf lists the written
    // keys in order, so only three appear and never "exists".
    const AppIdentity bare{std::nullopt, std::nullopt, "com.example.gone", SigningInfo::unknown,
                           Presence::probablyMissing};
    EXPECT_EQ(keysOf(velmora::support::encodeJson(bare)), "displayName,signing,presence");
    EXPECT_EQ(roundTrip(bare), bare);

    const AppIdentity full{"com.apple.Safari", "/Applications/Safari.app", "Safari", appleSigning,
                           Presence::present};
    EXPECT_EQ(keysOf(velmora::support::encodeJson(full)), "bundleID,path,displayName,signing,presence");
    EXPECT_EQ(roundTrip(full), full);

    // Changing only presence must change both equality and the hash, so presence takes part in
    // both.
    AppIdentity moved = full;
    moved.presence = Presence::missing;
    EXPECT_NE(moved, full);
    EXPECT_NE(std::hash<AppIdentity>{}(moved), std::hash<AppIdentity>{}(full));
}

class PresenceCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder name joins the process id and the current test name so separate runs and
        // tests never share a tree; remove_all then clears leftovers from an earlier run before
        // building.
        base = fs::temp_directory_path() / ("presence-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        velmora::sim::MacBuilder::Options options;
        options.toolLinks = false;
        velmora::sim::MacBuilder mac(base, options);
        mac.addDirectory("/Applications/Folder.app");
        mac.addFile("/usr/local/bin/tool", "#!/bin/sh\n", true);
        mac.addSymlink("/usr/local/bin/dangling", "/usr/local/bin/nothing");
        mac.addSymlink("/usr/local/bin/linked", "/usr/local/bin/tool");
        // A link pointing at itself, which the presence check must report as unknown rather than
        // missing.
        mac.addSymlink("/usr/local/bin/loop", "/usr/local/bin/loop");
        // A link whose absolute target must be taken inside the simulated Mac, not on the host.
        mac.addSymlink("/usr/local/bin/escape", "/" + fs::relative(base / "outside", "/").string());
        // base/outside really exists on the host, so expecting missing for the escape link shows
        // its target is looked up inside the root.
        fs::create_directories(base / "outside");
        root.emplace(base);
    }
    void TearDown() override { fs::remove_all(base); }

    fs::path base;
    // Held in an optional because the SystemRoot can only be made in SetUp, once base is known and
    // the tree is built.
    std::optional<velmora::platform::SystemRoot> root;
};

TEST_F(PresenceCheckTest, StatusQueryThroughTheRoot) {
    struct Case {
        std::string path;
        Presence expected;
    };
    // A dangling link or a path below a regular file is missing, while a link loop, a relative
    // path or a path with an embedded NUL gives unknown. The length 21 is the 19 characters of
    // "/usr/local/bin/tool" plus the NUL and "x", which a plain C string would cut off.
    const std::vector<Case> cases{
        {"/Applications/Folder.app", Presence::present},
        {"/usr/local/bin/tool", Presence::present},
        {"/usr/local/bin/linked", Presence::present},
        {"/usr/local/bin/dangling", Presence::missing},
        {"/usr/local/bin/tool/below", Presence::missing},
        {"/Applications/Nothing.app", Presence::missing},
        {"", Presence::missing},
        {"/usr/local/bin/loop", Presence::unknown},
        {"/usr/local/bin/escape", Presence::missing},
        {"relative/path", Presence::unknown},
        {std::string("/usr/local/bin/tool\0x", 21), Presence::unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkPresence(*root, c.path), c.expected) << c.path;
    }
}

TEST_F(PresenceCheckTest, UnsearchableFolderIsUnknown) {
    // Root ignores folder permissions, so the lookup would succeed and the case would not apply.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root searches every folder";
    }
    fs::create_directories(base / "Library/Locked");
    // With no permissions the folder cannot be searched, so looking up its child fails with a
    // permission error, which must give unknown instead of missing.
    fs::permissions(base / "Library/Locked", fs::perms::none);
    EXPECT_EQ(checkPresence(*root, "/Library/Locked/item"), Presence::unknown);
    // Restores owner access so that TearDown's remove_all can delete the folder; EXPECT_EQ does
    // not return early, so this runs even when the check fails.
    fs::permissions(base / "Library/Locked", fs::perms::owner_all);
}

}  // namespace
}  // namespace ostrakit
