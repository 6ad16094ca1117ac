/*
 * Tests fingerprints made from an item's own lstat status: modification time, inode, status-change
 * time and size. Bundle fingerprints take the status of the code-resources file, else the
 * Info.plist, else the path itself, combined with the inode of the path named. The tests also
 * compare lenient matching with exact equality, check file identities and their kinds, and
 * exercise a cache that trusts values only under their fingerprint. They end with a task cache
 * that shares one run per key and expires finished values by date.
 */
#include "Ostrakit/Foundation/FileFingerprint.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "Ostrakit/Foundation/ExpiringTaskCache.hpp"
#include "Ostrakit/Foundation/FileIdentity.hpp"
#include "Ostrakit/Foundation/FingerprintCache.hpp"
#include "tests/Ostrakit/Foundation/TempMac.hpp"

namespace ostrakit {
namespace {

namespace fs = std::filesystem;
using velmora::sim::MacBuilder;
using velmora::support::Date;

// lstat, not stat, so a link reports its own status. A failure is recorded but a zeroed status is
// still returned.
struct stat lstatOf(const fs::path& host) {
    struct stat status {};
    EXPECT_EQ(::lstat(host.c_str(), &status), 0) << host;
    return status;
}

class FileFingerprintTests : public ::testing::Test {
  protected:
    testing::TempMac mac;

    // When asked, adds a code-resources file, which bundle fingerprints prefer over Info.plist.
    std::string addApp(const std::string& path, bool signatureResources) {
        MacBuilder::AppBundle app;
        app.path = path;
        app.bundleIdentifier = "de.beispiel.app";
        app.name = "Beispiel";
        if (signatureResources) {
            app.files["Contents/_CodeSignature/CodeResources"] = "<plist>Hashes der Dateien</plist>";
        }
        return mac.build().addApp(app);
    }

