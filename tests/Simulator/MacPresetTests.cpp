/*
 * Checks that MacPresets::create builds simulated Mac trees for the demo, empty and large presets
 * with the content that scans and actions rely on. The demo tree is built once per suite with seed
 * 42 in a static folder that every DemoMacTests case reads, while the other tests build their own
 * trees in per-test temporary folders. Trees are compared through snapshot, which maps each
 * relative path to a kind tag and, for files, to contentKey's size-plus-region-hash string, so two
 * trees match only when layout, link targets, execute bits and bytes all match. Other checks open
 * the generated TCC databases with SQLiteCpp and parse plists and state files.
 */
#include "Simulator/MacPreset.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <map>

#include "Simulator/LargeMac.hpp"
#include "Support/Sha256.hpp"
#include "TemporaryFolder.hpp"

namespace velmora::sim {
namespace {

namespace fs = std::filesystem;

// The bytes of a file as its size and the SHA-256 of each data region with its offset. Presets hold
// large sparse files; reading only the data regions keeps this fast, and holes read as zeros anyway.
std::string contentKey(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    // A file that cannot be opened still gets an entry, and any two unreadable files compare
    // equal.
    if (fd < 0) {
        return "unreadable";
    }
    // The key starts with the full size, so files that differ only in a trailing hole still get
    // different keys.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    std::string key = std::to_string(size);
    off_t offset = 0;
    while (offset < size) {
        // SEEK_DATA fails when only a hole remains up to the end of the file, which ends the walk.
        const off_t data = ::lseek(fd, offset, SEEK_DATA);
        if (data < 0) {
            break;
        }
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        // If SEEK_HOLE fails, the rest of the file is treated as one data region.
        if (hole < 0) {
            hole = size;
        }
        std::string bytes(static_cast<std::size_t>(hole - data), '\0');
        const ssize_t read = ::pread(fd, bytes.data(), bytes.size(), data);
        // A short or failed read shrinks the buffer, so only bytes actually read are hashed; a
        // 8192-byte file with data only at 4096..8192 yields "8192|4096:<hash>".
        bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
        key += "|" + std::to_string(data) + ":" + support::Sha256::hex(support::Sha256::of(bytes));
        offset = hole;
    }
    ::close(fd);
    return key;
}

// Every entry of a tree by relative path: "d" for a folder, "l:<target>" for a link, "f<mode>:<content>"
// for a file (the owner's execute bit as mode).
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    // recursive_directory_iterator does not follow directory links by default, so a linked folder
    // is recorded once as a link and not walked.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = fs::relative(it->path(), root);
        // symlink_status keeps links from being followed, so a link is tagged by its target path,
        // not by the target's content.
        const auto status = it->symlink_status();
        if (fs::is_symlink(status)) {
            entries[relative.string()] = "l:" + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(status)) {
            entries[relative.string()] = "d";
        } else {
            // Only the owner's execute bit counts; other permission bits never change the
            // snapshot.
            const bool executable = (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
            entries[relative.string()] = std::string(executable ? "fx:" : "f:") + contentKey(it->path());
        }
    }
    return entries;
}

// Options with tool links turned off, for tests that never look at the bin links.
MacBuilder::Options withoutTools() {
    MacBuilder::Options options;
    options.toolLinks = false;
    return options;
}

class DemoMacTests : public ::testing::Test {
  protected:
    // Built once for the whole suite, so no DemoMacTests case may change the tree, or later cases
    // would see its edits.
    static void SetUpTestSuite() {
        folder_ = new TemporaryFolder;
        MacPresets::create(folder_->path() / "demo", MacPreset::demo, 42, MacBuilder::Options{});
    }
    static void TearDownTestSuite() {
        delete folder_;
        // Clearing the pointer keeps root() from reaching a deleted folder after the suite ends.
        folder_ = nullptr;
    }
    static fs::path root() { return folder_->path() / "demo"; }

