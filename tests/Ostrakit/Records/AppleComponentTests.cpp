/*
 * Tests AppleComponent, which decides whether paths, identities, autostart items and permission
 * grants belong to the operating system, against a simulated Mac with links into and out of system
 * and Xcode locations. canonicalPath resolves links through the simulated root. normalizedPath
 * prepares a path for the static prefix rules isSystemPath and isXcodePath. The checks for
 * identities, items and grants combine those path rules with signing kind, bundle identifiers and
 * labels. The fixture builds the tree in SetUp and holds the component in an optional so it is
 * made only after the tree is flushed.
 */
#include "Ostrakit/Records/AppleComponent.hpp"

#include <gtest/gtest.h>

#include "Platform/SystemRoot.hpp"
#include "Simulator/MacBuilder.hpp"
#include "tests/Simulator/TemporaryFolder.hpp"

namespace ostrakit {
namespace {

velmora::sim::MacBuilder::Options withoutToolLinks() {
    velmora::sim::MacBuilder::Options options;
    options.toolLinks = false;
    return options;
}

using Kind = SigningInfo::Kind;

// Only kinds other than apple and unknown get a team ID; the notarized flag and last field stay
// fixed so cases differ only in kind.
SigningInfo signedAs(Kind kind) {
    return SigningInfo{
        kind,
        kind == Kind::apple || kind == Kind::unknown ? std::nullopt : std::optional<std::string>("TEAMX"),
        false, std::nullopt};
}

// Display name and presence are fixed so cases differ only in bundle identifier, path and signing
// kind.
AppIdentity identity(std::optional<std::string> bundleID, std::optional<std::string> path, Kind kind) {
    return AppIdentity{std::move(bundleID), std::move(path), "App", signedAs(kind), Presence::present};
}

class AppleComponentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The relative link in /usr/bin is resolved against its own folder, so "../local" leads
        // into /usr/local and reaches the same Cellar ruby as the absolute link.
        velmora::sim::MacBuilder mac(folder_.path() / "mac", withoutToolLinks());
        mac.addFile("/private/etc/hosts", "127.0.0.1 localhost\n");
        mac.addFile("/Applications/Xcode.app/Contents/Developer/usr/bin/git", "#!/bin/sh\n", true);
        mac.addSymlink("/usr/local/bin/git", "/Applications/Xcode.app/Contents/Developer/usr/bin/git");
        mac.addFile("/usr/local/Cellar/ruby/3.3/bin/ruby", "#!/bin/sh\n", true);
        mac.addSymlink("/usr/bin/brewruby", "/usr/local/Cellar/ruby/3.3/bin/ruby");
        mac.addSymlink("/usr/bin/relative", "../local/Cellar/ruby/3.3/bin/ruby");
        mac.flush();
        apple_.emplace(std::make_shared<const velmora::platform::SystemRoot>(folder_.path() / "mac"));
    }

    // Dereferences the optional filled in SetUp, so it may be called only after SetUp has run.
    const AppleComponent& apple() const { return *apple_; }

    TemporaryFolder folder_;
    std::optional<AppleComponent> apple_;
};