    // What a fingerprint of `macPath`'s own status would hold, with the inode of `inodeOf`.
    FileFingerprint expected(const std::string& macPath, const std::string& inodeOf) {
        const struct stat status = lstatOf(mac.host(macPath));
        // Takes the fingerprint of the file whose status should be used, then swaps in the inode
        // of the path named. That is the combination ofBundle is expected to produce.
        const auto own = FileFingerprint::ofItem(mac.root(), macPath);
        EXPECT_TRUE(own.has_value());
        EXPECT_EQ(own->size, status.st_size);
        FileFingerprint result = *own;
        result.fileNumber = lstatOf(mac.host(inodeOf)).st_ino;
        return result;
    }
};

TEST_F(FileFingerprintTests, TakesTheItemsOwnStatus) {
    mac.build().addFile("/Users/anna/notiz.txt", "zwölf Bytes!");
    const auto host = mac.host("/Users/anna/notiz.txt");
    // 250,000,000 ns is 0.25 s, so the modification date must keep the fraction: 1,700,000,000.25.
    const std::array<timespec, 2> times{{{1'700'000'000, 250'000'000}, {1'700'000'000, 250'000'000}}};
    ASSERT_EQ(::utimensat(AT_FDCWD, host.c_str(), times.data(), 0), 0);
    const struct stat status = lstatOf(host);

    const auto fingerprint = FileFingerprint::ofItem(mac.root(), "/Users/anna/notiz.txt");
    ASSERT_TRUE(fingerprint.has_value());
    EXPECT_EQ(fingerprint->modified, Date::fromUnixTime(1'700'000'000.25));
    EXPECT_EQ(fingerprint->fileNumber, status.st_ino);
    EXPECT_EQ(fingerprint->statusChanged,
              Date::fromUnixTime(static_cast<double>(status.st_ctim.tv_sec) + status.st_ctim.tv_nsec / 1e9));
    // "zwölf Bytes!" has twelve characters but takes 13 bytes, since ö takes two bytes in UTF-8.
    EXPECT_EQ(fingerprint->size, 13);

    EXPECT_EQ(FileFingerprint::ofItem(mac.root(), "/Users/anna/fehlt.txt"), std::nullopt);
    EXPECT_EQ(FileFingerprint::ofBundle(mac.root(), "/Applications/Fehlt.app"), std::nullopt);
    EXPECT_EQ(FileIdentity::atPath(mac.root(), "/Users/anna/fehlt.txt"), std::nullopt);
    // A relative path yields no fingerprint.
    EXPECT_EQ(FileFingerprint::ofItem(mac.root(), "relativ/pfad"), std::nullopt);
}

TEST_F(FileFingerprintTests, BundlesFollowTheirSignatureResourcesThenInfoPlist) {
    const auto signedApp = addApp("/Applications/Signiert.app", true);
    const auto unsignedApp = addApp("/Applications/Unsigniert.app", false);
    // ".App" with a capital A is not taken as a bundle, so its code-resources file is ignored.
    const auto capital = addApp("/Applications/Gross.App", true);
    mac.build().addDirectory("/Applications/Leer.app");
    // Contents exists but holds no Info.plist, so the folder's own status is used.
    mac.build().addDirectory("/Applications/OhnePlist.app/Contents/MacOS");
    const auto linkedPlist = addApp("/Applications/PlistVerweis.app", false);
    fs::remove(mac.host(linkedPlist + "/Contents/Info.plist"));
    // Info.plist is replaced by a link to another bundle's plist, and the link's own status is
    // used.
    mac.build().addSymlink(linkedPlist + "/Contents/Info.plist", unsignedApp + "/Contents/Info.plist");
    const auto emptySeal = addApp("/Applications/LeereSignatur.app", false);
    // An empty _CodeSignature folder without a code-resources file falls back to Info.plist.
    mac.build().addDirectory(emptySeal + "/Contents/_CodeSignature");
    mac.build().addFile("/Applications/DateiInhalt.app/Contents", "kein Ordner");
    mac.build().addFile("/Applications/Datei.txt", "x");

    struct Case {
        std::string path;
        std::string statusOf;
    };
    const std::vector<Case> cases{
        {signedApp, signedApp + "/Contents/_CodeSignature/CodeResources"},
        {unsignedApp, unsignedApp + "/Contents/Info.plist"},
        // Case matters: ".App" is no bundle extension, so the folder stands for itself.
        {capital, capital},
        {"/Applications/Leer.app", "/Applications/Leer.app"},
        {"/Applications/OhnePlist.app", "/Applications/OhnePlist.app"},
        // A linked Info.plist is the link itself, as lstat sees it.
        {linkedPlist, linkedPlist + "/Contents/Info.plist"},
        {emptySeal, emptySeal + "/Contents/Info.plist"},
        {"/Applications/DateiInhalt.app", "/Applications/DateiInhalt.app"},
        {"/Applications/Datei.txt", "/Applications/Datei.txt"},
    };
    for (const auto& c : cases) {
        // The expected value takes its status from `statusOf` and its inode from the bundle path
        // itself.
        EXPECT_EQ(FileFingerprint::ofBundle(mac.root(), c.path), expected(c.statusOf, c.path)) << c.path;
    }
}

// A link to a bundle, or inside it, is resolved inside the root: the fingerprint takes the seal it
// leads to and the number of the item named (the link itself, as lstat sees it).
TEST_F(FileFingerprintTests, BundlesReachedThroughLinksStayInsideTheRoot) {
    const auto signedApp = addApp("/Applications/Signiert.app", true);
    mac.build().addSymlink("/Applications/Verweis.app", "/Applications/Signiert.app");
    const auto inner = addApp("/Applications/Innen.app", false);
    mac.build().addSymlink(inner + "/Contents/_CodeSignature",
                           "/Applications/Signiert.app/Contents/_CodeSignature");

    const auto itself = [&](const std::string& macPath) {
        struct stat status {};
        // The status of the host path for the parent, resolved inside the root, with the last
        // component unresolved, so a link reports its own inode.
        EXPECT_EQ(::lstat(mac.root().resolveParent(macPath)->c_str(), &status), 0) << macPath;
        return static_cast<std::uint64_t>(status.st_ino);
    };
    struct Case {
        std::string path;
        std::string sealOf;
    };
    // An unsigned bundle whose Contents folder is a link to another one's.
    const auto unsignedApp = addApp("/Applications/Unsigniert.app", false);
    mac.build().addDirectory("/Applications/Hülle.app");
    mac.build().addSymlink("/Applications/Hülle.app/Contents", unsignedApp + "/Contents");
    for (const Case& c : {Case{"/Applications/Verweis.app", signedApp}, Case{inner, signedApp},
                          Case{"/Applications//Signiert.app", signedApp},
                          Case{"/Applications/Hülle.app", unsignedApp}}) {
        SCOPED_TRACE(c.path);
        // Same order as ofBundle: the code-resources file first, then Info.plist.
        auto expectedPrint = FileFingerprint::ofItem(mac.root(), c.sealOf + "/Contents/_CodeSignature/CodeResources");
        if (!expectedPrint) {
            expectedPrint = FileFingerprint::ofItem(mac.root(), c.sealOf + "/Contents/Info.plist");
        }
        ASSERT_TRUE(expectedPrint);
        expectedPrint->fileNumber = itself(c.path);
        EXPECT_EQ(FileFingerprint::ofBundle(mac.root(), c.path), expectedPrint);
        // A link or a doubled slash on the way is never reported as a link-free path.
        bool linkFree = true;
        // The overload reports through `linkFree` whether the path was free of links and doubled
        // slashes.
        EXPECT_EQ(FileFingerprint::ofBundle(mac.root(), c.path, linkFree), expectedPrint);
        EXPECT_FALSE(linkFree);
    }
    // The bundle at its own plain path is proved link-free, with the same fingerprint.
    bool linkFree = false;
    EXPECT_EQ(FileFingerprint::ofBundle(mac.root(), signedApp, linkFree), FileFingerprint::ofBundle(mac.root(), signedApp));
    EXPECT_TRUE(linkFree);
}

TEST_F(FileFingerprintTests, ABundleChangesWithItsResourcesAndWhenReplacedInPlace) {
    const auto app = addApp("/Applications/Beispiel.app", true);
    const auto before = FileFingerprint::ofBundle(mac.root(), app);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(FileFingerprint::ofBundle(mac.root(), app), before);

    // A copy of the same bundle put in its place: same content, same sizes, but a new folder.
    const fs::path host = mac.host(app);
    const fs::path copy = host.parent_path() / "Kopie.app";
    fs::copy(host, copy, fs::copy_options::recursive);
    fs::remove_all(host);
    // Copying, deleting and renaming gives the bundle folder a new inode while the sizes and
    // content stay the same.
    fs::rename(copy, host);
    const auto replaced = FileFingerprint::ofBundle(mac.root(), app);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_NE(replaced->fileNumber, before->fileNumber);
    EXPECT_NE(replaced, before);
    // The inode alone makes the fingerprints neither equal nor matching.
    EXPECT_FALSE(replaced->matches(*before));

    // Re-signing rewrites the resources file.
    std::ofstream(host / "Contents/_CodeSignature/CodeResources", std::ios::app) << "neue Hashes";
    const auto resigned = FileFingerprint::ofBundle(mac.root(), app);
    EXPECT_NE(resigned, replaced);
    EXPECT_EQ(resigned->fileNumber, replaced->fileNumber);
}

TEST_F(FileFingerprintTests, StoredFingerprintsMatchLenientlyButCompareExactly) {
    mac.build().addFile("/Library/x.plist", "inhalt");
    const auto fresh = *FileFingerprint::ofItem(mac.root(), "/Library/x.plist");
    // Leaves status-change time and size unset.
    const FileFingerprint stored{.modified = fresh.modified,
                                 .fileNumber = fresh.fileNumber,
                                 .statusChanged = std::nullopt,
                                 .size = std::nullopt};
    // matches skips unset fields in either direction, while == still tells them apart.
    EXPECT_TRUE(stored.matches(fresh));
    EXPECT_TRUE(fresh.matches(stored));
    EXPECT_NE(stored, fresh);
    FileFingerprint otherSize = fresh;
    otherSize.size = *fresh.size + 1;
    // A size that is set and differs by one breaks the match.
    EXPECT_FALSE(otherSize.matches(fresh));
}

TEST_F(FileFingerprintTests, LinksAreTheItemThemselves) {
    mac.build().addFile("/Library/ziel.txt", "ein langer Inhalt des Ziels");
    mac.build().addSymlink("/Library/verweis", "/Library/ziel.txt");
    mac.build().addDirectory("/Library/Ordner");
    ASSERT_EQ(::mkfifo(mac.host("/Library/rohr").c_str(), 0600), 0);

    const auto link = FileFingerprint::ofItem(mac.root(), "/Library/verweis");
    ASSERT_TRUE(link.has_value());
    // A link's size is the length of its target text: "/Library/ziel.txt" is 17 bytes.
    EXPECT_EQ(link->size, static_cast<std::int64_t>(std::string("/Library/ziel.txt").size()));
    EXPECT_NE(link->fileNumber, FileFingerprint::ofItem(mac.root(), "/Library/ziel.txt")->fileNumber);

    using Kind = FileIdentity::Kind;
    const std::pair<const char*, Kind> cases[] = {
        {"/Library/ziel.txt", Kind::regularFile},
        {"/Library/verweis", Kind::symbolicLink},
        {"/Library/Ordner", Kind::directory},
        {"/Library/rohr", Kind::other},
    };
    for (const auto& [path, kind] : cases) {
        const auto identity = FileIdentity::atPath(mac.root(), path);
        ASSERT_TRUE(identity.has_value()) << path;
        const struct stat status = lstatOf(mac.host(path));
        // Identity compares device, inode and kind from lstat. A FIFO counts as `other`.
        EXPECT_EQ(*identity, (FileIdentity{status.st_dev, status.st_ino, kind})) << path;
    }
}

TEST_F(FileFingerprintTests, CacheTrustsAValueOnlyUnderItsFingerprint) {
    mac.build().addFile("/Library/daten", "eins");
    const std::string path = "/Library/daten";
    FingerprintCache<int> cache;
    // On a plain file ofBundle falls back to the file's own status.
    const auto first = *FileFingerprint::ofBundle(mac.root(), path);
    EXPECT_EQ(cache.value(path, first), std::nullopt);
    cache.setValue(1, path, first);
    EXPECT_EQ(cache.value(path, first), std::optional<int>(1));
    // Keys are exact paths, so a differently capitalised path misses.
    EXPECT_EQ(cache.value("/Library/Daten", first), std::nullopt);

    std::ofstream(mac.host(path), std::ios::app) << " und zwei";
    const auto second = *FileFingerprint::ofBundle(mac.root(), path);
    ASSERT_NE(second, first);
    EXPECT_EQ(cache.value(path, second), std::nullopt);
    // A miss leaves the old entry alone until it is replaced.
    EXPECT_EQ(cache.value(path, first), std::optional<int>(1));
    cache.setValue(2, path, second);
    EXPECT_EQ(cache.value(path, second), std::optional<int>(2));
    // After the newer value is stored, the old fingerprint no longer hits.
    EXPECT_EQ(cache.value(path, first), std::nullopt);
    cache.removeValue(path);
    EXPECT_EQ(cache.value(path, second), std::nullopt);
    // Removing a path drops its entry entirely.
    EXPECT_TRUE(cache.entries.empty());
}

TEST(ExpiringTaskCacheTests, SharesARunningTaskAndKeepsItsValueForItsLifetime) {
    std::atomic<int> runs = 0;
    auto work = [&runs] { return ++runs * 10; };
    // Lifetime depends on the value: 10 lives 60 s and anything else 0 s.
    ExpiringTaskCache<std::string, int> cache([](int value) { return value == 10 ? 60.0 : 0.0; });
    const Date now{1000};

    const auto task = cache.task("k", now, work);
    // The same key gives the same task back, and another key gets its own.
    EXPECT_EQ(cache.task("k", now, work), task);
    EXPECT_NE(cache.task("anders", now, work), task);

    // Everyone waiting at once gets the one run's value.
    std::vector<std::future<int>> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.push_back(std::async(std::launch::async, [task] { return task.value(); }));
    }
    for (auto& waiter : waiters) {
        EXPECT_EQ(waiter.get(), 10);
    }
    // Four concurrent waiters share the single run, which gives 10.
    EXPECT_EQ(runs, 1);

    // Still running as far as the cache knows, until it is marked.
    EXPECT_EQ(cache.task("k", now.addingSeconds(1'000), work), task);
    // Marked at `now` with value 10, so it expires at now + 60 s.
    cache.markFinished(task, "k", task.value(), now);
    EXPECT_EQ(cache.task("k", now.addingSeconds(59.9), work), task);
    // Expiry is strict: at the expiry date a new task starts.
    const auto renewed = cache.task("k", now.addingSeconds(60), work);
    EXPECT_NE(renewed, task);
    // The second run gives 2 × 10 = 20, whose lifetime is 0 s.
    EXPECT_EQ(renewed.value(), 20);

    // A lifetime of 0 s: a request with the same date already starts anew.
    cache.markFinished(renewed, "k", renewed.value(), now.addingSeconds(60));
    EXPECT_NE(cache.task("k", now.addingSeconds(60), work), renewed);
}

TEST(ExpiringTaskCacheTests, MarkingAReplacedTaskLeavesTheNewerEntryAlone) {
    // All lifetimes are 0 s, so a finished task is replaced by any later request on the same date.
    ExpiringTaskCache<int, int> cache([](int) { return 0.0; });
    const Date now{0};
    const auto old = cache.task(1, now, [] { return 1; });
    cache.markFinished(old, 1, old.value(), now);
    const auto newer = cache.task(1, now, [] { return 2; });
    ASSERT_NE(newer, old);

    // The entry for key 1 now belongs to `newer`, so marking `old` changes nothing and `newer`
    // stays unexpired and shared.
    cache.markFinished(old, 1, 1, now);
    EXPECT_FALSE(cache.entries.at(1).expires.has_value());
    EXPECT_EQ(cache.task(1, now, [] { return 3; }), newer);

    // Marked once, the expiry stays as first set.
    cache.markFinished(newer, 1, newer.value(), now);
    cache.markFinished(newer, 1, newer.value(), now.addingSeconds(100));
    // The second mark, 100 s later, is ignored, and expiry stays at now + 0 s.
    EXPECT_EQ(cache.entries.at(1).expires, now);
}

}  // namespace
}  // namespace ostrakit