    static TemporaryFolder* folder_;
};

TemporaryFolder* DemoMacTests::folder_ = nullptr;

TEST_F(DemoMacTests, SameSeedGivesAByteIdenticalTreeAndAnotherSeedAnotherOne) {
    TemporaryFolder folder;
    // Seed 42 matches the fixture's tree; seed 43 must differ from it somewhere.
    MacPresets::create(folder / "same", MacPreset::demo, 42, MacBuilder::Options{});
    MacPresets::create(folder / "other", MacPreset::demo, 43, MacBuilder::Options{});

    const auto expected = snapshot(root());
    const auto same = snapshot(folder / "same");
    // Checking sizes first means the path-by-path loop catches both missing and extra entries.
    ASSERT_EQ(same.size(), expected.size());
    for (const auto& [path, content] : expected) {
        const auto found = same.find(path);
        ASSERT_NE(found, same.end()) << path;
        // EXPECT_TRUE on the comparison prints only the path on failure, not the long content
        // keys.
        EXPECT_TRUE(found->second == content) << "differs: " << path;
    }
    EXPECT_NE(snapshot(folder / "other"), expected);
}

TEST_F(DemoMacTests, BothTCCDatabasesHaveTheAccessTableOfMacOS) {
    // The system-wide database and the per-user one must share the same schema.
    for (const char* path : {"Library/Application Support/com.apple.TCC/TCC.db",
                             "Users/anna/Library/Application Support/com.apple.TCC/TCC.db"}) {
        SCOPED_TRACE(path);
        SQLite::Database db((root() / path).string(), SQLite::OPEN_READONLY);
        std::vector<std::string> columns;
        std::vector<std::string> keyColumns(4);
        // Each row of table_info gives the column name in field 1 and its 1-based primary-key
        // position in field 5, 0 when the column is not part of the key.
        SQLite::Statement info(db, "PRAGMA table_info(access)");
        while (info.executeStep()) {
            columns.push_back(info.getColumn(1).getString());
            const int keyPosition = info.getColumn(5).getInt();
            // keyColumns is ordered by key position; positions above 4 are ignored, so a fifth key
            // column would go unnoticed.
            if (keyPosition > 0 && keyPosition <= 4) {
                keyColumns[static_cast<std::size_t>(keyPosition - 1)] = info.getColumn(1).getString();
            }
        }
        EXPECT_EQ(columns,
                  (std::vector<std::string>{"service", "client", "client_type", "auth_value", "auth_reason",
                                            "auth_version", "csreq", "policy_id",
                                            "indirect_object_identifier_type", "indirect_object_identifier",
                                            "indirect_object_code_identity", "flags", "last_modified"}));
        EXPECT_EQ(columns, TCCDatabase::accessColumns());
        EXPECT_EQ(keyColumns, (std::vector<std::string>{"service", "client", "client_type",
                                                        "indirect_object_identifier"}));
        EXPECT_GT(db.execAndGet("SELECT COUNT(*) FROM access").getInt(), 15);
        // Besides the access schema, the admin table must report version 19.
        EXPECT_EQ(db.execAndGet("SELECT value FROM admin WHERE key = 'version'").getInt(), 19);
    }
    SQLite::Database user((root() / "Users/anna/Library/Application Support/com.apple.TCC/TCC.db").string());
    // At least one automation grant must name a real target app rather than the 'UNUSED'
    // placeholder.
    EXPECT_GT(user.execAndGet("SELECT COUNT(*) FROM access WHERE service = 'kTCCServiceAppleEvents' AND "
                              "indirect_object_identifier <> 'UNUSED'")
                  .getInt(),
              0);
}

TEST_F(DemoMacTests, EveryPlistParsesExceptTheDeliberatelyBrokenOne) {
    int parsed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root())) {
        // is_regular_file follows links, so the is_symlink check keeps linked plists from being
        // parsed twice.
        if (!entry.is_regular_file() || entry.is_symlink()) {
            continue;
        }
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".plist")) {
            continue;
        }
        // Only this one file may fail to parse; every other plist must parse.
        const bool broken = name == "de.kaputt.agent.plist";
        const auto value = PlistValue::tryParse(readHostFile(entry.path()));
        EXPECT_EQ(value.has_value(), !broken) << entry.path();
        parsed += value ? 1 : 0;
    }
    EXPECT_GT(parsed, 60);
}

