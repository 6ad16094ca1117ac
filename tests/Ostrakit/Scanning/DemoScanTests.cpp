/*
 * Runs the launchd, background task and security posture sources against one demo Mac that the
 * suite generates once in a temporary folder, then checks their results against the simulator's
 * own state files under that root. SetUpTestSuite creates the root and TearDownTestSuite deletes
 * it. Each test's members wrap the root in a SystemRoot and a process-based command runner, so
 * tool output comes from the generated system rather than from scripted answers. The launchd and
 * background task tests build their expected item sets from the state JSON rather than hard-coding
 * them, then spot-check a few items from the preset.
 */
#include <gtest/gtest.h>

#include <set>

#include "Ostrakit/HelperClient/BTMDumpProviding.hpp"
#include "Ostrakit/Scanning/BTMSource.hpp"
#include "Ostrakit/Scanning/LaunchdSource.hpp"
#include "Ostrakit/Scanning/SecurityPostureSource.hpp"
#include "Platform/SystemRoot.hpp"
#include "ScanFakes.hpp"
#include "Shared/ProcessCommandRunner.hpp"
#include "Simulator/BackgroundTaskState.hpp"
#include "Simulator/LaunchdRuntimeState.hpp"
#include "Simulator/MacPreset.hpp"
#include "Simulator/StateFile.hpp"

namespace ostrakit {
namespace {

namespace fs = std::filesystem;
using velmora::sim::MacPreset;
using velmora::sim::MacPresets;

// The demo Mac, made once for all tests here, with the real stand-in tools.
class DemoScanTests : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // mkdtemp overwrites the trailing XXXXXX in place, so the pattern must be a mutable string
        // whose data pointer is passed; on success the string holds the name of the created
        // folder.
        std::string pattern = (fs::temp_directory_path() / "velmora-demo-scan-XXXXXX").string();
        // ASSERT in a void function only returns from SetUpTestSuite after recording the failure
        // for the suite.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // A heap pointer in a static keeps the path alive across every test of the suite until
        // TearDownTestSuite frees it.
        folder_ = new fs::path(pattern);
        // The demo preset is built with the default seed, so every run generates the same content
        // below root.
        MacPresets::create(*folder_ / "root", MacPreset::demo, MacPresets::defaultSeed, {});
    }
    static void TearDownTestSuite() {
        std::error_code error;
        // The error_code overload keeps a failed removal from throwing during teardown; anything
        // left behind is ignored.
        fs::remove_all(*folder_, error);
        delete folder_;
    }

    // Host-side path of the generated root, used to read state files and to list plist folders
    // directly.
    fs::path hostRoot() const { return *folder_ / "root"; }
    // These member initialisers run for each test after SetUpTestSuite, so folder_ is already set
    // when they dereference it.
    std::shared_ptr<const velmora::platform::SystemRoot> root =
        std::make_shared<const velmora::platform::SystemRoot>(*folder_ / "root");
    // Starts real processes resolved through the root, so launchctl and the other tools answer
    // from the generated state.
    std::shared_ptr<const velmora::shared::CommandRunning> runner =
        std::make_shared<velmora::shared::ProcessCommandRunner>(root);
    // Records which owners are asked for; these tests do not check the record.
    std::shared_ptr<testing::RecordingResolver> resolver = std::make_shared<testing::RecordingResolver>();

    static fs::path* folder_;
};

fs::path* DemoScanTests::folder_ = nullptr;

