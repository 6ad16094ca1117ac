/*
 * Tests for the policy that decides which plist paths and launchd labels a privileged operation
 * may touch, plus the helpers it rests on: label syntax, the Apple prefix test and lexical path
 * standardisation. The fixture builds a temporary Mac root holding one daemon plist and a policy
 * rooted there. Path checks return the standardised path, or a path with a label read from the
 * file. Every refusal is caught as a `PolicyViolation` and compared whole, so both the kind and
 * the path or label it carries must match.
 */
#include "Shared/PrivilegedOperationPolicy.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Shared/AppleIdentifier.hpp"
#include "TempMacRoot.hpp"

namespace velmora::shared {
namespace {

using Kind = PolicyViolation::Kind;
// The allowed-folder list most tests pass. Only the daemons folder is listed, so a plist in
// LaunchAgents is refused even though it exists.
const std::vector<std::string> daemons{"/Library/LaunchDaemons"};

class PrivilegedOperationPolicyTests : public ::testing::Test {
  protected:
    // `mac` is declared before `policy`, so it is built first; `policy` can take its root here
    // only because of that order.
    PrivilegedOperationPolicyTests() : policy(mac.root()) {
        mac.writePlist("/Library/LaunchDaemons/com.example.d.plist", "com.example.d");
    }

    // The violation a call throws; fails the test when it throws none.
    template <class F>
    std::optional<PolicyViolation> violationOf(F&& call) {
        try {
            call();
        } catch (const PolicyViolation& violation) {
            return violation;
        }
        // Returning `nullopt` instead of failing lets a case expect no violation, as the
        // "com.apple" case below does by comparing with `std::nullopt`.
        return std::nullopt;
    }

