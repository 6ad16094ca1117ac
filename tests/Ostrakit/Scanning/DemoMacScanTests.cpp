/*
 * Runs a full scan with the real sources against a simulated demo Mac built in a fresh temp
 * folder. The results are compared with what the simulator itself wrote there. SetUp builds the
 * Mac and the root, TearDown deletes the folder, and scan wires the signing inspector, name
 * reader, resolver, command runner and app inventory into a ScanCoordinator. The test compares the
 * installed apps with the LaunchServices registry plus known extras, checks origins and bundle
 * details, and compares the grants with rows read from the TCC database over SQLite.
 */
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <set>

#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Ostrakit/AppMetadata/BundleLocation.hpp"
#include "Ostrakit/AppMetadata/BundleNameReader.hpp"
#include "Ostrakit/AppMetadata/CachingSigningInspector.hpp"
#include "Ostrakit/AppMetadata/SecuritySigningInspector.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Ostrakit/HelperClient/BTMDumpProviding.hpp"
#include "Ostrakit/Scanning/AppInventorySource.hpp"
#include "Ostrakit/Scanning/ScanCoordinator.hpp"
#include "Ostrakit/Scanning/StandardSources.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/Workspace.hpp"
#include "ScanFakes.hpp"
#include "Shared/ProcessCommandRunner.hpp"
#include "Simulator/MacPreset.hpp"

namespace ostrakit {
namespace {

namespace fs = std::filesystem;
using velmora::support::Date;

class NothingInSpotlight final : public BundleSpotlightLocating {
  public:
    // Every lookup reports notFound, so app resolution cannot use Spotlight and depends only on
    // the workspace locator.
    SpotlightLookup lookup(const std::string&) const override { return SpotlightLookup::notFound; }
};

class DemoMacScanTests : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so `pattern` itself becomes the created
        // folder's path.
        std::string pattern = (fs::temp_directory_path() / "velmora-scan-XXXXXX").string();
        // A failed ASSERT in SetUp ends the test before the Mac would be built into a missing
        // folder.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        velmora::sim::MacBuilder::Options options;
        // The demo preset with the default seed gives the fixed contents that the expectations
        // below name by path.
        velmora::sim::MacPresets::create(folder_ / "mac", velmora::sim::MacPreset::demo,
                                         velmora::sim::MacPresets::defaultSeed, options);
        root_ = std::make_shared<const velmora::platform::SystemRoot>(folder_ / "mac");
    }
    void TearDown() override {
        std::error_code error;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(folder_, error);
    }

    Snapshot scan() const {
        // The caching inspector wraps the Security-based one, and both share the same root. The
        // inner one gets a 10-second limit and a guard of 4.
        const auto inspector = std::make_shared<CachingSigningInspector>(
            root_, std::make_shared<SecuritySigningInspector>(root_, std::chrono::seconds(10),
                                                              std::make_shared<BlockingCallGuard>(4)));
        // Bundle names are read for the German localisation only.
        const auto names = std::make_shared<BundleNameReader>(root_, [] { return std::vector<std::string>{"de"}; });
        const auto resolver = std::make_shared<AppResolver>(
            root_,
            std::make_shared<WorkspaceBundleLocator>(
                std::make_shared<velmora::platform::SimulatedWorkspace>(root_, "de.quenlid.Velmora")),
            inspector, std::make_shared<NothingInSpotlight>(), names, [] { return Date{0}; }, 3600);
        // Commands are run against the simulated root, and ToolDump turns that runner into the BTM
        // dump provider.
        const auto runner = std::make_shared<velmora::shared::ProcessCommandRunner>(root_);
        const auto apps = std::make_shared<const AppInventorySource>(
            root_, AppInventorySource::defaultRoots(*root_), inspector, HomebrewCaskIndex::defaultCaskrooms(), names,
            std::make_shared<BlockingCallGuard>(4), std::make_shared<BlockingCallGuard>(2));
        const ScanCoordinator coordinator(
            StandardSources::sources(root_, std::make_shared<testing::ToolDump>(runner), resolver, runner,
                                     [] { return Date{0}; }, apps),
            SecurityPolicy::standard(), ScanCoordinator::defaultSourceTimeout, [] { return Date{5000}; });
        return coordinator.collect(nullptr);
    }

    fs::path folder_;
    std::shared_ptr<const velmora::platform::SystemRoot> root_;
};