// Compares the launchd items with the plist files in the source's folders, and their loaded and
// enabled flags with the simulator's runtime state for each domain.
TEST_F(DemoScanTests, LaunchdItemsAreTheSimulatorsPlistsWithItsRuntimeState) {
    // UID 501 selects the gui/501 domain, and the home folder decides where the user agents are
    // looked for.
    const LaunchdSource source(LaunchdDirectory::standard(501, "/Users/anna"), runner, resolver,
                               std::make_shared<testing::NamingInspector>(), root);
    // The empty argument is a stop token that is never triggered, so the scan runs to the end.
    const auto items = source.collect({}).autostartItems;

    const auto state = velmora::sim::LaunchdRuntimeState::fromJson(
        velmora::sim::StateFile::read(hostRoot(), velmora::sim::LaunchdRuntimeState::fileName));
    // Expected set: every .plist file in each folder the source scans, written as the folder's Mac
    // path plus the file name, minus the one preset file the source does not report.
    std::set<std::string> expectedPlists;
    for (const auto& directory : source.directories()) {
        // directory.path is an absolute Mac path; substr(1) drops its leading slash, because
        // appending an absolute path with / would replace the host root instead of extending it.
        for (const auto& entry : fs::directory_iterator(hostRoot() / directory.path.substr(1))) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".plist") && name != "de.kaputt.agent.plist") {
                expectedPlists.insert(directory.path + "/" + name);
            }
        }
    }
    std::set<std::string> plists;
    for (const AutostartItem& item : items) {
        plists.insert(*item.plistPath);
        // Daemons are looked up in the system domain and everything else in gui/501; at() throws
        // if the state file lacks either domain.
        const auto& services = state.domains.at(item.kind == AutostartKind::launchDaemon ? "system" : "gui/501");
        const auto service = services.find(item.label);
        // An item counts as loaded only if the state lists its label as loaded and, when the state
        // names a plist, names this very file. This is how one label found in two folders ends up
        // loaded for only one of them.
        const bool loaded = service != services.end() && service->second.loaded &&
                            (!service->second.plist || *service->second.plist == *item.plistPath);
        EXPECT_EQ(item.isLoaded, loaded) << *item.plistPath;
        // isEnabled is compared only when the state holds an explicit override; otherwise the
        // value comes from the file and is not checked here.
        if (service != services.end() && service->second.enabled) {
            EXPECT_EQ(item.isEnabled, *service->second.enabled) << *item.plistPath;
        }
    }
    // Every expected file is reported, and no other.
    EXPECT_EQ(plists, expectedPlists);

    // A linear search by plist path; an unknown path throws, so a renamed preset file fails the
    // test loudly.
    const auto find = [&](const std::string& plist) {
        for (const AutostartItem& item : items) {
            if (item.plistPath == plist) {
                return item;
            }
        }
        throw std::runtime_error(plist);
    };
    // The label in both agent folders: launchd loaded the shared one.
    EXPECT_EQ(find("/Users/anna/Library/LaunchAgents/de.notizwerk.sync.plist").isLoaded, false);
    EXPECT_EQ(find("/Library/LaunchAgents/de.notizwerk.sync.plist").isLoaded, true);
    // Overridden: disabled in launchd although the file says nothing.
    EXPECT_FALSE(find("/Users/anna/Library/LaunchAgents/de.postillon.mail.fetch.plist").isEnabled);
    EXPECT_TRUE(find("/Library/LaunchDaemons/de.verwaist.daemon.plist").isEnabled);
    // A program that is an env script, and one handed to an interpreter.
    const auto script = find("/Users/anna/Library/LaunchAgents/de.heimwerker.ordner.plist").programScript;
    ASSERT_TRUE(script);
    EXPECT_EQ(script->interpreter, "/usr/bin/env");
    // The program that env starts is resolved to a file inside the root.
    EXPECT_EQ(script->resolvedEnvProgram->path, "/usr/bin/python3");
    EXPECT_TRUE(find("/Users/anna/Library/LaunchAgents/de.bastelkiste.sicherung.plist").launchesInterpreter);
    EXPECT_EQ(find("/Users/anna/Library/LaunchAgents/de.altlast.updater.plist").programPresence, Presence::missing);
}

