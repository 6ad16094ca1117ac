#include "Shared/PlistBackupStore.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "Shared/PrivilegedOperationPolicy.hpp"
#include "Support/FileIO.hpp"
#include "TempMacRoot.hpp"

namespace velmora::shared {
namespace {

namespace fs = std::filesystem;
using Kind = BackupError::Kind;

const std::string backupRoot = "/Library/Application Support/Velmora/Backups";
const std::string daemon = "/Library/LaunchDaemons/com.example.d.plist";

mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

class PlistBackupStoreTests : public ::testing::Test {
  protected:
    PlistBackupStoreTests() {
        // 2024-03-05 06:07:08.009 UTC
        clock.set(support::Date::fromUnixTime(1709618828.0095));
        mac.writePlist(daemon, "com.example.d");
        mac.writePlist("/Library/LaunchAgents/com.example.a.plist", "com.example.a");
    }

    PlistBackupStore store(bool allowsAppleLabels = false) const {
        return PlistBackupStore(mac.root(), backupRoot, {"/Library/LaunchAgents", "/Library/LaunchDaemons"},
                                allowsAppleLabels, [this] { return clock.now(); });
    }

    template <class F>
    std::optional<BackupError> errorOf(F&& call) {
        try {
            call();
        } catch (const BackupError& error) {
            return error;
        }
        return std::nullopt;
    }

    // Backs `path` up n times, one second apart; the backup paths, oldest first.
    std::vector<std::string> backupTimes(const std::string& path, int n) {
        std::vector<std::string> made;
        for (int i = 0; i < n; ++i) {
            made.push_back(store().backup(path));
            clock.advance(std::chrono::seconds(1));
        }
        return made;
    }