    // Must stay declared above `policy`, whose initializer reads `mac.root()`.
    testing::TempMacRoot mac;
    PrivilegedOperationPolicy policy;
};

TEST_F(PrivilegedOperationPolicyTests, AcceptsAPlistDirectlyInAnAllowedFolder) {
    EXPECT_EQ(policy.validatedPath("/Library/LaunchDaemons/com.example.d.plist", daemons),
              "/Library/LaunchDaemons/com.example.d.plist");
    // Through ".." back into the same folder: accepted, in its standardised form.
    EXPECT_EQ(policy.validatedPath("/Library/LaunchAgents/../LaunchDaemons/./com.example.d.plist", daemons),
              "/Library/LaunchDaemons/com.example.d.plist");
    // `validatedLabel` returns the checked path together with the Label read from inside the file.
    EXPECT_EQ(policy.validatedLabel("/Library/LaunchDaemons/com.example.d.plist", daemons),
              (PrivilegedOperationPolicy::ValidatedPlist{"/Library/LaunchDaemons/com.example.d.plist",
                                                         "com.example.d"}));
}

// The link sits on either the candidate side or the allowed-folder side. Both resolve to
// /private/daemons, so links are resolved before matching, and the result is always the resolved
// real path.
TEST_F(PrivilegedOperationPolicyTests, AllowedFolderReachedThroughALinkStillMatches) {
    mac.writePlist("/private/daemons/com.example.e.plist", "com.example.e");
    mac.symlink("/Library/LinkedDaemons", "/private/daemons");
    EXPECT_EQ(policy.validatedPath("/Library/LinkedDaemons/com.example.e.plist", {"/private/daemons"}),
              "/private/daemons/com.example.e.plist");
    EXPECT_EQ(policy.validatedPath("/private/daemons/com.example.e.plist", {"/Library/LinkedDaemons"}),
              "/private/daemons/com.example.e.plist");
}

// Each refusal must carry the path exactly as given, not its standardised or resolved form.
TEST_F(PrivilegedOperationPolicyTests, RefusedPathsNameThePathAsPassed) {
    mac.writePlist("/Library/LaunchDaemons/sub/com.example.s.plist", "com.example.s");
    mac.symlink("/Library/LaunchDaemons/com.example.link.plist",
                "/Library/LaunchDaemons/com.example.d.plist");
    mac.mkdir("/Library/LaunchDaemons/folder.plist");
    mac.writePlist("/Library/LaunchDaemons/com.example.caps.PLIST", "com.example.caps");
    mac.writePlist("/Library/LaunchDaemons/com.example.d.plist.bak", "com.example.d");
    mac.writePlist("/tmp/com.example.t.plist", "com.example.t");
    mac.writePlist("/Library/LaunchAgents/com.example.a.plist", "com.example.a");
    ::mkfifo(mac.host("/Library/LaunchDaemons/fifo.plist").c_str(), 0600);

    const std::vector<std::string> refused{
        "/Library/LaunchDaemons/com.example.d.plist/",           // trailing slash
        "/Library/LaunchDaemons/sub/com.example.s.plist",        // subfolder
        "/Library/LaunchDaemons/com.example.link.plist",         // symbolic link
        "/Library/LaunchDaemons/folder.plist",                   // a folder
        "/Library/LaunchDaemons/fifo.plist",                     // not a regular file
        "/Library/LaunchDaemons/com.example.caps.PLIST",         // extension in capitals
        "/Library/LaunchDaemons/com.example.d.plist.bak",        // further extension
        "/Library/LaunchDaemons/missing.plist",                  // nothing there
        "/Library/LaunchDaemons/../../tmp/com.example.t.plist",  // ".." out of the folder
        "/tmp/com.example.t.plist",                              // outside
        "/Library/LaunchAgents/com.example.a.plist",             // another managed folder, not allowed here
        "Library/LaunchDaemons/com.example.d.plist",             // relative
        std::string("/Library/LaunchDaemons/com.example.d.plist") + '\0' + ".x",  // NUL byte
    };
    for (const auto& path : refused) {
        // `validatedLabel` is used because it first runs the same path check as `validatedPath`.
        const auto violation = violationOf([&] { policy.validatedLabel(path, daemons); });
        ASSERT_TRUE(violation) << path;
        EXPECT_EQ(*violation, PolicyViolation::pathNotAllowed(path)) << path;
        // `what()` is a C string that ends at the first NUL, so it can never equal an expected
        // text that still holds the embedded NUL byte; the message is only compared for the other
        // paths.
        if (path.find('\0') == std::string::npos) {
            EXPECT_EQ(violation->what(), "Pfad ist für diese Aktion nicht erlaubt: " + path);
        }
    }
}

// File contents that are not a plist, not a dictionary, or have no Label count as a refused path,
// not a label error. A Label starting "com.apple." gives `appleLabel`, and a malformed Label gives
// `invalidLabel`.
TEST_F(PrivilegedOperationPolicyTests, LabelsInsideTheFile) {
    mac.write("/Library/LaunchDaemons/noplist.plist", "not a property list");
    mac.writePlist("/Library/LaunchDaemons/number.plist", support::PlistValue(42));
    mac.write("/Library/LaunchDaemons/nolabel.plist",
              support::PlistValue(support::PlistValue::Dictionary{{"Program", std::string("/bin/x")}})
                  .serialize(support::PlistFormat::binary));
    mac.write("/Library/LaunchDaemons/array.plist",
              support::PlistValue(support::PlistValue::Array{std::string("x")})
                  .serialize(support::PlistFormat::xml));
    mac.writePlist("/Library/LaunchDaemons/apple.plist", "com.apple.xpc.smd");
    mac.writePlist("/Library/LaunchDaemons/space.plist", "com.example bad");
    // "com.apple" without the trailing dot is not an Apple label, so this file passes.
    mac.writePlist("/Library/LaunchDaemons/almostapple.plist", "com.apple");

    struct Case {
        std::string file;
        std::optional<PolicyViolation> expected;
    };
    const std::string d = "/Library/LaunchDaemons/";
    const std::vector<Case> cases{
        {"noplist.plist", PolicyViolation::pathNotAllowed(d + "noplist.plist")},
        {"number.plist", PolicyViolation::pathNotAllowed(d + "number.plist")},
        {"nolabel.plist", PolicyViolation::pathNotAllowed(d + "nolabel.plist")},
        {"array.plist", PolicyViolation::pathNotAllowed(d + "array.plist")},
        {"apple.plist", PolicyViolation::appleLabel("com.apple.xpc.smd")},
        {"space.plist", PolicyViolation::invalidLabel("com.example bad")},
        {"almostapple.plist", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(violationOf([&] { policy.validatedLabel(d + c.file, daemons); }), c.expected) << c.file;
    }
    EXPECT_STREQ(PolicyViolation::appleLabel("com.apple.x").what(),
                 "Apple-Komponenten sind schreibgeschützt: com.apple.x");
    EXPECT_STREQ(PolicyViolation::invalidLabel("a b").what(), "Ungültiges launchd-Label: a b");
}

// Labels are 1 to 255 characters and may start with a letter or digit but not with '.' or '-'.
// Letters, digits and . _ - + @ are accepted; space, '/', non-ASCII letters and NUL are refused.
TEST(PrivilegedOperationPolicyLabelTests, LabelForm) {
    // The (pointer, 13) constructor keeps the embedded NUL: "com.example" is 11 characters, then
    // NUL and 'x'.
    const std::vector<std::pair<std::string, bool>> cases{
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {"a", true},
        {"7", true},
        {"com.example_tool-2+x@host.agent", true},
        {"", false},
        {".hidden", false},
        {"-dash", false},
        {"com.example tool", false},
        {"com/example", false},
        {"com.exämple", false},
        {std::string("com.example\0x", 13), false},
    };
    for (const auto& [label, valid] : cases) {
        if (valid) {
            EXPECT_EQ(PrivilegedOperationPolicy::validatedLabel(label), label);
        } else {
            EXPECT_THROW(PrivilegedOperationPolicy::validatedLabel(label), PolicyViolation) << label;
        }
    }
}

// Only the exact, case-sensitive prefix "com.apple." at the very start counts.
TEST(AppleIdentifierTests, PrefixIsExactAndCaseSensitive) {
    EXPECT_TRUE(AppleIdentifier::isApple("com.apple.Safari"));
    EXPECT_TRUE(AppleIdentifier::isApple("com.apple."));
    EXPECT_FALSE(AppleIdentifier::isApple("com.apple"));
    EXPECT_FALSE(AppleIdentifier::isApple("COM.APPLE.Safari"));
    EXPECT_FALSE(AppleIdentifier::isApple("de.com.apple.x"));
}

// Standardisation works only on the text, touching no files. It drops "." parts, lets ".." remove
// the part before it (at the root ".." stays at "/"), merges repeated slashes and drops a trailing
// slash, except that "/" alone is kept.
TEST(PrivilegedOperationPolicyStandardizeTests, Lexical) {
    EXPECT_EQ(PrivilegedOperationPolicy::standardized("/a/./b/../c"), "/a/c");
    EXPECT_EQ(PrivilegedOperationPolicy::standardized("/../x"), "/x");
    EXPECT_EQ(PrivilegedOperationPolicy::standardized("//a//b/"), "/a/b");
    EXPECT_EQ(PrivilegedOperationPolicy::standardized("/"), "/");
}

}  // namespace
}  // namespace velmora::shared