TEST_F(DemoMacTests, HasTheItemsScansAndActionsNeed) {
    const fs::path home = root() / "Users/anna";
    // Apps of every origin.
    EXPECT_TRUE(fs::is_regular_file(root() / "Applications/Safari.app/Contents/Info.plist"));
    EXPECT_TRUE(fs::is_regular_file(root() / "System/Library/CoreServices/Finder.app/Contents/Info.plist"));
    EXPECT_TRUE(fs::is_regular_file(root() / "Applications/Notizwerk.app/Contents/_MASReceipt/receipt"));
    EXPECT_TRUE(
        fs::is_regular_file(root() / "opt/homebrew/Caskroom/kodeschmiede/.metadata/INSTALL_RECEIPT.json"));
    int apps = 0;
    // Only the direct children of each folder are counted, so nested bundles do not add to the
    // count.
    for (const char* folder : {"Applications", "System/Applications", "System/Applications/Utilities",
                               "System/Library/CoreServices", "Users/anna/Applications"}) {
        for (const auto& entry : fs::directory_iterator(root() / folder)) {
            apps += entry.path().extension() == ".app" ? 1 : 0;
        }
    }
    EXPECT_GE(apps, 38);
    // launchd items, one with its program missing, one running a script through an interpreter.
    int plists = 0;
    for (const fs::path& folder :
         {home / "Library/LaunchAgents", root() / "Library/LaunchAgents", root() / "Library/LaunchDaemons"}) {
        // Every entry of the three folders counts, not only .plist files.
        plists += static_cast<int>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    EXPECT_GE(plists, 24);
    const PlistValue missing =
        PlistValue::parse(readHostFile(home / "Library/LaunchAgents/de.altlast.updater.plist"));
    // Program holds an absolute path inside the simulated Mac; relative_path drops the leading
    // slash so it resolves under root().
    EXPECT_FALSE(fs::exists(root() / fs::path(*missing.stringForKey("Program")).relative_path()));
    const PlistValue script =
        PlistValue::parse(readHostFile(home / "Library/LaunchAgents/de.bastelkiste.sicherung.plist"));
    // The first argument is the interpreter and the second the script, which must exist in the
    // tree.
    const auto& arguments = *script.get("ProgramArguments")->array();
    EXPECT_EQ(*arguments[0].string(), "/bin/bash");
    EXPECT_TRUE(fs::is_regular_file(root() / fs::path(*arguments[1].string()).relative_path()));
    // State the tools report.
    const auto launchd =
        LaunchdRuntimeState::fromJson(StateFile::read(root(), LaunchdRuntimeState::fileName));
    EXPECT_TRUE(launchd.domains.at("system").at("de.funkturm.vpn.daemon").loaded);
    // The agent whose program is missing must be listed in the per-user domain but not loaded.
    EXPECT_FALSE(launchd.domains.at("gui/501").at("de.altlast.updater").loaded);
    const auto signatures = SignatureRegistry::fromJson(StateFile::read(root(), SignatureRegistry::fileName));
    EXPECT_EQ(signatures.byPath.at("/Applications/Bastelkiste.app").status,
              SignatureRecord::Status::unsignedCode);
    EXPECT_TRUE(fs::is_regular_file(root() / "Library/Preferences/com.apple.SoftwareUpdate.plist"));
    // Leftovers of removed apps.
    EXPECT_TRUE(fs::is_directory(home / "Library/Application Support/Altlast"));
    EXPECT_TRUE(fs::is_directory(home / "Library/Caches/de.altlast.app"));
    EXPECT_TRUE(fs::is_regular_file(home / "Library/Preferences/de.altlast.app.plist"));
    // Tool links point at the built velmora-systool.
    EXPECT_EQ(fs::read_symlink(root() / "bin/launchctl").filename(), "velmora-systool");
}

// An empty preset still lays out the folders and the user, writes directory.json, but has no apps,
// no daemons, no signature registry and no TCC grants.
TEST(MacPresetTests, EmptyPresetHasLayoutAndUserOnly) {
    TemporaryFolder folder;
    MacPresets::create(folder.path(), MacPreset::empty, 1, withoutTools());
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
        EXPECT_NE(entry.path().extension(), ".app") << entry.path();
    }
    EXPECT_TRUE(fs::is_empty(folder / "Library/LaunchDaemons"));
    EXPECT_TRUE(fs::exists(folder / ".simulator/directory.json"));
    EXPECT_FALSE(fs::exists(folder / ".simulator/signatures.json"));
    SQLite::Database db((folder / "Library/Application Support/com.apple.TCC/TCC.db").string());
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM access").getInt(), 0);
}

TEST(MacPresetTests, LargePresetHasItsCounts) {
    TemporaryFolder folder;
    MacPresets::create(folder.path(), MacPreset::large, 7, withoutTools());
    int infoPlists = 0;
    for (const fs::path& apps : {folder / "Applications", folder / "Users/anna/Applications"}) {
        for (const auto& entry : fs::directory_iterator(apps)) {
            infoPlists += fs::is_regular_file(entry.path() / "Contents/Info.plist") ? 1 : 0;
        }
    }
    // Apps are checked with at least, since other bundles may also carry an Info.plist, while the
    // launchd and grant counts must match exactly.
    EXPECT_GE(infoPlists, LargeMac::appCount);
    int plists = 0;
    for (const fs::path& launchd : {folder / "Users/anna/Library/LaunchAgents",
                                    folder / "Library/LaunchAgents", folder / "Library/LaunchDaemons"}) {
        plists += static_cast<int>(std::distance(fs::directory_iterator(launchd), fs::directory_iterator()));
    }
    EXPECT_EQ(plists, LargeMac::launchdCount);
    int grants = 0;
    for (const fs::path& database :
         {folder / "Library/Application Support/com.apple.TCC/TCC.db",
          folder / "Users/anna/Library/Application Support/com.apple.TCC/TCC.db"}) {
        SQLite::Database db(database.string());
        grants += db.execAndGet("SELECT COUNT(*) FROM access").getInt();
    }
    EXPECT_EQ(grants, LargeMac::grantCount);
}

// Names are case-sensitive, an empty name is refused, and every preset name round-trips through
// macPresetName.
TEST(MacPresetTests, PresetNamesParse) {
    EXPECT_EQ(parseMacPreset("demo"), MacPreset::demo);
    EXPECT_EQ(parseMacPreset("large"), MacPreset::large);
    EXPECT_EQ(parseMacPreset("empty"), MacPreset::empty);
    EXPECT_EQ(parseMacPreset("Demo"), std::nullopt);
    EXPECT_EQ(parseMacPreset(""), std::nullopt);
    for (MacPreset preset : {MacPreset::demo, MacPreset::large, MacPreset::empty}) {
        EXPECT_EQ(parseMacPreset(macPresetName(preset)), preset);
    }
}

}  // namespace
}  // namespace velmora::sim
