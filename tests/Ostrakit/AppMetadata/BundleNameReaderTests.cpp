/*
 * Checks how BundleNameReader picks a bundle's display name and how AppBundleInfo reads a bundle's
 * facts, using app bundles, links and odd files built in a temporary Mac tree from TempMac. The
 * fixture builds each bundle and reads back its Info.plist, and every test hands that dictionary
 * with the bundle path to the reader. The tests cover the language search order, legacy folders
 * and loctables, links and non-regular files, the size and encoding limits on strings files, and
 * candidate language tags. They also cover name sanitising and wrapped iOS applications.
 */
#include "Ostrakit/AppMetadata/BundleNameReader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "../Foundation/TempMac.hpp"
#include "Ostrakit/AppMetadata/AppBundleInfo.hpp"

namespace ostrakit {
namespace {

using testing::TempMac;
using velmora::support::PlistValue;

// Puts the little-endian byte-order mark FF FE first, then writes each UTF-16 code unit low byte
// first; for example 'T' (0x0054) becomes 54 00.
std::string utf16le(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// Each test gets a fresh TempMac, so bundles and links from one test never reach another.
class BundleNameReaderTests : public ::testing::Test {
  protected:
    // The language list is captured by value, so the callback stays valid after this call returns
    // and gives the same list on every call.
    BundleNameReader reader(std::vector<std::string> languages) const {
        return BundleNameReader(mac.sharedRoot(), [languages] { return languages; });
    }

    // Every bundle gets the same identifier and name; file paths in files are relative to the
    // bundle. The returned string is what the tests pass on as the bundle path.
    std::string addApp(const std::string& path, std::map<std::string, std::string> files,
                       PlistValue::Dictionary extra = {}) {
        velmora::sim::MacBuilder::AppBundle app;
        app.path = path;
        app.bundleIdentifier = "de.example.app";
        app.name = "Plain";
        app.extraInfo = std::move(extra);
        app.files = std::move(files);
        return mac.build().addApp(app);
    }

    PlistValue::Dictionary info(const std::string& bundle) const {
        // Reads the bundle's real Info.plist with a 1 << 20 (1,048,576) byte limit and
        // dereferences the dictionary without a check, so every bundle used here must have a
        // dictionary at its root.
        return *PlistValue::readFromFile(mac.host(bundle + "/Contents/Info.plist"), 1 << 20).dictionary();
    }

    TempMac mac;
};

// The German.lproj table holding "Alt" is also present, so "Taschenrechner" for de-DE shows that
// de.lproj is tried before the legacy folder.
TEST_F(BundleNameReaderTests, LocalisedNamesFollowThePreferredLanguages) {
    const std::string bundle = addApp(
        "/Applications/Rechner.app",
        {{"Contents/Resources/de.lproj/InfoPlist.strings",
          utf16le(u"/* Deutsch */\n\"CFBundleDisplayName\" = \"Taschenrechner\";\n")},
         {"Contents/Resources/German.lproj/InfoPlist.strings", "\"CFBundleDisplayName\" = \"Alt\";"},
         {"Contents/Resources/fr.lproj/InfoPlist.strings", "\"CFBundleName\" = \"Calculette\";"},
         {"Contents/Resources/en.lproj/InfoPlist.strings", "\"CFBundleDisplayName\" = \"Calculator\";"}});
    // For "fr-CH", "de" the fr folder supplies CFBundleName, so the first language with any
    // matching folder wins even though de has a display name.
    const struct {
        std::vector<std::string> languages;
        const char* name;
    } cases[] = {
        {{"de-DE"}, "Taschenrechner"},  // UTF-16 strings file with a byte-order mark
        {{"fr-CH", "de"}, "Calculette"},
        {{"ja"}, "Taschenrechner"},  // the development region "de" comes before "en"
    };
    // A new reader is built for each case because the language list is fixed when the reader is
    // made.
    for (const auto& c : cases) {
        EXPECT_EQ(reader(c.languages).displayName(bundle, info(bundle)), c.name);
    }
}

TEST_F(BundleNameReaderTests, LegacyFoldersTablesAndFallbacks) {
    const std::string legacy =
        addApp("/Applications/Alt.app", {{"Contents/Resources/German.lproj/InfoPlist.strings",
                                          "\"CFBundleDisplayName\" = \"Altes Programm\";"}});
    // Only the legacy German.lproj folder exists, so the "de" tag has to map to it.
    EXPECT_EQ(reader({"de"}).displayName(legacy, info(legacy)), "Altes Programm");

    // A German table without names ends the search: the Info.plist decides, English is never read.
    const std::string silent =
        addApp("/Applications/Still.app",
               {{"Contents/Resources/de.lproj/InfoPlist.strings", "\"NSHumanReadableCopyright\" = \"©\";"},
                {"Contents/Resources/en.lproj/InfoPlist.strings", "\"CFBundleDisplayName\" = \"English\";"}},
               {{"CFBundleDisplayName", "Stille App"}});
    EXPECT_EQ(reader({"de"}).displayName(silent, info(silent)), "Stille App");

    // A loctable entry that is a dictionary beats the strings file; one that is not is passed over.
    PlistValue table(PlistValue::Dictionary{
        {"de", PlistValue(PlistValue::Dictionary{{"CFBundleDisplayName", "Aus der Tabelle"}})},
        {"fr", "kein Wörterbuch"}});
    const std::string tabled = addApp(
        "/Applications/Tabelle.app",
        {{"Contents/Resources/InfoPlist.loctable", table.serialize(velmora::support::PlistFormat::binary)},
         {"Contents/Resources/de.lproj/InfoPlist.strings", "\"CFBundleDisplayName\" = \"Datei\";"},
         {"Contents/Resources/fr.lproj/InfoPlist.strings", "\"CFBundleDisplayName\" = \"Fichier\";"}});
    EXPECT_EQ(reader({"de"}).displayName(tabled, info(tabled)), "Aus der Tabelle");
    // The fr entry in the table is a string, not a dictionary, so the search goes on to fr.lproj
    // and its strings file.
    EXPECT_EQ(reader({"fr"}).displayName(tabled, info(tabled)), "Fichier");

    // Without names anywhere: the file name, then the last resort.
    EXPECT_EQ(reader({}).displayName("/Applications/Nur Datei.app", {}), "Nur Datei");
    // The bundle file name ".app" has an empty stem and the CFBundleName is only whitespace, so
    // neither gives a name and the fixed fallback is returned.
    EXPECT_EQ(reader({}).displayName("/Applications/.app", {{"CFBundleName", " \t"}}), "Unbenannte App");
}

// The resources folder is opened once and each candidate asked inside it: links on the way are still
// followed inside the root, and anything but a regular file of at most 1 MiB is passed over.
TEST_F(BundleNameReaderTests, LocalisedStringsAreReachedThroughLinksButOnlyAsRegularFiles) {
    const std::string strings = "\"CFBundleDisplayName\" = \"Verlinkt\";";
    // These shared targets lie outside every bundle; the link cases below point at them by
    // absolute path.
    mac.build().addFile("/Library/Geteilt/de.strings", strings);
    mac.build().addFile("/Library/Geteilt/de.lproj/InfoPlist.strings", strings);
    mac.build().addFile("/Library/Geteilt/InfoPlist.loctable",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>de</key>"
                        "<dict><key>CFBundleDisplayName</key><string>Verlinkt</string></dict></dict></plist>");
    const struct {
        const char* label;
        std::function<void(const std::string& resources)> arrange;
        const char* name;
    } cases[] = {
        {"strings file links out of the bundle (absolute, re-rooted)",
         [&](const std::string& resources) {
             // The absolute link target has to be resolved inside the TempMac root, not against
             // the host's own /Library.
             mac.build().addDirectory(resources + "/de.lproj");
             mac.build().addSymlink(resources + "/de.lproj/InfoPlist.strings", "/Library/Geteilt/de.strings");
         },
         "Verlinkt"},
        {"language folder is a relative link",
         [&](const std::string& resources) {
             mac.build().addFile(resources + "/Deutsch/InfoPlist.strings", strings);
             // A relative target is resolved against the link's own folder, which here is the
             // resources folder.
             mac.build().addSymlink(resources + "/de.lproj", "Deutsch");
         },
         "Verlinkt"},
        {"resources folder is a link",
         [&](const std::string& resources) { mac.build().addSymlink(resources, "/Library/Geteilt"); },
         "Verlinkt"},
        {"table is a link",
         [&](const std::string& resources) {
             mac.build().addSymlink(resources + "/InfoPlist.loctable", "/Library/Geteilt/InfoPlist.loctable");
         },
         "Verlinkt"},
        {"strings file is a FIFO",
         [&](const std::string& resources) {
             mac.build().addDirectory(resources + "/de.lproj");
             // ASSERT_EQ inside the void lambda only returns from the lambda on failure, so the
             // loop below still runs its check.
             ASSERT_EQ(::mkfifo(mac.host(resources + "/de.lproj/InfoPlist.strings").c_str(), 0600), 0);
         },
         "Eigener Name"},
        {"strings file is a folder",
         [&](const std::string& resources) { mac.build().addDirectory(resources + "/de.lproj/InfoPlist.strings"); },
         "Eigener Name"},
        {"strings file is a dangling link",
         [&](const std::string& resources) {
             mac.build().addDirectory(resources + "/de.lproj");
             mac.build().addSymlink(resources + "/de.lproj/InfoPlist.strings", "/Library/fehlt.strings");
         },
         "Eigener Name"},
        {"strings file above 1 MiB",
         [&](const std::string& resources) {
             // The file is padded to 1,048,577 bytes, one byte over the 1 MiB limit, so the whole
             // file is rejected and not cut short.
             mac.build().addFile(resources + "/de.lproj/InfoPlist.strings",
                                 strings + std::string(1'048'577 - strings.size(), ' '));
         },
         "Eigener Name"},
        {"resources missing", [](const std::string&) {}, "Eigener Name"},
    };
    // The counter gives each case its own bundle path, so one case's links and files cannot leak
    // into the next.
    int number = 0;
    for (const auto& c : cases) {
        const std::string bundle =
            addApp("/Applications/Fall " + std::to_string(++number) + ".app", {}, {{"CFBundleDisplayName", "Eigener Name"}});
        // The arrangement runs after the bundle exists, so it can replace or add to the bundle's
        // resources folder.
        c.arrange(bundle + "/Contents/Resources");
        EXPECT_EQ(reader({"de"}).displayName(bundle, info(bundle)), c.name) << c.label;
    }
}

TEST_F(BundleNameReaderTests, StringsFilesAreBoundedAndMustDecode) {
    const std::string big(1'048'576, ' ');
    // The prefix is 21 bytes, so the first case totals exactly 1,048,576 bytes and is read, while
    // the second is 1,048,577 and is refused.
    const struct {
        std::string bytes;
        bool read;
    } cases[] = {
        {"\"CFBundleName\" = \"A\";" + big.substr(0, 1'048'576 - 21), true},
        {"\"CFBundleName\" = \"A\";" + big.substr(0, 1'048'576 - 20), false},
        {"\x22\x00\x41\x00\x22\x00\x3B\x00", false},  // UTF-16 without a byte-order mark
        {"\"A\" = \"\xFF\";", false},
        {"\xEF\xBB\xBF\"CFBundleName\" = \"A\";", true},  // a UTF-8 byte-order mark is read past
    };
    for (const auto& c : cases) {
        // Each case writes the same path and then reads it.
        mac.build().addFile("/Library/x.strings", c.bytes);
        // readDictionary takes mac.root() directly rather than the shared root the reader helper
        // uses.
        EXPECT_EQ(BundleNameReader::readDictionary(mac.root(), "/Library/x.strings").has_value(), c.read)
            << c.bytes.size();
    }
}

TEST(BundleNameReaderStaticTests, LocalisationCandidates) {
    using Tags = std::vector<std::optional<std::string>>;
    // "de" follows "de-CH" and maps to the legacy name "German"; each entry appears only once
    // although "English" and "en" in the input could each produce both names.
    EXPECT_EQ(BundleNameReader::localizationCandidates(Tags{"de-CH", "English", "en"}),
              (std::vector<std::string>{"de-CH", "de_CH", "de", "German", "English", "en"}));
    // Underscore tags are also given the hyphen form, and each shorter prefix is tried in both
    // forms down to the bare language.
    EXPECT_EQ(BundleNameReader::localizationCandidates(Tags{"zh_Hans_TW"}),
              (std::vector<std::string>{"zh-Hans-TW", "zh_Hans_TW", "zh-Hans", "zh_Hans", "zh"}));
    // The upper-case tag is kept as given, and it still maps to the legacy name "English".
    EXPECT_EQ(BundleNameReader::localizationCandidates(Tags{"EN"}),
              (std::vector<std::string>{"EN", "English"}));
    // A null tag, a tag with "..", one with a dot and one ending in ".lproj" are all dropped; with
    // every tag rejected the result is "de" and "German".
    EXPECT_EQ(BundleNameReader::localizationCandidates(Tags{std::nullopt, "../x", "de-a.b", "Base.lproj"}),
              (std::vector<std::string>{"de", "German"}));
}

TEST(BundleNameReaderStaticTests, SanitisingAndCleaning) {
    const std::string c127(127, 'a');
    // Whitespace runs collapse to one space and are trimmed, zero-width spaces are removed, and
    // names longer than 128 characters are cut to 127 plus "…".
    const std::pair<std::string, std::string> sanitised[] = {
        {"  Zwei\tWorte\n", "Zwei Worte"},
        {"Null\u200BBreite", "NullBreite"},
        {std::string(128, 'x'), std::string(128, 'x')},
        {std::string(129, 'x'), std::string(127, 'x') + "…"},
        {std::string(126, 'y') + " " + std::string(73, 'z'), std::string(126, 'y') + "…"},
        {std::string(200, 'e'), std::string(127, 'e') + "…"},
    };
    for (const auto& [input, expected] : sanitised) {
        EXPECT_EQ(BundleNameReader::sanitizedName(input), expected) << input.size();
    }
    // The ".app" suffix is stripped but the space before it is kept; in the next case only
    // whitespace is left, which gives no name.
    EXPECT_EQ(BundleNameReader::cleanedName(std::string_view("Foo .app")), "Foo ");
    EXPECT_EQ(BundleNameReader::cleanedName(std::string_view(" .app")), std::nullopt);
    const PlistValue number(std::int64_t{3});
    // A value that is not a string and a null pointer both give no name.
    EXPECT_EQ(BundleNameReader::cleanedName(&number), std::nullopt);
    EXPECT_EQ(BundleNameReader::cleanedName(static_cast<const PlistValue*>(nullptr)), std::nullopt);
}

// Reuses the fixture so AppBundleInfo tests can build bundles and readers the same way.
class AppBundleInfoTests : public BundleNameReaderTests {};

TEST_F(AppBundleInfoTests, ReadsIdentifiersVersionsAndExecutable) {
    velmora::sim::MacBuilder::AppBundle app;
    app.path = "/Applications/Foo.app";
    app.bundleIdentifier = "de.example.foo";
    app.name = "Foo";
    // With an empty executable name the executable path below still ends in "Foo" inside
    // Contents/MacOS.
    app.executableName = "";
    // CFBundleVersion is an integer here, so buildVersion comes back empty; only string values are
    // taken.
    app.extraInfo = {{"CFBundleVersion", std::int64_t{7}}};
    mac.build().addApp(app);
    const BundleNameReader names = reader({"de"});
    auto info = AppBundleInfo::read(mac.root(), "/Applications/Foo.app", names);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->bundleID, "de.example.foo");
    EXPECT_EQ(info->name, "Foo");
    EXPECT_EQ(info->shortVersion, "1.0");
    EXPECT_EQ(info->buildVersion, std::nullopt);
    EXPECT_EQ(info->executablePath, "/Applications/Foo.app/Contents/MacOS/Foo");
    EXPECT_EQ(info->wrappedBundlePath, std::nullopt);

    const struct {
        PlistValue executable;
        std::optional<std::string> path;
    } executables[] = {{"Tool", "/Applications/Foo.app/Contents/MacOS/Tool"},
                       {"../x", std::nullopt},
                       {"..", std::nullopt},
                       {std::int64_t{1}, std::nullopt}};
    for (const auto& c : executables) {
        // An empty CFBundleIdentifier gives no bundle ID, and an executable name that climbs out
        // of MacOS with ".." or is not a string gives no executable path.
        app.extraInfo = {{"CFBundleExecutable", c.executable}, {"CFBundleIdentifier", ""}};
        // The bundle is rebuilt at the same path with the new extra keys before each read.
        mac.build().addApp(app);
        info = AppBundleInfo::read(mac.root(), "/Applications/Foo.app", names);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->executablePath, c.path);
        EXPECT_EQ(info->bundleID, std::nullopt);
        // A caller that knows the Contents folder is there gets the same facts.
        EXPECT_EQ(AppBundleInfo::readWithContentsFolder(mac.root(), "/Applications/Foo.app", names), info);
    }
}

TEST_F(AppBundleInfoTests, UnusablePropertyListsAndWrappedApplications) {
    const BundleNameReader names = reader({"de"});
    velmora::sim::MacBuilder::AppBundle app;
    app.path = "/Applications/Leer.app";
    app.name = "Leer";
    app.info = PlistValue(PlistValue::Dictionary{});
    mac.build().addApp(app);
    // An Info.plist with an empty dictionary is not enough to make a bundle; an array root and a
    // FIFO fail the same way below.
    EXPECT_FALSE(AppBundleInfo::read(mac.root(), "/Applications/Leer.app", names));
    app.info = PlistValue(PlistValue::Array{"a"});
    mac.build().addApp(app);
    EXPECT_FALSE(AppBundleInfo::read(mac.root(), "/Applications/Leer.app", names));
    // The file is replaced by a FIFO to check that a non-regular Info.plist is refused.
    std::filesystem::remove(mac.host("/Applications/Leer.app/Contents/Info.plist"));
    ASSERT_EQ(::mkfifo(mac.host("/Applications/Leer.app/Contents/Info.plist").c_str(), 0644), 0);
    EXPECT_FALSE(AppBundleInfo::read(mac.root(), "/Applications/Leer.app", names));

    // A wrapped iOS application: the inner flat bundle is read, its name localised from its own folder.
    PlistValue inner(PlistValue::Dictionary{{"CFBundleIdentifier", "de.example.spiel"},
                                            {"CFBundleName", "Spiel"},
                                            {"CFBundleDevelopmentRegion", "en"},
                                            {"CFBundleExecutable", "Spiel"}});
    // The inner bundle is flat: its Info.plist, language folders and executable sit directly in
    // its top folder with no Contents folder.
    mac.build().addFile("/Applications/Spiel.app/Wrapper/Spiel.app/Info.plist",
                        inner.serialize(velmora::support::PlistFormat::binary));
    mac.build().addFile("/Applications/Spiel.app/Wrapper/Spiel.app/de.lproj/InfoPlist.strings",
                        "\"CFBundleDisplayName\" = \"Das Spiel\";");
    // The relative link is resolved from the outer bundle folder and leads to the single inner
    // application.
    mac.build().addSymlink("/Applications/Spiel.app/WrappedBundle", "Wrapper/Spiel.app");
    auto info = AppBundleInfo::read(mac.root(), "/Applications/Spiel.app", names);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->bundleID, "de.example.spiel");
    EXPECT_EQ(info->name, "Das Spiel");
    EXPECT_EQ(info->wrappedBundlePath, "/Applications/Spiel.app/Wrapper/Spiel.app");
    EXPECT_EQ(info->executablePath, "/Applications/Spiel.app/Wrapper/Spiel.app/Spiel");

    // Two inner applications: the outer folder is read, and it has no Info.plist.
    mac.build().addFile("/Applications/Spiel.app/Wrapper/Zwei.app/Info.plist",
                        inner.serialize(velmora::support::PlistFormat::xml));
    // A second inner .app makes the wrapper ambiguous, so the outer folder is read, and without
    // its own Info.plist no info comes back.
    EXPECT_FALSE(AppBundleInfo::read(mac.root(), "/Applications/Spiel.app", names));
}

}  // namespace
}  // namespace ostrakit
