/*
 * Tests MacBuilder, which lays out a simulated Mac inside a host folder: the directory layout and
 * its links, path checks, reopening an existing Mac with its state, app bundles, launchd plists,
 * TCC databases, batched writes, preferences and software-update plists, Homebrew casks, signature
 * records and the JSON state files. Most tests switch tool links off and inspect the host files
 * directly. State kept under .simulator is parsed back as JSON or through the matching fromJson
 * reader.
 */
#include "Simulator/MacBuilder.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Support/Sha256.hpp"
#include "TemporaryFolder.hpp"

namespace velmora::sim {
namespace {

namespace fs = std::filesystem;

// With tool links off only the file layout is built, and bin/launchctl stays absent, as the layout
// test checks.
MacBuilder::Options withoutTools() {
    MacBuilder::Options options;
    options.toolLinks = false;
    return options;
}

// When format is given, it receives the format that parse detected.
PlistValue readPlist(const fs::path& file, PlistFormat* format = nullptr) {
    return PlistValue::parse(readHostFile(file), format);
}

TEST(MacBuilderTests, CreatesTheMacLayoutWithRootRelativeLinksAndTheConsoleUser) {
    TemporaryFolder folder;
    MacBuilder::Options options = withoutTools();
    // Non-default user settings make their effect on the home paths and the directory file
    // visible.
    options.userName = "bernd";
    options.uid = 502;
    options.admin = false;
    options.realName = "Bernd Muster";
    MacBuilder builder(folder.path(), options);

    for (const char* path : {"Applications",
                             "System/Applications",
                             "System/Library/CoreServices",
                             "Library/LaunchAgents",
                             "Library/LaunchDaemons",
                             "Library/Preferences",
                             "Library/Application Support/com.apple.TCC",
                             "Users/bernd/Applications",
                             "Users/bernd/Library/LaunchAgents",
                             "Users/bernd/Library/Preferences",
                             "Users/bernd/Library/Application Support/com.apple.TCC",
                             "Users/bernd/Library/Caches",
                             "Users/bernd/Library/Containers",
                             "Users/bernd/Library/Group Containers",
                             "Users/bernd/.Trash",
                             "private/etc",
                             "private/var",
                             "private/tmp",
                             "bin",
                             "usr/bin",
                             "usr/sbin",
                             "usr/libexec/ApplicationFirewall",
                             ".simulator"}) {
        EXPECT_TRUE(fs::is_directory(folder.path() / path)) << path;
    }
    for (const char* link : {"etc", "var", "tmp"}) {
        // etc, var and tmp are relative links into private, so they resolve inside the root rather
        // than to the host's /private.
        EXPECT_EQ(fs::read_symlink(folder.path() / link), fs::path("private") / link);
        EXPECT_TRUE(fs::is_directory(folder.path() / link)) << "resolves inside the root: " << link;
    }
    EXPECT_TRUE(fs::is_regular_file(folder.path() / "Library/Application Support/com.apple.TCC/TCC.db"));
    EXPECT_TRUE(
        fs::is_regular_file(folder.path() / "Users/bernd/Library/Application Support/com.apple.TCC/TCC.db"));
    // symlink_status does not follow links, so even a dangling tool link would count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.path() / "bin/launchctl")));

    const auto directory =
        nlohmann::ordered_json::parse(readHostFile(folder.path() / ".simulator/directory.json"));
    EXPECT_EQ(directory["consoleUser"], "bernd");
    // The configured user is the second entry of users, with gid 20 and a home under /Users.
    EXPECT_EQ(directory["users"][1], (nlohmann::ordered_json{{"name", "bernd"},
                                                             {"uid", 502},
                                                             {"gid", 20},
                                                             {"home", "/Users/bernd"},
                                                             {"realName", "Bernd Muster"}}));
    EXPECT_EQ(directory["groups"][2]["name"], "admin");
    // With admin false, the admin group holds only root.
    EXPECT_EQ(directory["groups"][2]["members"], nlohmann::ordered_json::array({"root"}));
    // realUids starts empty; mapRealUid fills it.
    EXPECT_EQ(directory["realUids"], nlohmann::ordered_json::object());
}

TEST(MacBuilderTests, RefusesPathsThatAreNotAbsoluteOrLeaveTheRoot) {
    TemporaryFolder folder;
    MacBuilder builder(folder / "mac", withoutTools());
    struct Case {
        std::string path;
        bool accepted;
    };
    // Accepted: absolute paths and forms starting with ~ for the home. Rejected: relative or empty
    // paths, .. climbing out of the root, an embedded NUL, and ~name forms.
    const Case cases[] = {
        {"/Library/x", true},    {"~/x", true},  {"~", true},
        {"Library/x", false},    {"", false},    {"/Library/../../x", false},
        {"~/../../../x", false}, {"/..", false}, {std::string("/a\0b", 4), false},
        {"~bernd/x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.accepted) {
            // Accepted paths go only through hostPath, which writes nothing; rejected ones go
            // through addFile, which must throw.
            EXPECT_NO_THROW(builder.hostPath(c.path));
        } else {
            EXPECT_THROW(builder.addFile(c.path, "x"), SimulatorError);
        }
    }
    // The folder beside the mac root stays empty, so no rejected write landed outside it.
    EXPECT_FALSE(fs::exists(folder / "x"));
    // File names handed to the launchd and preference helpers are checked too.
    EXPECT_THROW(builder.addRawLaunchdPlist(LaunchdFolder::userAgents, "../../x.plist", "x"), SimulatorError);
    EXPECT_THROW(builder.addPreference(PreferenceScope::user, "../x", PlistValue()), SimulatorError);
}

TEST(MacBuilderTests, RefusesAnExistingMacAndOpensItWithItsState) {
    TemporaryFolder folder;
    {
        MacBuilder builder(folder.path(), withoutTools());
        SecurityState security;
        security.gatekeeper = false;
        builder.setSecurity(security);
        builder.addSignature("/Applications/A.app", signatures::adHoc("a"));
        builder.setLaunchdService("system", "de.test.d",
                                  {true, false, 42, 0, "/Library/LaunchDaemons/d.plist"});
        builder.mapRealUid(1000, "anna");
    }
    // The constructor refuses a folder that already holds a Mac; open() is the way to reuse one.
    EXPECT_THROW(MacBuilder(folder.path(), withoutTools()), SimulatorError);

    MacBuilder reopened = MacBuilder::open(folder.path());
    EXPECT_EQ(reopened.userName(), "anna");
    // The default uid 501 comes back on reopening.
    EXPECT_EQ(reopened.uid(), 501u);
    EXPECT_FALSE(reopened.security().gatekeeper);
    EXPECT_EQ(reopened.signatures().byPath.at("/Applications/A.app"), signatures::adHoc("a"));
    EXPECT_EQ(reopened.launchdState().domains.at("system").at("de.test.d").pid, 42);
    EXPECT_EQ(reopened.directory().realUids.at(1000), "anna");

    TemporaryFolder empty;
    // open() on an empty folder throws, since there is no state to read.
    EXPECT_THROW(MacBuilder::open(empty.path()), SimulatorError);
}

TEST(MacBuilderTests, AppBundleCarriesInfoPlistKeysReceiptExtraFilesAndSignature) {
    TemporaryFolder folder;
    MacBuilder builder(folder.path(), withoutTools());
    MacBuilder::AppBundle app;
    app.path = "/Applications/Rechner Plus.app";
    app.bundleIdentifier = "de.test.rechner";
    app.name = "Rechner Plus";
    app.shortVersion = "2.1";
    app.buildVersion = "210";
    app.executableName = "RechnerPlus";
    app.infoFormat = PlistFormat::binary;
    app.extraInfo["LSUIElement"] = true;
    app.files["Contents/Resources/de.lproj/InfoPlist.strings"] = "\"CFBundleName\" = \"Rechner\";\n";
    // sizedFiles give only a size, here 5 MiB, with no content.
    app.sizedFiles["Contents/Resources/Daten.bin"] = 5 * 1024 * 1024;
    app.appStoreReceipt = true;
    app.signature = signatures::appStore("de.test.rechner", "ABCDE12345", "Test GmbH");
    EXPECT_EQ(builder.addApp(app), "/Applications/Rechner Plus.app");

    const fs::path bundle = folder.path() / "Applications/Rechner Plus.app";
    PlistFormat format = PlistFormat::xml;
    const PlistValue info = readPlist(bundle / "Contents/Info.plist", &format);
    // Info.plist is written in the requested binary format.
    EXPECT_EQ(format, PlistFormat::binary);
    EXPECT_EQ(*info.stringForKey("CFBundleIdentifier"), "de.test.rechner");
    EXPECT_EQ(*info.stringForKey("CFBundleName"), "Rechner Plus");
    EXPECT_EQ(*info.stringForKey("CFBundleShortVersionString"), "2.1");
    EXPECT_EQ(*info.stringForKey("CFBundleVersion"), "210");
    EXPECT_EQ(*info.stringForKey("CFBundleExecutable"), "RechnerPlus");
    EXPECT_EQ(info.booleanForKey("LSUIElement"), true);
    EXPECT_TRUE(fs::is_regular_file(bundle / "Contents/MacOS/RechnerPlus"));
    EXPECT_TRUE(fs::is_regular_file(bundle / "Contents/_MASReceipt/receipt"));
    EXPECT_EQ(fs::file_size(bundle / "Contents/Resources/Daten.bin"), 5u * 1024 * 1024);
    EXPECT_EQ(readHostFile(bundle / "Contents/Resources/de.lproj/InfoPlist.strings"),
              "\"CFBundleName\" = \"Rechner\";\n");
    EXPECT_EQ(builder.signatures().byPath.at("/Applications/Rechner Plus.app").teamIdentifier, "ABCDE12345");

    // Empty texts leave their keys out; raw bytes replace the Info.plist entirely.
    MacBuilder::AppBundle bare;
    bare.path = "/Applications/Kahl.app";
    bare.name = "Kahl";
    // Empty texts leave their keys out; bundleIdentifier was never set, so its key is absent as
    // well.
    bare.shortVersion.clear();
    builder.addApp(bare);
    const PlistValue bareInfo = readPlist(folder.path() / "Applications/Kahl.app/Contents/Info.plist");
    EXPECT_EQ(bareInfo.get("CFBundleIdentifier"), nullptr);
    EXPECT_EQ(bareInfo.get("CFBundleShortVersionString"), nullptr);
    MacBuilder::AppBundle broken;
    broken.path = "/Applications/Kaputt.app";
    broken.name = "Kaputt";
    // rawInfo is written as the whole Info.plist; here it is malformed, so tryParse gives nullopt.
    broken.rawInfo = "<plist><dict><key>";
    builder.addApp(broken);
    EXPECT_EQ(
        PlistValue::tryParse(readHostFile(folder.path() / "Applications/Kaputt.app/Contents/Info.plist")),
        std::nullopt);
}

TEST(MacBuilderTests, LaunchdPlistsLandInTheirFolderWithTheGivenKeysAndFormat) {
    TemporaryFolder folder;
    MacBuilder builder(folder.path(), withoutTools());
    MacBuilder::LaunchdPlist agent;
    agent.folder = LaunchdFolder::userAgents;
    agent.label = "de.test.agent";
    agent.programArguments = std::vector<std::string>{"/bin/bash", "/Users/anna/x.sh"};
    agent.runAtLoad = true;
    agent.keepAlive = PlistValue(PlistValue::Dictionary{{"SuccessfulExit", false}});
    agent.sessionTypes = std::vector<std::string>{"Aqua"};
    agent.environment = std::map<std::string, std::string>{{"PATH", "/usr/bin"}};
    agent.format = PlistFormat::binary;
    // A user agent lands in the home LaunchAgents folder under its label plus .plist.
    EXPECT_EQ(builder.addLaunchdPlist(agent), "/Users/anna/Library/LaunchAgents/de.test.agent.plist");

    MacBuilder::LaunchdPlist daemon;
    daemon.folder = LaunchdFolder::systemDaemons;
    daemon.label = "de.test.daemon";
    daemon.program = "/Library/PrivilegedHelperTools/de.test.daemon";
    daemon.disabled = true;
    // fileName overrides the name built from the label.
    daemon.fileName = "anders.plist";
    EXPECT_EQ(builder.addLaunchdPlist(daemon), "/Library/LaunchDaemons/anders.plist");
    // Raw plists are written verbatim, with no parsing.
    EXPECT_EQ(builder.addRawLaunchdPlist(LaunchdFolder::systemAgents, "kaputt.plist", "kein plist"),
              "/Library/LaunchAgents/kaputt.plist");

    PlistFormat format = PlistFormat::xml;
    const PlistValue agentPlist =
        readPlist(folder.path() / "Users/anna/Library/LaunchAgents/de.test.agent.plist", &format);
    EXPECT_EQ(format, PlistFormat::binary);
    EXPECT_EQ(*agentPlist.stringForKey("Label"), "de.test.agent");
    EXPECT_EQ(agentPlist.get("ProgramArguments")->array()->size(), 2u);
    EXPECT_EQ(agentPlist.booleanForKey("RunAtLoad"), true);
    EXPECT_EQ(agentPlist.get("KeepAlive")->booleanForKey("SuccessfulExit"), false);
    EXPECT_EQ(*agentPlist.get("EnvironmentVariables")->stringForKey("PATH"), "/usr/bin");
    // Only ProgramArguments was set, so no Program key is written.
    EXPECT_EQ(agentPlist.get("Program"), nullptr);

    const PlistValue daemonPlist = readPlist(folder.path() / "Library/LaunchDaemons/anders.plist", &format);
    // Without a format the plist is XML.
    EXPECT_EQ(format, PlistFormat::xml);
    EXPECT_EQ(*daemonPlist.stringForKey("Program"), "/Library/PrivilegedHelperTools/de.test.daemon");
    EXPECT_EQ(daemonPlist.booleanForKey("Disabled"), true);
    EXPECT_EQ(readHostFile(folder.path() / "Library/LaunchAgents/kaputt.plist"), "kein plist");

    EXPECT_EQ(builder.launchctlDomain(LaunchdFolder::userAgents), "gui/501");
    EXPECT_EQ(builder.launchctlDomain(LaunchdFolder::systemAgents), "gui/501");
    // User and system agents both map to the gui domain of uid 501; system daemons map to system.
    EXPECT_EQ(builder.launchctlDomain(LaunchdFolder::systemDaemons), "system");
}

TEST(MacBuilderTests, GrantsGoToTheirDatabaseAndReplaceRowsWithTheSameKey) {
    TemporaryFolder folder;
    MacBuilder builder(folder.path(), withoutTools());
    TCCGrant camera;
    camera.service = "kTCCServiceCamera";
    camera.client = "de.test.app";
    camera.lastModified = 1790000000;
    builder.addGrant(TCCScope::user, camera);
    camera.authValue = TCCGrant::AuthValue::denied;
    // Same service and client again, so the row is replaced: one row remains, now denied, stored
    // as 0.
    builder.addGrant(TCCScope::user, camera);
    TCCGrant events;
    events.service = "kTCCServiceAppleEvents";
    events.client = "/usr/local/bin/werkzeug";
    events.clientType = TCCGrant::ClientType::path;
    events.indirectObject = "com.apple.finder";
    builder.addGrant(TCCScope::system, events);

    SQLite::Database user(
        (folder.path() / "Users/anna/Library/Application Support/com.apple.TCC/TCC.db").string());
    SQLite::Statement userRows(user,
                               "SELECT auth_value, indirect_object_identifier, last_modified FROM access");
    ASSERT_TRUE(userRows.executeStep());
    EXPECT_EQ(userRows.getColumn(0).getInt(), 0);
    // With no indirect object, the column holds UNUSED.
    EXPECT_EQ(userRows.getColumn(1).getString(), "UNUSED");
    EXPECT_EQ(userRows.getColumn(2).getInt64(), 1790000000);
    EXPECT_FALSE(userRows.executeStep());

    SQLite::Database system((folder.path() / "Library/Application Support/com.apple.TCC/TCC.db").string());
    SQLite::Statement systemRows(system,
                                 "SELECT client, client_type, indirect_object_identifier FROM access");
    ASSERT_TRUE(systemRows.executeStep());
    EXPECT_EQ(systemRows.getColumn(0).getString(), "/usr/local/bin/werkzeug");
    // A path client is stored with client_type 1.
    EXPECT_EQ(systemRows.getColumn(1).getInt(), 1);
    EXPECT_EQ(systemRows.getColumn(2).getString(), "com.apple.finder");
}

TEST(MacBuilderTests, BatchWritesStateAndGrantsWhenItEnds) {
    TemporaryFolder folder;
    MacBuilder builder(folder.path(), withoutTools());
    const fs::path securityFile = folder.path() / ".simulator/security.json";
    const fs::path database = folder.path() / "Library/Application Support/com.apple.TCC/TCC.db";
    const auto rowCount = [&] {
        SQLite::Database db(database.string());
        return db.execAndGet("SELECT COUNT(*) FROM access").getInt();
    };
    {
        // Writes are held back until the batch is destroyed at the end of this scope.
        MacBuilder::Batch batch(builder);
        builder.setSecurity(SecurityState{});
        TCCGrant grant;
        grant.service = "kTCCServiceScreenCapture";
        grant.client = "de.test.app";
        builder.addGrant(TCCScope::system, grant);
        EXPECT_FALSE(fs::exists(securityFile));
        // Inside the batch, neither the state file nor the grant row exists yet.
        EXPECT_EQ(rowCount(), 0);
    }
    // Leaving the scope wrote both.
    EXPECT_TRUE(fs::exists(securityFile));
    EXPECT_EQ(rowCount(), 1);
}

TEST(MacBuilderTests, PreferencesSoftwareUpdateAndSizedFiles) {
    TemporaryFolder folder;
    MacBuilder builder(folder.path(), withoutTools());
    PlistValue settings;
    settings.dictionary()->emplace("Farbe", "blau");
    builder.addPreference(PreferenceScope::user, "de.test.app", settings, PlistFormat::xml);
    EXPECT_EQ(readPlist(folder.path() / "Users/anna/Library/Preferences/de.test.app.plist"), settings);

    MacBuilder::SoftwareUpdate update;
    update.keys = {{"AutomaticCheckEnabled", true}, {"AutomaticDownload", false}};
    update.recommendedUpdates = {{"MSU_1", "KEY_1", "macOS 15.7.2", "15.7.2", support::Date{800000000}},
                                 {"MSU_2", "KEY_2", "Safari", std::nullopt, std::nullopt}};
    update.lastSuccessfulCheck = support::Date{815000000};
    builder.setSoftwareUpdate(update);
    const PlistValue plist = readPlist(folder.path() / "Library/Preferences/com.apple.SoftwareUpdate.plist");
    EXPECT_EQ(plist.booleanForKey("AutomaticCheckEnabled"), true);
    EXPECT_EQ(plist.booleanForKey("AutomaticDownload"), false);
    // Keys not listed are left out, not given a default.
    EXPECT_EQ(plist.get("CriticalUpdateInstall"), nullptr);
    const auto& updates = *plist.get("RecommendedUpdates")->array();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(*updates[0].stringForKey("Identifier"), "MSU_1");
    EXPECT_EQ(*updates[0].stringForKey("Product Key"), "KEY_1");
    EXPECT_EQ(*updates[0].stringForKey("Display Version"), "15.7.2");
    EXPECT_EQ(updates[1].get("Display Version"), nullptr);
    EXPECT_EQ(plist.get("FirstOfferDateDictionary")->get("KEY_1")->date(), support::Date{800000000});
    EXPECT_EQ(plist.get("LastSuccessfulDate")->date(), support::Date{815000000});

    // 3,000,000,000 bytes exceeds 32 bits; the ~ path lands in the user's home.
    builder.addSizedFile("~/Library/Caches/gross.bin", 3'000'000'000ULL);
    EXPECT_EQ(fs::file_size(folder.path() / "Users/anna/Library/Caches/gross.bin"), 3'000'000'000ULL);
    struct stat info {};
    ASSERT_EQ(::stat((folder.path() / "Users/anna/Library/Caches/gross.bin").c_str(), &info), 0);
    // st_blocks counts 512-byte units, so less than 1 MiB allocated shows the file is sparse, not
    // filled.
    EXPECT_LT(info.st_blocks * 512, 1024 * 1024) << "sparse";
}

TEST(MacBuilderTests, HomebrewCaskHasVersionLinksReceiptAndConfig) {
    TemporaryFolder folder;
    MacBuilder builder(folder.path(), withoutTools());
    MacBuilder::HomebrewCask cask;
    cask.token = "werkbank";
    cask.version = "3.2.1";
    cask.apps = {"/Applications/Werkbank.app", "~/Applications/Werkbank Hilfe.app"};
    builder.addHomebrewCask(cask);

    const fs::path caskFolder = folder.path() / "opt/homebrew/Caskroom/werkbank";
    // The version folder holds absolute links to the apps, with ~ expanded.
    EXPECT_EQ(fs::read_symlink(caskFolder / "3.2.1/Werkbank.app"), "/Applications/Werkbank.app");
    EXPECT_EQ(fs::read_symlink(caskFolder / "3.2.1/Werkbank Hilfe.app"),
              "/Users/anna/Applications/Werkbank Hilfe.app");
    const auto receipt = nlohmann::json::parse(readHostFile(caskFolder / ".metadata/INSTALL_RECEIPT.json"));
    // The receipt lists each app by name, and the app outside /Applications also gets a target
    // entry with its full path.
    EXPECT_EQ(receipt["uninstall_artifacts"][0]["app"],
              (nlohmann::json::array({"Werkbank.app",
                                      "Werkbank Hilfe.app",
                                      {{"target", "/Users/anna/Applications/Werkbank Hilfe.app"}}})));
    const auto config = nlohmann::json::parse(readHostFile(caskFolder / ".metadata/config.json"));
    EXPECT_EQ(config["default"]["appdir"], "/Applications");

    MacBuilder::HomebrewCask invalid;
    // A token with .. would leave the Caskroom and is refused.
    invalid.token = "../weg";
    invalid.version = "1";
    EXPECT_THROW(builder.addHomebrewCask(invalid), SimulatorError);
}

TEST(MacBuilderTests, SignatureRecordsRoundTripThroughThePlatformReader) {
    TemporaryFolder folder;
    MacBuilder builder(folder.path(), withoutTools());
    const std::vector<SignatureRecord> records = {
        signatures::apple("com.apple.x"),
        signatures::appStore("de.a", "AAAAAAAAAA", "A GmbH"),
        signatures::developerID("de.b", "BBBBBBBBBB", "B GmbH", true),
        signatures::developerID("de.c", "CCCCCCCCCC", "C GmbH", false),
        signatures::development("de.d", "DDDDDDDDDD", "Dora Entwickler"),
        signatures::adHoc("e"),
        signatures::unsignedCode(),
        signatures::invalid("de.f"),
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        builder.addSignature("/Applications/" + std::to_string(i) + ".app", records[i]);
    }
    // Content signatures are keyed by the SHA-256 hex of the content.
    builder.addSignatureForContent("programm", records[2]);

    const auto json =
        nlohmann::ordered_json::parse(readHostFile(folder.path() / ".simulator/signatures.json"));
    // The written JSON read back through SignatureRegistry gives records equal to those added.
    const SignatureRegistry registry = SignatureRegistry::fromJson(json);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(registry.byPath.at("/Applications/" + std::to_string(i) + ".app"), records[i]) << i;
    }
    EXPECT_EQ(registry.byHash.at(support::Sha256::hex(support::Sha256::of("programm"))), records[2]);

    const auto& developer = json["paths"]["/Applications/2.app"];
    EXPECT_EQ(developer["status"], "valid");
    EXPECT_EQ(developer["anchor"], "appleGeneric");
    // The leaf certificate summary is built from the kind, the organisation name and the team in
    // parentheses, and the team is also the subject OU.
    EXPECT_EQ(developer["certificates"][0]["summary"], "Developer ID Application: B GmbH (BBBBBBBBBB)");
    EXPECT_EQ(developer["certificates"][0]["subject"]["OU"], "BBBBBBBBBB");
    EXPECT_EQ(developer["certificates"][0]["fields"],
              nlohmann::ordered_json::array({"1.2.840.113635.100.6.1.13"}));
    EXPECT_EQ(developer["certificates"][1]["fields"],
              nlohmann::ordered_json::array({"1.2.840.113635.100.6.2.6"}));
    EXPECT_EQ(json["paths"]["/Applications/6.app"]["status"], "unsigned");
    EXPECT_EQ(json["paths"]["/Applications/5.app"]["flags"][0], "adhoc");
}

TEST(MacBuilderTests, StateFilesRoundTrip) {
    SecurityState security;
    security.fileVault = {false, true};
    security.firewall = {2, true};
    security.xprotect = {"5300", 815000000.5};
    security.deviceManagement = {true, true, "mdm.example.de"};
    EXPECT_EQ(SecurityState::fromJson(security.toJson()), security);
    // Null JSON decodes to the default state.
    EXPECT_EQ(SecurityState::fromJson(nullptr), SecurityState{});
    // A wrong type for stealth throws SimulatorError.
    EXPECT_THROW(SecurityState::fromJson({{"firewall", {{"stealth", "ja"}}}}), SimulatorError);

    LaunchdRuntimeState launchd;
    launchd.domains["gui/501"]["de.a"] = {true, std::nullopt, 12, 0, "/Library/LaunchAgents/de.a.plist"};
    // Fields left nullopt must survive the round trip too.
    launchd.domains["system"]["de.b"] = {false, false, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(LaunchdRuntimeState::fromJson(launchd.toJson()), launchd);

    UserDirectory directory = UserDirectory::standard("anna", 501, true, "Anna");
    directory.realUids[1000] = "anna";
    EXPECT_EQ(UserDirectory::fromJson(directory.toJson()), directory);
    // A users value of the wrong type throws.
    EXPECT_THROW(UserDirectory::fromJson({{"users", 1}}), SimulatorError);

    // Whole seconds print without a fraction: 60.0 dumps as 60, while 60.5 keeps its fraction.
    EXPECT_EQ(StateFile::date(60.0).dump(), "60");
    EXPECT_EQ(StateFile::date(60.5).dump(), "60.5");
}

}  // namespace
}  // namespace velmora::sim