// The expected IDs are rebuilt from the background task database. Each record's type picks the ID
// prefix, and the rest is the record's bundle identifier or, failing that, its identifier after
// the first dot.
TEST_F(DemoScanTests, BackgroundTasksAreTheDatabasesItems) {
    const BTMSource source(std::make_shared<testing::ToolDump>(runner), resolver, 501, root);
    std::map<std::string, AutostartItem> items;
    for (AutostartItem& item : source.collect({}).autostartItems) {
        // Items are moved out of the temporary contribution into a map keyed by id() for the
        // lookups below.
        items.emplace(item.id(), std::move(item));
    }
    const auto database = velmora::sim::BackgroundTaskState::fromJson(
        velmora::sim::StateFile::read(hostRoot(), velmora::sim::BackgroundTaskState::fileName));
    std::set<std::string> expected;
    for (const auto& user : database.users) {
        for (const auto& record : user.records) {
            // Record types other than these three produce no item and are skipped.
            const char* place = record.type == "login item" ? "loginItem|user|"
                                : record.type == "agent"    ? "backgroundTask|user|"
                                : record.type == "daemon"   ? "backgroundTask|system|"
                                                            : nullptr;
            if (place != nullptr) {
                const std::string identifier = record.identifier.value_or("");
                // Example: identifier "a.b.c" with no bundle identifier gives "b.c". An identifier
                // without a dot makes find return npos, and npos + 1 wraps to 0, so the whole
                // string is kept; a missing identifier gives an empty string.
                expected.insert(place + record.bundleIdentifier.value_or(identifier.substr(identifier.find('.') + 1)));
            }
        }
    }
    std::set<std::string> ids;
    for (const auto& [id, item] : items) {
        ids.insert(id);
    }
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(items.at("backgroundTask|user|de.altlast.helper").programPresence, Presence::missing);
    EXPECT_EQ(items.at("loginItem|user|de.tastenbaer.helper").programPresence, Presence::present);
    EXPECT_FALSE(items.at("backgroundTask|user|de.wolkenfahrt.sync.agent").isEnabled);
    EXPECT_FALSE(items.at("backgroundTask|system|de.funkturm.vpn.daemon").isEnabled);
}

// Eight posture checks in a fixed order; each must carry parsed facts, and their values follow the
// demo preset's settings.
TEST_F(DemoScanTests, SecurityChecksShowEveryWeakSpot) {
    const SecurityPostureSource source(runner, SecurityPostureSource::readSoftwareUpdatePreferences(root),
                                       [] { return MacPresets::referenceDate; });
    const auto checks = source.collect({}).securityChecks;
    ASSERT_EQ(checks.size(), 8u);
    for (const SecurityCheck& check : checks) {
        // On failure, the check's id and detail show which check produced no facts.
        EXPECT_TRUE(check.facts()) << check.id() << ": " << check.detail.value_or("");
    }
    using velmora::shared::SoftwareUpdateKey;
    EXPECT_EQ(checks[0].facts(), SecurityFacts(SecurityFacts::FileVault{FileVaultStatus::encrypting}));
    EXPECT_EQ(checks[1].facts(), SecurityFacts(SecurityFacts::Firewall{false, false}));
    EXPECT_EQ(checks[2].facts(), SecurityFacts(SecurityFacts::SIP{SIPStatus::customConfiguration}));
    EXPECT_EQ(checks[3].facts(), SecurityFacts(SecurityFacts::Gatekeeper{false}));
    EXPECT_EQ(checks[4].state, SecurityState::critical);  // XProtect data weeks old
    EXPECT_EQ(checks[5].facts(),
              SecurityFacts(SecurityFacts::AutomaticUpdates{
                  {SoftwareUpdateKey::automaticDownload, SoftwareUpdateKey::automaticallyInstallMacOSUpdates}}));
    // Only the number of pending updates is fixed, not their contents.
    EXPECT_EQ(checks[6].facts()->as<SecurityFacts::PendingUpdates>()->updates.size(), 2u);
    EXPECT_EQ(checks[7].facts(), SecurityFacts(SecurityFacts::MDMEnrollment{true, true}));
}

}  // namespace
}  // namespace ostrakit