TEST_F(DemoMacScanTests, FindsTheAppsAndGrantsTheSimulatorPutThere) {
    const Snapshot snapshot = scan();
    // The demo Mac must scan with no source errors or limitations.
    EXPECT_TRUE(snapshot.sourceErrors.empty());
    EXPECT_TRUE(snapshot.sourceLimitations.empty());
    // Exactly these five sources must count as baseline sources of the snapshot.
    EXPECT_EQ(snapshot.baselineSources,
              (std::set<SourceID>{SourceID::apps(), SourceID::tccSystem(), SourceID::launchd(), SourceID::btm(),
                                  SourceID::securityPosture()}));

    // Every bundle registered in the application folders, and the links that lead out of the system.
    const auto registry = velmora::platform::LaunchServicesRegistry::read(*root_);
    std::map<std::string, std::optional<std::string>> expectedApps;
    for (const auto& [identifier, path] : registry.applications) {
        // Only registry entries under the system and the user's Applications folder are expected.
        if (path.starts_with("/Applications/") || path.starts_with("/Users/anna/Applications/")) {
            expectedApps.emplace(path, identifier);
        }
    }
    expectedApps.emplace("/Applications/Zeitwaage.app", "de.zeitwaage.tracker");
    // These links lead outside the scanned folders, so they are listed with no bundle ID.
    for (const char* link : {"/Applications/Werkbank.app", "/Applications/Messgerät.app",
                             "/Applications/Altes Werkzeug.app"}) {
        expectedApps.emplace(link, std::nullopt);
    }
    // Bundles LaunchServices does not know: a second copy of an identifier and two apps only the
    // folder walk finds.
    expectedApps.emplace("/Users/anna/Applications/Zeitwaage Beta.app", "de.zeitwaage.tracker");
    expectedApps.emplace("/Applications/Planung/Kartenwerk.app", "de.kartenwerk.mac");
    expectedApps.emplace("/Users/anna/Applications/Feldnotiz.app", "de.feldnotiz.app");
    std::map<std::string, std::optional<std::string>> scannedApps;
    std::map<std::string, InstalledApp> byPath;
    for (const InstalledApp& app : snapshot.installedApps) {
        scannedApps.emplace(app.path, app.bundleID);
        byPath.emplace(app.path, app);
    }
    // Compared as whole maps, so any extra or missing app, or a wrong bundle ID, fails.
    EXPECT_EQ(scannedApps, expectedApps);

    const std::pair<const char*, AppOrigin> origins[] = {
        {"/Applications/Pages.app", AppOrigin::AppStore{}},
        {"/Applications/Notizwerk.app", AppOrigin::AppStore{}},
        {"/Applications/Wetterfrosch.app", AppOrigin::AppStore{}},
        {"/Applications/Safari.app", AppOrigin::Apple{}},
        {"/Applications/Kodeschmiede.app", AppOrigin::Homebrew{"kodeschmiede"}},
        {"/Applications/Tintenfass.app", AppOrigin::Homebrew{"tintenfass"}},
        {"/Users/anna/Applications/Rasterwerk.app", AppOrigin::Homebrew{"rasterwerk"}},
        {"/Applications/Blitzpost.app", AppOrigin::Homebrew{"blitzpost"}},
        {"/Applications/Farbmischer.app", AppOrigin::Homebrew{"farbmischer"}},
        {"/Applications/Schnellnotiz.app", AppOrigin::Direct{}},
        {"/Applications/Wolkenfahrt.app", AppOrigin::Direct{}},
        {"/Applications/Bastelkiste.app", AppOrigin::Direct{}},
        {"/Users/anna/Applications/Heimwerker.app", AppOrigin::Direct{}},
        {"/Applications/Flickwerk.app", AppOrigin::Unverified{}},
        {"/Applications/Werkbank.app", AppOrigin::Unverified{}},
    };
    for (const auto& [path, origin] : origins) {
        EXPECT_EQ(byPath.at(path).origin, origin) << path;
    }
    // Origins are counted by variant index, so the loop below covers every alternative of
    // AppOrigin::Value, including ones not named in the table.
    std::map<std::size_t, int> perOrigin;
    for (const InstalledApp& app : snapshot.installedApps) {
        ++perOrigin[app.origin.value.index()];
    }
    for (std::size_t kind = 0; kind < std::variant_size_v<AppOrigin::Value>; ++kind) {
        EXPECT_GE(perOrigin[kind], 2) << "Herkunft Nr. " << kind;
    }
    // The target of a link is recorded as given, even when it lies on another volume.
    EXPECT_EQ(byPath.at("/Applications/Messgerät.app").symlinkTarget, "/Users/Shared/Programme/Messgerät.app");
    EXPECT_EQ(byPath.at("/Applications/Altes Werkzeug.app").symlinkTarget, "/Volumes/Archiv/Altes Werkzeug.app");
    EXPECT_EQ(byPath.at("/Applications/Wetterfrosch.app").name, "Wetterfrosch");
    EXPECT_EQ(byPath.at("/Applications/Rechenknecht.app").architecture, AppArchitecture::intel);
    EXPECT_EQ(byPath.at("/Applications/Safari.app").architecture, AppArchitecture::universal);

    // The grants are the rows of the system database, read here without the reader under test.
    SQLite::Database db((folder_ / "mac/Library/Application Support/com.apple.TCC/TCC.db").string(),
                        SQLite::OPEN_READONLY);
    // Read straight from the database file, independent of the scanner's TCC reader.
    SQLite::Statement rows(db, "SELECT service, client, auth_value, indirect_object_identifier FROM access");
    std::map<std::string, std::int64_t> expectedGrants;
    while (rows.executeStep()) {
        const std::string target = rows.getColumn(3).getString();
        // Builds the same key as PermissionGrant::id(): "system|service|client", plus "|target"
        // unless the indirect object is "UNUSED".
        expectedGrants.emplace("system|" + rows.getColumn(0).getString() + "|" + rows.getColumn(1).getString() +
                                   (target == "UNUSED" ? "" : "|" + target),
                               rows.getColumn(2).getInt64());
    }
    // Ensures the demo database holds enough rows that the map comparison means something.
    ASSERT_GT(expectedGrants.size(), 15u);
    std::map<std::string, std::int64_t> scannedGrants;
    for (const PermissionGrant& grant : snapshot.grants) {
        scannedGrants.emplace(grant.id(), grant.authValue.code());
        // The grant's client must be resolved to the installed app, not just named.
        if (grant.clientID == "de.wolkenfahrt.sync") {
            EXPECT_EQ(grant.client.path, "/Applications/Wolkenfahrt.app");
            EXPECT_EQ(grant.client.presence, Presence::present);
        }
    }
    // Every grant must be present with the same auth value code, with none extra and none missing.
    EXPECT_EQ(scannedGrants, expectedGrants);
}

}  // namespace
}  // namespace ostrakit
