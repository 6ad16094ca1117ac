/*
 * Tests that StorageLocation derives its fixed files and folders from one directory under the
 * user's Application Support folder. It checks that computing these paths and a backup store
 * creates nothing on disk. It also checks that locations differing only by a trailing slash
 * compare and hash alike.
 */
#include "Ostrakit/Foundation/StorageLocation.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

#include "tests/Ostrakit/Foundation/TempMac.hpp"

namespace ostrakit {
namespace {

using ostrakit::testing::TempMac;

TEST(StorageLocation, namesTheFixedPlacesBelowTheUsersApplicationSupportFolder) {
    TempMac mac;
    // The home folder comes from the simulated root, so the directory is that user's Application
    // Support subfolder.
    const auto location = StorageLocation::defaultLocation(mac.root());
    EXPECT_EQ(location.directory, "/Users/anna/Library/Application Support/Velmora");
    EXPECT_EQ(location.instanceLockFile(), "/Users/anna/Library/Application Support/Velmora/Instance.lock");
    EXPECT_EQ(location.receiptsFile(), "/Users/anna/Library/Application Support/Velmora/Receipts.json");
    EXPECT_EQ(location.historyStoreFile(), "/Users/anna/Library/Application Support/Velmora/History.store");
    EXPECT_EQ(location.backupsDirectory(), "/Users/anna/Library/Application Support/Velmora/Backups");
    EXPECT_EQ(location.subdirectory("Cache"), "/Users/anna/Library/Application Support/Velmora/Cache");

    // Nothing of it exists: computing locations and the backup store touches no file.
    const auto store = location.backupStore(mac.sharedRoot());
    EXPECT_EQ(store.root(), location.backupsDirectory());
    // The backup store manages exactly one folder, the user's LaunchAgents.
    EXPECT_EQ(store.managedDirectories(), std::vector<std::string>{"/Users/anna/Library/LaunchAgents"});
    EXPECT_FALSE(std::filesystem::exists(mac.host(location.directory)));
}

// A trailing slash is dropped before comparing and hashing, so both spellings collapse to one
// entry in a set.
TEST(StorageLocation, locationsOfTheSameDirectoryAreEqualAndHashAlike) {
    const auto a = StorageLocation::at("/Users/a/Library/Application Support/Velmora");
    const auto b = StorageLocation::at("/Users/a/Library/Application Support/Velmora/");
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<StorageLocation>{}(a), std::hash<StorageLocation>{}(b));
    EXPECT_EQ(a.instanceLockFile(), "/Users/a/Library/Application Support/Velmora/Instance.lock");
    EXPECT_NE(a, StorageLocation::at("/Users/b/Library/Application Support/Velmora"));
    EXPECT_EQ((std::unordered_set<StorageLocation>{a, b}).size(), 1u);
}

}  // namespace
}  // namespace ostrakit
