/*
 * Tests RemovalGuard, which decides whether a path may be removed, against a simulated Mac built
 * in a temporary folder. The fixture lays out a home under /Users/anna with caches, preferences,
 * links and application bundles, and builds the guard over that root. One table-driven test sends
 * each path through inspect and checks either the refusal reason or, for an allowed path, that the
 * returned identity matches the item on disk. Further tests check that a candidate found earlier
 * is refused once its item is replaced or deleted, that an Apple entry is unlocked only by the
 * removable Apple app it belongs to, and that a mount point is refused.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "Ostrakit/Foundation/TempMac.hpp"
#include "Ostrakit/Leftovers/RemovalGuard.hpp"

namespace ostrakit {
namespace {

namespace fs = std::filesystem;
using testing::TempMac;
using G = RemovalGuard;

// Every test starts from the same tree, built once per test in its own TempMac, so cases that
// change the disk cannot affect one another.
class RemovalGuardTests : public ::testing::Test {
  protected:
    RemovalGuardTests() {
        auto& b = mac.build();
        // The additions are made while a Batch on the builder is alive and are ended by flush()
        // below, before any test body runs.
        velmora::sim::MacBuilder::Batch batch(b);
        b.addDirectory("~/Library/Caches/com.foo.app");
        b.addFile("~/Library/Caches/com.foo.app/inner.txt", "x");
        b.addFile("~/Library/Caches/.DS_Store", "");
        b.addDirectory("~/Library/Caches/com.apple.Safari");
        b.addDirectory("~/Library/Caches/developer.apple.wwdc");
        b.addDirectory("~/Library/Group Containers/group.com.apple.notes");
        b.addFile("~/Library/Preferences/com.foo.app.plist", "x");
        b.addDirectory("~/Library/Mail/V10");
        b.addDirectory("~/Documents/Elsewhere/sub");
        // Leads out of Caches into ~/Documents/Elsewhere, outside every location; used both as an
        // item that is itself a link and as a link partway along a longer path.
        b.addSymlink("~/Library/Caches/link", "../../Documents/Elsewhere");
        // Leads back into Caches, so a path through it lands inside a location and is still
        // refused because a link lies on the way.
        b.addSymlink("~/Library/CachesLink", "Caches");
        // A second name for anna's home, so a protected folder can be reached without its
        // protected name appearing in the path.
        b.addSymlink("/Users/Zweitname", "anna");
        b.addFile("/Applications/readme.txt", "x");
        // Bundles at increasing depths for the depth limit: a/b/c/Foo.app sits four levels into
        // /Applications and is allowed, a/b/c/d/Foo.app at five is not. The nested bundle, the
        // hidden folder and ~/Documents cover bundles in the wrong place.
        for (const char* bundle : {"/Applications/Foo.app", "/Applications/Vendor/Foo.app",
                                   "/Applications/a/b/c/Foo.app", "/Applications/a/b/c/d/Foo.app",
                                   "/Applications/Outer.app/Contents/Inner.app", "/Applications/.hidden/Foo.app",
                                   "~/Applications/Bar.app", "~/Documents/Foo.app"}) {
            b.addDirectory(bundle);
        }
        b.flush();
    }

    TempMac mac;
    // Members are initialised before the constructor body runs, so the guard exists before any
    // file is added; its verdicts therefore rest on the disk at each call, not at construction.
    RemovalGuard guard{LibraryLayout(mac.sharedRoot(), "/Users/anna")};
};

// Each row names the check expected to decide it, so a regression shows which kind of path slipped
// through.
TEST_F(RemovalGuardTests, RefusesEverythingButLocationEntriesAndApplicationBundles) {
    const std::string h = "/Users/anna";
    struct Case {
        std::string path;
        // Identifier of the Apple app being removed, in the lower case appleIdentifier returns;
        // empty when no Apple app is involved.
        std::optional<std::string> apple;
        std::optional<std::string_view> reason;  // none: allowed
    };
    // An empty reason marks a row as allowed.
    const std::optional<std::string_view> allowed;
    // A path that matches several rules must get the reason of the earliest group; for example
    // Zweitname/Library/Mail/V10 gives protectedPlace, not symbolicLinkInPath.
    const std::vector<Case> cases = {
        // 1. Paths that could mean something else.
        {"/", {}, G::invalidPath},
        {"Users/anna/Library/Caches/com.foo.app", {}, G::invalidPath},
        {h + "/Library/Caches/com.foo.app/", {}, G::invalidPath},
        {h + "/Library//Caches/com.foo.app", {}, G::invalidPath},
        {h + "/Library/Caches/../Caches/com.foo.app", {}, G::invalidPath},
        {h + "/Library/Caches/com.foo.app" + std::string(1, '\0') + "x", {}, G::invalidPath},
        // 2. Protected by name, before anything is looked at, in any letter case.
        {"/private/var/folders/x", {}, G::protectedPlace},
        {"/tmp/x", {}, G::protectedPlace},
        {"/var/x", {}, G::protectedPlace},
        {"/System", {}, G::protectedPlace},
        {h + "/Library/Mail/V10", {}, G::protectedPlace},
        {"/users/ANNA/library/mail/anything", {}, G::protectedPlace},
        {h + "/Library/Preferences/loginwindow.plist", {}, G::protectedPlace},
        // 3. The item itself.
        {h + "/Library/Caches/missing", {}, G::missing},
        {h + "/Library/Caches/link", {}, G::symbolicLink},
        // 5. A protected folder reached under another name.
        {"/Users/Zweitname/Library/Mail/V10", {}, G::protectedPlace},
        // 6. A link on the way, even one that leads back into a location.
        {h + "/Library/Caches/link/sub", {}, G::symbolicLinkInPath},
        {h + "/Library/CachesLink/com.foo.app", {}, G::symbolicLinkInPath},
        // 7.
        {h + "/Library/Caches/.DS_Store", {}, G::hiddenEntry},
        // 9. The locations, the application folders and everything above them.
        {h + "/Library/Caches", {}, G::outsideAllowedPlaces},
        {h + "/Library", {}, G::outsideAllowedPlaces},
        {h, {}, G::outsideAllowedPlaces},
        {"/Users", {}, G::outsideAllowedPlaces},
        {"/Applications", {}, G::outsideAllowedPlaces},
        {h + "/Applications", {}, G::outsideAllowedPlaces},
        // 10. Entries directly in a location; Apple's only for the Apple app being removed.
        {h + "/Library/Caches/com.foo.app", {}, allowed},
        {h + "/Library/Preferences/com.foo.app.plist", {}, allowed},
        {h + "/Library/Caches/com.apple.Safari", {}, G::appleEntry},
        {h + "/Library/Caches/com.apple.Safari", "com.apple.safari", allowed},
        {h + "/Library/Caches/com.apple.Safari", "com.apple.notes", G::appleEntry},
        {h + "/Library/Group Containers/group.com.apple.notes", "com.apple.notes", allowed},
        {h + "/Library/Caches/developer.apple.wwdc", "com.apple.safari", G::appleEntry},
        // 11. Not a directory, not in a location.
        {h + "/Library/Caches/com.foo.app/inner.txt", {}, G::outsideAllowedPlaces},
        {"/Applications/readme.txt", {}, G::outsideAllowedPlaces},
        // 12. Application bundles up to four levels into an application folder.
        {"/Applications/Foo.app", {}, allowed},
        {"/Applications/Vendor/Foo.app", {}, allowed},
        {"/Applications/a/b/c/Foo.app", {}, allowed},
        {h + "/Applications/Bar.app", {}, allowed},
        {"/Applications/a/b/c/d/Foo.app", {}, G::outsideAllowedPlaces},
        {"/Applications/Outer.app/Contents/Inner.app", {}, G::outsideAllowedPlaces},
        {"/Applications/.hidden/Foo.app", {}, G::outsideAllowedPlaces},
        {"/Applications/Vendor", {}, G::outsideAllowedPlaces},
        {h + "/Documents/Foo.app", {}, G::outsideAllowedPlaces},
    };
    // For a refusal the reason must be present and equal; for an allowed path the identity must
    // equal FileIdentity::atPath of the same path on the host root, so an allowance also pins down
    // which item was inspected.
    for (const Case& c : cases) {
        const auto inspection = guard.inspect(c.path, c.apple);
        if (c.reason) {
            ASSERT_NE(inspection.reason(), nullptr) << c.path;
            EXPECT_EQ(*inspection.reason(), *c.reason) << c.path;
        } else {
            ASSERT_TRUE(inspection.isAllowed()) << c.path << ": " << *inspection.reason();
            EXPECT_EQ(*inspection.identity(), *FileIdentity::atPath(mac.root(), c.path)) << c.path;
        }
    }
}

// A candidate carries the identity seen when it was found; blockingReason must refuse it once
// anything else stands under that path.
TEST_F(RemovalGuardTests, ACandidateMustStillBeTheItemThatWasFound) {
    const std::string caches = "/Users/anna/Library/Caches/";
    mac.build().addDirectory(caches + "same");
    mac.build().addDirectory(caches + "recreated");
    mac.build().addDirectory(caches + "becomes-file");
    mac.build().addDirectory(caches + "deleted");
    // Takes the identity from inspect at discovery time and dereferences it, so every name used
    // here must be allowed at this point.
    const auto found = [&](const std::string& name) {
        LeftoverCandidate candidate;
        candidate.path = caches + name;
        candidate.kind = LeftoverKind::caches;
        candidate.identity = *guard.inspect(candidate.path, std::nullopt).identity();
        return candidate;
    };
    const auto same = found("same");
    const auto recreated = found("recreated");
    const auto becomesFile = found("becomes-file");
    const auto deleted = found("deleted");
    // Same path as "same" but without an identity; the table expects replaced, so a candidate with
    // no identity never counts as the item found.
    auto anonymous = found("same");
    anonymous.identity.reset();

    // A new folder under the old name gets another inode: create it before the old one goes, so the
    // file system cannot hand the freed inode straight back.
    fs::rename(mac.host(caches + "recreated"), mac.host(caches + "old"));
    mac.build().addDirectory(caches + "recreated");
    fs::remove(mac.host(caches + "old"));
    // A file under the old folder's name is refused as replaced, not as missing.
    fs::remove(mac.host(caches + "becomes-file"));
    mac.build().addFile(caches + "becomes-file", "x");
    // Nothing under the name any more, so missing rather than replaced.
    fs::remove(mac.host(caches + "deleted"));

    // An empty expectation means nothing blocks the removal.
    const std::vector<std::pair<LeftoverCandidate, std::optional<std::string>>> cases = {
        {same, std::nullopt},
        {recreated, std::string(G::replaced)},
        {becomesFile, std::string(G::replaced)},
        {anonymous, std::string(G::replaced)},
        {deleted, std::string(G::missing)},
    };
    for (const auto& [candidate, expected] : cases) {
        EXPECT_EQ(guard.blockingReason(candidate, std::nullopt), expected) << candidate.path;
    }
}

// Safari stands for an Apple app outside the system folder, Notes for one inside it, and storeCopy
// for an App Store copy of Safari from a direct origin.
TEST_F(RemovalGuardTests, AnAppleAppUnlocksOnlyItsOwnEntriesAndOnlyWhenItIsRemovable) {
    mac.build().addDirectory("/System/Applications/Notes.app");
    // The Info.plist gives the bundle identifier com.apple.Notes, so the guard can tie the Notes
    // bundle under /System/Applications to that identifier.
    mac.build().addFile("/System/Applications/Notes.app/Contents/Info.plist",
                        velmora::support::PlistValue(velmora::support::PlistValue::Dictionary{
                                                         {"CFBundleIdentifier", std::string("com.apple.Notes")}})
                            .serialize(velmora::sim::PlistFormat::xml));
    mac.build().addDirectory("/Users/anna/Library/Caches/com.apple.Notes");
    InstalledApp safari;
    safari.path = "/Applications/Safari.app";
    safari.bundleID = "com.apple.Safari";
    safari.signing.kind = SigningInfo::Kind::apple;
    InstalledApp notes = safari;
    notes.path = "/System/Applications/Notes.app";
    notes.bundleID = "com.apple.Notes";
    InstalledApp storeCopy = safari;
    storeCopy.signing.kind = SigningInfo::Kind::appStore;
    storeCopy.origin = AppOrigin::Direct{};

    // The identifier comes back lower-cased: com.apple.Safari gives com.apple.safari, which is the
    // form the inspect table passes in.
    EXPECT_EQ(guard.appleIdentifier(safari), "com.apple.safari");
    EXPECT_EQ(guard.appleIdentifier(notes), std::nullopt);  // one of the system's own
    // Not Apple-signed, so it unlocks nothing even though its bundle identifier is Apple's.
    EXPECT_EQ(guard.appleIdentifier(storeCopy), std::nullopt);
    EXPECT_EQ(guard.blockingReason("/Users/anna/Library/Caches/com.apple.Safari", safari), std::nullopt);
    // With no app given, the same entry that Safari unlocks is refused.
    EXPECT_EQ(guard.blockingReason("/Users/anna/Library/Caches/com.apple.Safari"), std::string(G::appleEntry));
    // Notes yields no Apple identifier, so its own cache entry stays refused.
    EXPECT_EQ(guard.blockingReason("/Users/anna/Library/Caches/com.apple.Notes", notes), std::string(G::appleEntry));
}

// A volume mounted on a folder inside a location. Needs a mount namespace of its own (root, or user
// namespaces); the check runs in a child process so the mount never reaches the rest of the system.
TEST_F(RemovalGuardTests, AMountPointIsRefused) {
    mac.build().addDirectory("~/Library/Caches/mounted");
    const std::string target = mac.host("/Users/anna/Library/Caches/mounted").string();
    // The mount is made in a forked child so it vanishes with the child's namespace.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A new mount namespace, with every inherited mount made private recursively so the tmpfs
        // cannot propagate back; if any step fails the child exits 77, which the parent treats as
        // a skip.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", target.c_str(), "tmpfs", 0, "size=1m") != 0) {
            ::_exit(77);
        }
        // Exits 0 only when the refusal is mountPoint; _exit leaves the child without running the
        // exit handlers and destructors it inherited from the test process.
        const auto reason = guard.blockingReason("/Users/anna/Library/Caches/mounted");
        ::_exit(reason == std::string(G::mountPoint) ? 0 : 1);
    }
    int status = 0;
    // A child that did not exit normally fails the test here rather than being read as skipped.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "Kein eigener Mount-Namensraum möglich";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace ostrakit