TEST_F(AppleComponentTest, CanonicalAndNormalisedPaths) {
    struct Case {
        std::string path;
        std::optional<std::string> canonical;
    };
    // The /etc/hosts case shows the simulated root links /etc to /private/etc. Leading ".." at the
    // root stay at the root and doubled slashes collapse. Relative, empty and NUL-containing paths
    // give no result. The NUL string is 28 bytes, the 8 of "/usr/bin" plus the NUL plus the 19
    // after it, so the tail survives into the call.
    const std::vector<Case> cases{
        {"/etc/hosts", "/private/etc/hosts"},
        {"/usr/local/bin/git", "/Applications/Xcode.app/Contents/Developer/usr/bin/git"},
        {"/usr/bin/relative", "/usr/local/Cellar/ruby/3.3/bin/ruby"},
        // Missing items: only the dot segments go, links are not followed.
        {"/Applications/Nowhere.app/../Gone.app/./Contents/", "/Applications/Gone.app/Contents"},
        {"/../../System//Library", "/System/Library"},
        {"/", "/"},
        {"relative/path", std::nullopt},
        {"", std::nullopt},
        {std::string("/usr/bin\0/../../Applications", 28), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(apple().canonicalPath(c.path), c.canonical) << c.path;
    }
    // Normalising lowercases every letter and ends with a slash, so the prefix rules match whole
    // segments regardless of case.
    EXPECT_EQ(apple().normalizedPath("/SYSTEM/Library/Foo"), "/system/library/foo/");
}

TEST_F(AppleComponentTest, PathRules) {
    struct Case {
        const char* path;
        bool system;
        bool xcode;
    };
    // A prefix must end at a segment boundary, so /usr matches but /usrlocal does not.
    // /System/Volumes/Data is not system, while the Preboot cryptex path is. The Xcode rule takes
    // "Xcode.app" or "Xcode" followed by "-", "_" or a space directly under /Applications, but not
    // XcodeHelper.app, a bare "Xcode" or a nested folder.
    const std::vector<Case> cases{
        {"/System/Applications/Safari.app", true, false},
        {"/System/Volumes/Data/Applications/Foo.app", false, false},
        {"/System/Volumes/Preboot/Cryptexes/App/System/Applications/Safari.app", true, false},
        {"/usr/bin/ruby", true, false},
        {"/usr/libexec/foo", true, false},
        {"/usr/local/bin/foo", false, false},
        {"/usr", true, false},
        {"/usrlocal/bin", false, false},
        {"/Library/Apple/System/Library/Foo", true, false},
        {"/Library/Developer/CommandLineTools/usr/bin/git", true, false},
        {"/Library/LaunchDaemons/foo.plist", false, false},
        {"/SYSTEM/Library/Foo", true, false},
        {"/etc/hosts", false, false},
        {"/Applications/Xcode.app/Contents/Developer/usr/bin/xcodebuild", false, true},
        {"/Applications/Xcode-beta.app", false, true},
        {"/Applications/Xcode_15.4.app", false, true},
        {"/Applications/Xcode 16.app", false, true},
        {"/Applications/XcodeHelper.app", false, false},
        {"/Applications/Xcode", false, false},
        {"/Applications/Tools/Xcode.app", false, false},
    };
    for (const auto& c : cases) {
        const auto normalized = apple().normalizedPath(c.path);
        // Every case here is absolute, so normalisation must succeed.
        ASSERT_TRUE(normalized.has_value()) << c.path;
        EXPECT_EQ(AppleComponent::isSystemPath(*normalized), c.system) << c.path;
        EXPECT_EQ(AppleComponent::isXcodePath(*normalized), c.xcode) << c.path;
        // No case path is a link, so the string overload must agree with the two prefix rules
        // applied to the normalised form.
        EXPECT_EQ(apple().isAppleComponent(std::string_view(c.path)), c.system || c.xcode) << c.path;
    }

    // By their real paths: a link in /usr/local/bin into Xcode is Apple's, one in /usr/bin into the
    // Cellar is not; relative paths never are.
    EXPECT_TRUE(apple().isAppleComponent("/usr/local/bin/git"));
    EXPECT_FALSE(apple().isAppleComponent("/usr/bin/brewruby"));
    EXPECT_FALSE(apple().isAppleComponent("usr/bin/ruby"));
    EXPECT_FALSE(apple().isAppleComponent(""));
}

TEST_F(AppleComponentTest, Identities) {
    struct Case {
        const char* name;
        AppIdentity identity;
        bool component;
        bool software;
    };
    // An identifier beginning with "com.apple" marks a component under any signature, but the
    // match is case-sensitive. A known third-party signature such as Developer ID outweighs a
    // /System path, while unknown signing lets the path decide. isAppleSoftware is narrower: an
    // Xcode path with unknown signing is a component but not software, and App Store signing
    // counts only with a system identifier.
    const std::vector<Case> cases{
        {"Apple identifier, any signature",
         identity("com.apple.Safari", "/Applications/Safari.app", Kind::developerID), true, false},
        {"identifier in capitals",
         identity("COM.APPLE.Safari", "/Applications/Safari.app", Kind::developerID), false, false},
        {"Developer ID under /System", identity("de.x", "/System/Applications/X.app", Kind::developerID),
         false, false},
        {"unknown signing under /System",
         identity(std::nullopt, "/System/Library/CoreServices/Finder.app", Kind::unknown), true, true},
        {"unknown signing, no path", identity("de.x", std::nullopt, Kind::unknown), false, false},
        {"unknown signing in Xcode", identity("de.x", "/Applications/Xcode.app", Kind::unknown), true, false},
        {"Apple-signed anywhere", identity("de.x", "/Users/anna/X.app", Kind::apple), true, true},
        {"App Store with Apple identifier",
         identity("com.apple.Pages", "/Applications/Pages.app", Kind::appStore), true, true},
        {"App Store without", identity("de.x", "/Applications/X.app", Kind::appStore), false, false},
        {"App Store without identifier", identity(std::nullopt, "/Applications/X.app", Kind::appStore), false,
         false},
        {"ad hoc in /usr/bin", identity(std::nullopt, "/usr/bin/x", Kind::adHoc), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(apple().isAppleComponent(c.identity), c.component) << c.name;
        EXPECT_EQ(apple().isAppleSoftware(c.identity), c.software) << c.name;
    }
    // The signing rule alone: a known signature wins, else the path decides, no path is no component.
    EXPECT_TRUE(apple().isAppleComponent(std::nullopt, std::optional<std::string>("/usr/sbin/cupsd")));
    EXPECT_FALSE(
        apple().isAppleComponent(signedAs(Kind::developerID), std::optional<std::string>("/usr/sbin/cupsd")));
    EXPECT_TRUE(apple().isAppleComponent(signedAs(Kind::apple), std::nullopt));
    EXPECT_FALSE(apple().isAppleComponent(signedAs(Kind::unknown), std::nullopt));
}

TEST_F(AppleComponentTest, AutostartItems) {
    // Every item is a system launch daemon; programSigning stays unset when no kind is given, so
    // cases can leave the program's signature unknown.
    const auto item = [](std::string label, std::optional<std::string> plistPath,
                         std::optional<std::string> program, std::optional<Kind> programKind,
                         bool launchesInterpreter = false, std::optional<AppIdentity> owner = std::nullopt) {
        AutostartItem i;
        i.kind = AutostartKind::launchDaemon;
        i.domain = AutostartDomain::system;
        i.label = std::move(label);
        i.plistPath = std::move(plistPath);
        i.program = std::move(program);
        if (programKind) {
            i.programSigning = signedAs(*programKind);
        }
        i.launchesInterpreter = launchesInterpreter;
        i.owner = std::move(owner);
        return i;
    };
    const std::string daemons = "/Library/LaunchDaemons/x.plist";
    const std::string systemDaemons = "/System/Library/LaunchDaemons/x.plist";
    struct Case {
        const char* name;
        AutostartItem item;
        bool component;
        bool evidence;
        bool appleProgram;
    };
    // With a plist outside /System, a system label makes a component only when the program is
    // Apple-signed; a Developer ID or ad hoc program, or an interpreter launch, counts as
    // third-party evidence instead. A /System plist claims a system-labelled item even with an
    // interpreter, and an item whose owner lies under /System with unknown signing. Without a
    // plist, a system label or an owner's system identifier is enough. isAppleProgram follows the
    // program's signing, or its path when unsigned, and is false for both interpreter launches.
    const std::vector<Case> cases{
        {"Apple label, Developer ID program", item("com.apple.updater", daemons, "/opt/u", Kind::developerID),
         false, true, false},
        {"Apple label, Apple program", item("com.apple.updater", daemons, "/opt/u", Kind::apple), true, false,
         true},
        {"Apple label, script for bash", item("com.apple.x", daemons, "/bin/bash", Kind::apple, true), false,
         true, false},
        {"same, plist in the system", item("com.apple.x", systemDaemons, "/bin/bash", Kind::apple, true),
         true, false, false},
        {"system plist, other label, no owner", item("de.x", systemDaemons, "/usr/libexec/x", std::nullopt),
         false, false, true},
        {"system plist, other label, Apple owner",
         item("de.x", systemDaemons, "/opt/x", Kind::developerID, false,
              identity("de.x", "/System/Applications/X.app", Kind::unknown)),
         true, false, false},
        {"owner with only an Apple identifier does not claim with a plist",
         item("de.x", daemons, std::nullopt, std::nullopt, false,
              identity("com.apple.x", "/Applications/X.app", Kind::developerID)),
         false, false, false},
        {"no plist, Apple label", item("com.apple.bg", std::nullopt, std::nullopt, std::nullopt), true, false,
         false},
        {"no plist, owner with Apple identifier",
         item("de.bg", std::nullopt, std::nullopt, Kind::developerID, false,
              identity("com.apple.x", "/Applications/X.app", Kind::developerID)),
         true, false, false},
        {"no plist, other owner",
         item("de.bg", std::nullopt, std::nullopt, std::nullopt, false,
              identity("de.x", "/Applications/X.app", Kind::developerID)),
         false, false, false},
        {"relative plist path is no system location",
         item("com.apple.x", "System/Library/LaunchDaemons/x.plist", "/opt/x", Kind::adHoc), false, true,
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(apple().isAppleComponent(c.item), c.component) << c.name;
        EXPECT_EQ(apple().hasThirdPartyEvidence(c.item), c.evidence) << c.name;
        EXPECT_EQ(apple().isAppleProgram(c.item), c.appleProgram) << c.name;
    }
}

TEST_F(AppleComponentTest, Grants) {
    // The service is fixed; only the client ID and the client identity vary between checks.
    const auto grant = [](std::string clientID, AppIdentity client) {
        PermissionGrant g;
        g.service = "kTCCServiceSystemPolicyAllFiles";
        g.clientID = std::move(clientID);
        g.client = std::move(client);
        return g;
    };
    // Without identifier or path and with unknown signing, this identity decides nothing, so only
    // the client ID can make such a grant a component.
    const AppIdentity nobody = identity(std::nullopt, std::nullopt, Kind::unknown);
    // A client ID that is a system path or a system identifier is enough, as /usr/local/bin is
    // not; otherwise the client's signing decides, Apple yes and Developer ID no.
    EXPECT_TRUE(apple().isAppleComponent(grant("/usr/libexec/sshd-keygen-wrapper", nobody)));
    EXPECT_TRUE(apple().isAppleComponent(grant("com.apple.Terminal", nobody)));
    EXPECT_TRUE(apple().isAppleComponent(grant("de.x", identity("de.x", "/Users/anna/X.app", Kind::apple))));
    EXPECT_FALSE(
        apple().isAppleComponent(grant("de.x", identity("de.x", "/Applications/X.app", Kind::developerID))));
    EXPECT_FALSE(apple().isAppleComponent(grant("/usr/local/bin/tool", nobody)));
}

}  // namespace
}  // namespace ostrakit
