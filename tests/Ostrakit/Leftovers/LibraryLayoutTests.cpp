/*
 * Checks how LibraryLayout normalises a home folder and a system root, the fixed lists of leftover
 * locations, application folders, audio plug-in folders and protected paths it joins under them,
 * its system-wide test on paths, and the app identities it reads from bundles in the system
 * folders. Each test gets a fresh TempMac whose shared root backs every layout it builds, so files
 * added through its builder are what the layout sees.
 */
#include <gtest/gtest.h>

#include "Ostrakit/Foundation/TempMac.hpp"
#include "Ostrakit/Leftovers/LibraryLayout.hpp"

namespace ostrakit {
namespace {

using velmora::support::PlistValue;

class LibraryLayoutTests : public ::testing::Test {
  protected:
    testing::TempMac mac;
};

TEST_F(LibraryLayoutTests, NormalisesBothPathsAndJoinsUnderThem) {
    const LibraryLayout current = LibraryLayout::current(mac.sharedRoot());
    EXPECT_EQ(current.home(), "/Users/anna");
    EXPECT_EQ(current.systemRoot(), "/");
    // A trailing slash on the home folder is dropped, so this layout compares equal to the current
    // one.
    EXPECT_EQ(LibraryLayout(mac.sharedRoot(), "/Users/anna/"), current);
    // A relative path that does not exist loses only one trailing slash: "a//" becomes "a/".
    EXPECT_EQ(LibraryLayout(mac.sharedRoot(), "a//").home(), "a/");
    // An existing path is taken by its real path (/tmp leads into /private on a Mac).
    mac.build().addDirectory("/private/tmp/r");
    EXPECT_EQ(LibraryLayout(mac.sharedRoot(), "/Users/anna", "/tmp/r/").systemRoot(), "/private/tmp/r");

    const auto locations = current.leftoverLocations();
    ASSERT_EQ(locations.size(), 14u);
    // Each location carries its kind, directory, how entries are named and whether it is
    // system-wide; index 0 is the home Containers folder, matched by bundle identifier.
    EXPECT_EQ(locations[0], (LeftoverLocation{LeftoverKind::container, "/Users/anna/Library/Containers",
                                              LeftoverNaming::bundleID, false}));
    EXPECT_EQ(locations[5].directory, "/Users/anna/Library/Preferences/ByHost");
    EXPECT_EQ(locations[11], (LeftoverLocation{LeftoverKind::applicationSupport, "/Library/Application Support",
                                               LeftoverNaming::bundleID, true}));
    EXPECT_EQ(current.applicationFolders(), (std::vector<std::string>{"/Applications", "/Users/anna/Applications"}));
    EXPECT_EQ(current.audioPlugInFolders(),
              (std::vector<std::string>{"/Library/Audio/Plug-Ins", "/Users/anna/Library/Audio/Plug-Ins"}));

    // With a third argument the system root moves, so system-wide locations, application folders
    // and protected paths are joined under that volume while home paths stay.
    const LibraryLayout scratch(mac.sharedRoot(), "/Users/anna", "/Volumes/Probe");
    EXPECT_EQ(scratch.leftoverLocations()[11].directory, "/Volumes/Probe/Library/Application Support");
    EXPECT_EQ(scratch.applicationFolders()[0], "/Volumes/Probe/Applications");
    EXPECT_EQ(scratch.protectedPaths().front(), "/Volumes/Probe/System");
    const auto protectedPaths = current.protectedPaths();
    // The protected list holds 30 entries: system-root paths come first, home paths start at index
    // 13 and the list ends with a home preference file.
    ASSERT_EQ(protectedPaths.size(), 30u);
    EXPECT_EQ(protectedPaths[12], "/Library/Application Support/com.apple.TCC");
    EXPECT_EQ(protectedPaths[13], "/Users/anna/Library/Mobile Documents");
    EXPECT_EQ(protectedPaths.back(), "/Users/anna/Library/Preferences/loginwindow.plist");

    // Case by case: the /Library folder itself, a lower-case /library path and a folder that only
    // starts with "Library" are not system-wide, while a path below /Library/ is.
    for (const auto& [path, systemWide] : std::vector<std::pair<const char*, bool>>{
             {"/Library", false}, {"/Library/Caches/x", true}, {"/library/caches", false}, {"/LibraryX/y", false}}) {
        EXPECT_EQ(current.isSystemWide(path), systemWide) << path;
    }
}

TEST_F(LibraryLayoutTests, SystemAppIdentitiesComeFromRealBundlesInTheSystemFolders) {
    auto& b = mac.build();
    velmora::sim::MacBuilder::AppBundle notes;
    notes.path = "/System/Applications/Notes.app";
    notes.bundleIdentifier = "com.apple.Notes";
    notes.name = "Notizen";
    b.addApp(notes);
    // No CFBundleName, and an upper-case suffix.
    b.addFile("/System/Applications/Utilities/Konsole.APP/Contents/Info.plist",
              PlistValue(PlistValue::Dictionary{{"CFBundleIdentifier", std::string("com.apple.Terminal")}})
                  .serialize(velmora::sim::PlistFormat::xml));
    b.addFile("/System/Library/CoreServices/Kaputt.app/Contents/Info.plist", "kein plist");
    b.addSymlink("/System/Applications/Verweis.app", "/Applications/Fremd.app");
    b.addDirectory("/Applications/Fremd.app");
    b.addDirectory("/System/Applications/Ordner");

    const SystemAppIdentities identities = LibraryLayout::current(mac.sharedRoot()).systemAppIdentities();
    // Identifiers are lower-cased. Names collect both the bundle name and the file name without
    // its suffix, the upper-case .APP included. The bundle with an unreadable Info.plist still
    // adds its folder name but no identifier. Neither the symlink leading out to /Applications nor
    // the folder without a bundle suffix adds anything.
    EXPECT_EQ(identities.identifiers, (std::set<std::string>{"com.apple.notes", "com.apple.terminal"}));
    EXPECT_EQ(identities.names, (std::set<std::string>{"Kaputt", "Konsole", "Notes", "Notizen"}));
}

}  // namespace
}  // namespace ostrakit