    testing::TempMacRoot mac;
    support::ManualWallClock clock;
};

TEST_F(PlistBackupStoreTests, BackupLayoutModesAndOwner) {
    const std::string made = store().backup(daemon);
    EXPECT_EQ(made, backupRoot + "/20240305-060708-009/LaunchDaemons/com.example.d.plist");
    EXPECT_EQ(mac.read(made), mac.read(daemon));
    EXPECT_EQ(modeOf(mac.host(made)), 0644);
    EXPECT_EQ(modeOf(mac.host(backupRoot + "/20240305-060708-009/LaunchDaemons")), 0700);
    EXPECT_EQ(modeOf(mac.host(backupRoot + "/20240305-060708-009")), 0700);
    EXPECT_EQ(modeOf(mac.host(backupRoot)), 0700);
    EXPECT_EQ(modeOf(mac.host("/Library/Application Support/Velmora")), 0700);
    struct stat status {};
    ::lstat(mac.host(made).c_str(), &status);
    EXPECT_EQ(status.st_uid, ::geteuid());
    if (::geteuid() == 0) {
        EXPECT_EQ(status.st_gid, 0u);
    }
}

TEST_F(PlistBackupStoreTests, FolderNameIsUtcToTheMillisecondCutNotRounded) {
    EXPECT_EQ(PlistBackupStore::folderName(support::Date::fromUnixTime(1709618828.9999)),
              "20240305-060708-999");
    EXPECT_EQ(PlistBackupStore::folderName(support::Date{0}), "20010101-000000-000");
}

TEST_F(PlistBackupStoreTests, RefusedBackupsWriteNothing) {
    mac.writePlist("/tmp/com.example.t.plist", "com.example.t");
    mac.write("/Library/LaunchDaemons/notes.txt", "x");
    mac.writePlist("/Library/LaunchDaemons/bad name.plist", "x");
    mac.writePlist("/Library/LaunchDaemons/com.apple.thing.plist", "com.apple.thing");
    mac.writePlist("/Library/LaunchDaemons/sub/com.example.s.plist", "com.example.s");

    const std::vector<std::pair<std::string, Kind>> cases{
        {"/tmp/com.example.t.plist", Kind::notManaged},
        {"/Library/LaunchDaemons/sub/com.example.s.plist", Kind::notManaged},
        {"relative.plist", Kind::notManaged},
        {"/Library/LaunchDaemons/notes.txt", Kind::unrestorableName},
        {"/Library/LaunchDaemons/bad name.plist", Kind::unrestorableName},
        {"/Library/LaunchDaemons/com.apple.thing.plist", Kind::unrestorableName},
    };
    for (const auto& [path, kind] : cases) {
        EXPECT_EQ(errorOf([&] { store().backup(path); }), BackupError(kind, path)) << path;
    }
    EXPECT_FALSE(fs::exists(mac.host(backupRoot)));
    EXPECT_STREQ(BackupError(Kind::notManaged, "/tmp/x.plist").what(),
                 "Nicht gesicherter Speicherort: /tmp/x.plist");

    // The user's own store may keep Apple's agents.
    EXPECT_NO_THROW(store(true).backup("/Library/LaunchDaemons/com.apple.thing.plist"));
}

TEST_F(PlistBackupStoreTests, MissingSourceFailsWithTheFileError) {
    EXPECT_THROW(store().backup("/Library/LaunchDaemons/com.example.gone.plist"), support::FileAccessError);
}

TEST_F(PlistBackupStoreTests, KeepsFiveBackupsPerFile) {
    // Another file's backup shares the first stamp folder, which must then survive the pruning.
    const std::string agentBackup = store().backup("/Library/LaunchAgents/com.example.a.plist");
    auto made = backupTimes(daemon, 6);
    const std::string firstStamp = backupRoot + "/20240305-060708-009";
    ASSERT_EQ(made.front(), firstStamp + "/LaunchDaemons/com.example.d.plist");
    EXPECT_EQ(agentBackup, firstStamp + "/LaunchAgents/com.example.a.plist");

    EXPECT_FALSE(fs::exists(mac.host(made.front())));
    EXPECT_FALSE(fs::exists(mac.host(firstStamp + "/LaunchDaemons")));
    EXPECT_TRUE(fs::exists(mac.host(agentBackup)));

    made = backupTimes(daemon, 1);
    const auto kept = store().backups("LaunchDaemons", "com.example.d.plist");
    ASSERT_EQ(kept.size(), 5u);
    EXPECT_EQ(kept.front(), made.back());
    // The second stamp folder held only the pruned backup: gone entirely.
    EXPECT_FALSE(fs::exists(mac.host(backupRoot + "/20240305-060709-009")));
}

TEST_F(PlistBackupStoreTests, RemoveThenRestoreGivesBackTheIdenticalFile) {
    mac.write(daemon, support::PlistValue(support::PlistValue::Dictionary{
                                              {"Label", std::string("com.example.d")}, {"RunAtLoad", true}})
                          .serialize(support::PlistFormat::binary));
    ::chmod(mac.host(daemon).c_str(), 0600);
    const std::string original = mac.read(daemon);
    const std::string made = store().backup(daemon);
    fs::remove(mac.host(daemon));

    EXPECT_EQ(store().restore(made), daemon);
    EXPECT_EQ(mac.read(daemon), original);
    EXPECT_EQ(modeOf(mac.host(daemon)), 0644);
    EXPECT_TRUE(fs::exists(mac.host(made)));

    // Not over an existing file.
    EXPECT_EQ(errorOf([&] { store().restore(made); }), BackupError(Kind::destinationExists, daemon));
}

TEST_F(PlistBackupStoreTests, OnlyTheNewestBackupIsRestorable) {
    const auto made = backupTimes(daemon, 2);
    fs::remove(mac.host(daemon));
    EXPECT_EQ(errorOf([&] { store().restore(made[0]); }), BackupError(Kind::superseded, made[0]));
    EXPECT_EQ(store().restore(made[1]), daemon);
}

TEST_F(PlistBackupStoreTests, PathsOutsideTheStoresLayout) {
    const std::string made = store().backup(daemon);
    fs::remove(mac.host(daemon));
    const std::string stampFolder = backupRoot + "/20240305-060708-009";
    mac.symlink(stampFolder + "/LaunchDaemons/link.plist", "com.example.d.plist");
    mac.writePlist(backupRoot + "/com.example.d.plist", "com.example.d");
    mac.writePlist(stampFolder + "/LaunchDaemons/deeper/com.example.d.plist", "com.example.d");
    mac.writePlist(backupRoot + "/2024-03-05/LaunchDaemons/com.example.d.plist", "com.example.d");
    mac.writePlist(stampFolder + "/Elsewhere/com.example.d.plist", "com.example.d");
    mac.writePlist(stampFolder + "/LaunchDaemons/com.apple.x.plist", "com.apple.x");
    mac.writePlist("/tmp/20240305-060708-009/LaunchDaemons/com.example.d.plist", "com.example.d");

    const std::vector<std::string> outside{
        made + "/",
        stampFolder + "/LaunchDaemons",
        stampFolder + "/LaunchDaemons/link.plist",
        backupRoot + "/com.example.d.plist",
        stampFolder + "/LaunchDaemons/deeper/com.example.d.plist",
        backupRoot + "/2024-03-05/LaunchDaemons/com.example.d.plist",
        stampFolder + "/Elsewhere/com.example.d.plist",
        stampFolder + "/LaunchDaemons/com.apple.x.plist",
        stampFolder + "/LaunchDaemons/missing.plist",
        "/tmp/20240305-060708-009/LaunchDaemons/com.example.d.plist",
        "relative/x.plist",
    };
    for (const auto& path : outside) {
        EXPECT_EQ(errorOf([&] { store().restore(path); }), BackupError(Kind::outsideStore, path)) << path;
    }
    EXPECT_FALSE(fs::exists(mac.host(daemon)));
    // Through ".." from inside the store, the real backup is still found.
    EXPECT_EQ(store().restore(stampFolder + "/LaunchDaemons/../LaunchDaemons/com.example.d.plist"), daemon);
}

TEST_F(PlistBackupStoreTests, WritableStampFolderIsUntrustedAndItsBackupsDoNotCount) {
    const auto made = backupTimes(daemon, 2);
    fs::remove(mac.host(daemon));
    const std::string newerStamp = backupRoot + "/20240305-060709-009";
    ::chmod(mac.host(newerStamp).c_str(), 0770);

    const auto error = errorOf([&] { store().restore(made[1]); });
    EXPECT_EQ(error, BackupError(Kind::untrustedStore, newerStamp));
    EXPECT_EQ(
        std::string(error->what()),
        "Backup nicht vertrauenswürdig (fremder Eigentümer oder für andere beschreibbar): " + newerStamp);
    // With the newer one discounted, the older backup is the newest trusted one.
    EXPECT_EQ(store().backups("LaunchDaemons", "com.example.d.plist"), std::vector<std::string>{made[0]});
    EXPECT_EQ(store().restore(made[0]), daemon);
}

TEST_F(PlistBackupStoreTests, BackupContentMustCarryAnAcceptableLabel) {
    struct Case {
        std::string name;
        std::string bytes;
    };
    const std::vector<Case> cases{
        {"garbage", "not a plist"},
        {"array", support::PlistValue(support::PlistValue::Array{}).serialize(support::PlistFormat::xml)},
        {"no label",
         support::PlistValue(support::PlistValue::Dictionary{}).serialize(support::PlistFormat::xml)},
        {"number label", support::PlistValue(support::PlistValue::Dictionary{{"Label", 3}})
                             .serialize(support::PlistFormat::xml)},
        {"apple label",
         support::PlistValue(support::PlistValue::Dictionary{{"Label", std::string("com.apple.x")}})
             .serialize(support::PlistFormat::xml)},
    };
    const std::string made = store().backup(daemon);
    fs::remove(mac.host(daemon));
    for (const auto& c : cases) {
        mac.write(made, c.bytes);
        EXPECT_EQ(errorOf([&] { store().restore(made); }), BackupError(Kind::invalidContent, made)) << c.name;
    }
    EXPECT_FALSE(fs::exists(mac.host(daemon)));
}

// A copy that restore would refuse must not count as a backup: the caller deletes the original next.
TEST_F(PlistBackupStoreTests, BackupIntoAnUntrustedStoreFailsAndKeepsNothing) {
    mac.mkdir(backupRoot);
    ::chmod(mac.host(backupRoot).c_str(), 0777);
    EXPECT_EQ(errorOf([&] { store().backup(daemon); }), BackupError(Kind::untrustedStore, backupRoot));
    EXPECT_FALSE(fs::exists(mac.host(backupRoot + "/20240305-060708-009/LaunchDaemons/com.example.d.plist")));
    EXPECT_TRUE(fs::exists(mac.host(daemon)));
}

TEST_F(PlistBackupStoreTests, UserStoreManagesTheHomesAgents) {
    mac.writePlist("/Users/anna/Library/LaunchAgents/com.apple.mine.plist", "com.apple.mine");
    const auto userStore = PlistBackupStore::forUser(
        mac.root(), "/Users/anna/Library/Application Support/Velmora/Backups", "/Users/anna");
    EXPECT_EQ(userStore.managedDirectories(), std::vector<std::string>{"/Users/anna/Library/LaunchAgents"});
    const std::string made = userStore.backup("/Users/anna/Library/LaunchAgents/com.apple.mine.plist");
    fs::remove(mac.host("/Users/anna/Library/LaunchAgents/com.apple.mine.plist"));
    EXPECT_EQ(userStore.restore(made), "/Users/anna/Library/LaunchAgents/com.apple.mine.plist");
}

// The name is taken over between the check and the removal (here from inside the check, so the moment is
// certain): what was found is put back, the file that was backed up stays, nothing is lost.
TEST_F(PlistBackupStoreTests, RemovalActsOnlyOnTheFileThatWasCheckedAndBackedUp) {
    const std::string apple = "/Library/LaunchDaemons/com.apple.victim.plist";
    const std::string impostor = "/Library/com.example.d.plist";
    struct Case {
        const char* name;
        std::function<void()> swap;
        std::string expectedAtName;  // what the plist's name holds afterwards
        std::function<void()> undo;
    };
    mac.writePlist(apple, "com.apple.victim");
    const std::string appleBytes = mac.read(apple);
    const std::string original = mac.read(daemon);
    mac.write(impostor, original + "<!-- anders -->");
    const auto exchange = [&](const std::string& other) {
        return [&, other] {
            ::renameat2(AT_FDCWD, mac.host(daemon).c_str(), AT_FDCWD, mac.host(other).c_str(),
                        RENAME_EXCHANGE);
        };
    };
    const std::vector<Case> cases{
        {"exchanged with an Apple plist", exchange(apple), appleBytes, exchange(apple)},
        {"exchanged with other bytes under the same label", exchange(impostor), original + "<!-- anders -->",
         exchange(impostor)},
        {"rewritten in place", [&] { mac.write(daemon, original + "<!-- neu -->"); },
         original + "<!-- neu -->", [&] { mac.write(daemon, original); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = mac.read(daemon);
        std::string made;
        EXPECT_THROW(made = store().backupAndRemove(daemon, [&](std::string_view) { c.swap(); }),
                     PlistReplacedError);
        EXPECT_EQ(mac.read(daemon), c.expectedAtName);
        // Put the Mac back as it was for the next case.
        c.undo();
        EXPECT_EQ(mac.read(daemon), before);
        EXPECT_EQ(mac.read(apple), appleBytes);
        clock.advance(std::chrono::seconds(1));
    }
    // A link swapped in is put back as a link; neither it nor its target is removed.
    const std::string link = "/Library/link.plist";
    mac.symlink(link, "LaunchDaemons/com.apple.victim.plist");
    const auto exchangeLink = [&] {
        ::renameat2(AT_FDCWD, mac.host(daemon).c_str(), AT_FDCWD, mac.host(link).c_str(), RENAME_EXCHANGE);
    };
    EXPECT_THROW(store().backupAndRemove(daemon, [&](std::string_view) { exchangeLink(); }),
                 PlistReplacedError);
    EXPECT_TRUE(fs::is_symlink(mac.host(daemon)));
    exchangeLink();
    EXPECT_EQ(mac.read(apple), appleBytes);
    EXPECT_EQ(mac.read(daemon), original);

    // Untouched, the removal goes through and the backup holds what was removed.
    clock.advance(std::chrono::seconds(1));
    std::string seen;
    const std::string made = store().backupAndRemove(daemon, [&](std::string_view bytes) { seen = bytes; });
    EXPECT_EQ(seen, original);
    EXPECT_EQ(mac.read(made), original);
    EXPECT_FALSE(fs::exists(mac.host(daemon)));
    // A refusal by the check comes before anything is written.
    EXPECT_THROW(store().backupAndRemove(apple, [](std::string_view) { throw std::runtime_error("nein"); }),
                 std::runtime_error);
    EXPECT_EQ(mac.read(apple), appleBytes);
}

// What a name can be made to hold after the policy found a regular file there: links into the other
// managed folder, out of the managed folders and to an Apple plist, each written as a Mac would resolve
// it from the launch daemons' folder.
struct TakenOverName {
    const char* name;
    std::string target;    // the Mac path the link leads to
    std::string linkText;  // what the link holds
};

class NameTakenOverAfterTheCheck : public PlistBackupStoreTests {
  protected:
    NameTakenOverAfterTheCheck() {
        mac.writePlist(outside, "com.example.o");
        mac.writePlist(apple, "com.apple.victim");
        for (const auto& taken : links) {
            targetBytes[taken.target] = mac.read(taken.target);
        }
    }

    // The checked file moves aside and `put` takes its name, as a RENAME_EXCHANGE would leave it.
    void takeOver(const std::function<void()>& put) const {
        fs::rename(mac.host(checkedPath), mac.host(aside));
        put();
    }
    void putBack() const {
        fs::remove(mac.host(checkedPath));
        fs::rename(mac.host(aside), mac.host(checkedPath));
    }

    // Every link target keeps its bytes, and the store holds nothing of them.
    void expectTargetsUntouched() const {
        for (const auto& [path, bytes] : targetBytes) {
            EXPECT_EQ(mac.read(path), bytes) << path;
        }
        if (fs::exists(mac.host(backupRoot))) {
            for (const auto& entry : fs::recursive_directory_iterator(mac.host(backupRoot))) {
                EXPECT_TRUE(entry.is_directory() || entry.path().filename() == "com.example.x.plist")
                    << entry.path();
            }
        }
    }

    const std::string checkedPath = "/Library/LaunchDaemons/com.example.x.plist";
    const std::string aside = "/Library/LaunchDaemons/.aside";
    const std::string outside = "/Users/Shared/com.example.o.plist";
    const std::string apple = "/Library/LaunchDaemons/com.apple.victim.plist";
    const std::vector<TakenOverName> links{
        {"a link into the other managed folder", "/Library/LaunchAgents/com.example.a.plist",
         "../LaunchAgents/com.example.a.plist"},
        {"a link out of the managed folders", outside, "../../Users/Shared/com.example.o.plist"},
        {"a link to an Apple plist", apple, "com.apple.victim.plist"},
    };
    std::map<std::string, std::string> targetBytes;
    const PrivilegedOperationPolicy policy{mac.root()};
};

// The policy checks the path, then its name is turned into a link, then the store is asked to act on the
// checked path: the link is not followed, whatever it leads to, and nothing is backed up or removed.
TEST_F(NameTakenOverAfterTheCheck, ALinkPutInAfterTheCheckIsNeverFollowed) {
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> operations{
        {"backup", [&](const std::string& path) { store().backup(path); }},
        {"backupAndRemove", [&](const std::string& path) { store().backupAndRemove(path, [](auto) {}); }},
    };
    for (const auto& taken : links) {
        for (const auto& [operation, act] : operations) {
            SCOPED_TRACE(std::string(taken.name) + ", " + operation);
            mac.writePlist(checkedPath, "com.example.x");
            const std::string original = mac.read(checkedPath);
            const std::string validated = policy.validatedPath(checkedPath, store().managedDirectories());
            takeOver([&] { mac.symlink(checkedPath, taken.linkText); });

            EXPECT_ANY_THROW(act(validated));
            EXPECT_TRUE(fs::is_symlink(mac.host(checkedPath)));
            EXPECT_EQ(mac.read(aside), original);
            expectTargetsUntouched();
            putBack();
            clock.advance(std::chrono::seconds(1));
        }
    }
}

// Given what the check saw, the store acts only on that file: a link or another regular file under the
// name is refused with the German text, before anything is written, and all stays where it was.
TEST_F(NameTakenOverAfterTheCheck, TheCheckedFileIsTheOnlyOneActedOn) {
    std::vector<std::pair<std::string, std::function<void()>>> takeOvers;
    for (const auto& taken : links) {
        takeOvers.emplace_back(taken.name, [&] { mac.symlink(checkedPath, taken.linkText); });
    }
    // Same label, same bytes, another file: the check did not see it.
    takeOvers.emplace_back("another regular file",
                           [&] { fs::copy_file(mac.host(aside), mac.host(checkedPath)); });
    const std::vector<
        std::pair<const char*, std::function<std::string(const PrivilegedOperationPolicy::CheckedFile&)>>>
        operations{
            {"backup", [&](const auto& checked) { return store().backup(checked); }},
            {"backupAndRemove",
             [&](const auto& checked) { return store().backupAndRemove(checked, [](auto) {}); }},
        };
    for (const auto& [name, put] : takeOvers) {
        for (const auto& [operation, act] : operations) {
            SCOPED_TRACE(name + ", " + operation);
            mac.writePlist(checkedPath, "com.example.x");
            const std::string original = mac.read(checkedPath);
            const auto checked = policy.checkedFile(checkedPath, store().managedDirectories());
            takeOver(put);
            const std::string atName = fs::is_symlink(mac.host(checkedPath)) ? "" : mac.read(checkedPath);

            try {
                act(checked);
                ADD_FAILURE() << "not refused";
            } catch (const PlistReplacedError& error) {
                EXPECT_STREQ(error.what(),
                             "„/Library/LaunchDaemons/com.example.x.plist“ wurde nach der "
                             "Prüfung ausgetauscht; nichts gesichert, nichts entfernt.");
            }
            EXPECT_EQ(fs::is_symlink(mac.host(checkedPath)), atName.empty());
            if (!atName.empty()) {
                EXPECT_EQ(mac.read(checkedPath), atName);
            }
            EXPECT_EQ(mac.read(aside), original);
            EXPECT_FALSE(fs::exists(mac.host(backupRoot)));
            expectTargetsUntouched();
            putBack();
        }
    }

    // Left as checked, the file is backed up and removed, and the backup holds its bytes.
    const std::string original = mac.read(checkedPath);
    const auto checked = policy.checkedFile(checkedPath, store().managedDirectories());
    const std::string copy = store().backup(checked);
    clock.advance(std::chrono::seconds(1));
    const std::string made = store().backupAndRemove(checked, [](auto) {});
    EXPECT_EQ(mac.read(copy), original);
    EXPECT_EQ(mac.read(made), original);
    EXPECT_TRUE(made.ends_with("/LaunchDaemons/com.example.x.plist")) << made;
    EXPECT_FALSE(fs::exists(mac.host(checkedPath)));
    expectTargetsUntouched();
}

// The folders are opened when the store is made: a folder swapped in over the path later is never
// read from, removed from or restored into.
TEST_F(PlistBackupStoreTests, AFolderSwappedInOverThePathIsNotTheOneActedOn) {
    const PlistBackupStore pinned = store();
    const fs::path real = mac.host("/Library/LaunchDaemons");
    const fs::path moved = mac.host("/Library/LaunchDaemons.moved");
    const std::string original = mac.read(daemon);
    fs::rename(real, moved);
    mac.writePlist(daemon, "com.example.d");
    mac.write(daemon, mac.read(daemon) + "<!-- Attrappe -->");
    const std::string decoy = mac.read(daemon);

    const std::string made = pinned.backupAndRemove(daemon, [](std::string_view) {});
    EXPECT_EQ(mac.read(made), original);
    EXPECT_FALSE(fs::exists(moved / "com.example.d.plist"));
    EXPECT_EQ(mac.read(daemon), decoy);

    EXPECT_EQ(pinned.restore(made), daemon);
    EXPECT_EQ(mac.read("/Library/LaunchDaemons.moved/com.example.d.plist"), original);
    EXPECT_EQ(mac.read(daemon), decoy);
}

// A restore writes a temporary file and renames it into place: cut off at any point, the name holds
// nothing or the whole file, and what a cut-off restore left behind does not block the next one.
TEST_F(PlistBackupStoreTests, RestoreLeavesNoTemporaryFileAndClearsAStaleOne) {
    const std::string made = store().backup(daemon);
    const std::string original = mac.read(daemon);
    fs::remove(mac.host(daemon));
    const std::string temporary =
        "/Library/LaunchDaemons/" + PlistBackupStore::restoringName("com.example.d.plist");
    EXPECT_EQ(temporary, "/Library/LaunchDaemons/.com.example.d.plist.restoring");
    mac.write(temporary, "halb");

    EXPECT_EQ(store().restore(made), daemon);
    EXPECT_EQ(mac.read(daemon), original);
    EXPECT_FALSE(fs::exists(mac.host(temporary)));

    // A link planted at the temporary name is removed, not followed.
    fs::remove(mac.host(daemon));
    mac.symlink(temporary, "/Library/LaunchAgents/com.example.a.plist");
    const std::string agent = mac.read("/Library/LaunchAgents/com.example.a.plist");
    EXPECT_EQ(store().restore(made), daemon);
    EXPECT_EQ(mac.read("/Library/LaunchAgents/com.example.a.plist"), agent);
    EXPECT_FALSE(fs::exists(mac.host(temporary)));
    EXPECT_FALSE(fs::is_symlink(mac.host(temporary)));
}

TEST(PlistBackupStoreDeathTests, ManagedFoldersWithTheSameNameStopTheProgram) {
    const auto root = std::make_shared<platform::SystemRoot>(fs::temp_directory_path());
    EXPECT_DEATH(PlistBackupStore(root, "/b", {"/x/LaunchAgents", "/y/LaunchAgents"}, false,
                                  [] { return support::Date{}; }),
                 "gleichem Namen");
}

}  // namespace
}  // namespace velmora::shared
