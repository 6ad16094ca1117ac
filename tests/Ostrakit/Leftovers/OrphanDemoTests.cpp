/*
 * Runs the orphan scan end to end against a demo Mac generated once per suite into a temporary
 * folder. Each test instance wires the resolver, signing inspector, inventory source and standard
 * scan sources onto that root, collects a snapshot through ScanCoordinator, then swaps its
 * autostart items for ones read straight from the launchd property lists. The test checks which
 * leftovers OrphanScanner groups under each removed app, how an unreadable link in /Applications
 * turns coverage incomplete and every file uncertain, and that nothing owned by an installed app,
 * a LaunchServices entry or a live daemon is listed. The test removes that link from the shared
 * Mac midway, so anything running after it sees the changed folder.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>

#include "Ostrakit/AppMetadata/AppBundleInfo.hpp"
#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Ostrakit/AppMetadata/BundleLocation.hpp"
#include "Ostrakit/AppMetadata/BundleNameReader.hpp"
#include "Ostrakit/AppMetadata/CachingSigningInspector.hpp"
#include "Ostrakit/AppMetadata/SecuritySigningInspector.hpp"
#include "Ostrakit/AppMetadata/SpotlightBundleLocator.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Ostrakit/Foundation/BundleLayout.hpp"
#include "Ostrakit/Foundation/FileSizeCalculator.hpp"
#include "Ostrakit/Leftovers/OrphanScanner.hpp"
#include "Ostrakit/Scanning/AppInventorySource.hpp"
#include "Ostrakit/Scanning/BTMDumpProviding.hpp"
#include "Ostrakit/Scanning/ScanCoordinator.hpp"
#include "Ostrakit/Scanning/StandardSources.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/Workspace.hpp"
#include "Shared/ProcessCommandRunner.hpp"
#include "Simulator/MacPreset.hpp"
#include "Support/PlistValue.hpp"
#include "Support/TextUnicode.hpp"
#include "Platform/LaunchServices.hpp"

namespace ostrakit {
namespace {

namespace fs = std::filesystem;
using velmora::support::Date;
using velmora::support::PlistValue;
using C = LeftoverConfidence;
using Names = std::vector<std::string>;

// The background-task dump as the helper fetches it: the Mac's sfltool, run as a child process.
class ToolDump final : public BTMDumpProviding {
  public:
    explicit ToolDump(std::shared_ptr<const velmora::shared::CommandRunning> runner) : runner_(std::move(runner)) {}
    // The stop token goes to the runner with the call; only the tool's standard output is returned
    // and parsed by the caller.
    std::string dumpBTM(std::stop_token stop) override {
        return runner_->run("/usr/bin/sfltool", {"dumpbtm"}, stop).standardOutput;
    }

  private:
    std::shared_ptr<const velmora::shared::CommandRunning> runner_;
};

// The orphan scan of the demo Mac as the application runs it: the snapshot from the real sources,
// LaunchServices and Spotlight (through the stand-in tools) deciding presence.
class OrphanDemoTests : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a mutable string,
        // and it is kept as folder_ only after the call succeeded.
        std::string pattern = (fs::temp_directory_path() / "velmora-orphans-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        velmora::sim::MacBuilder::Options options;
        options.systool = fs::path(VELMORA_BINARY_DIR) / "Simulator" / "velmora-systool";
        // The demo preset with the default seed generates the same Mac each time; every test
        // instance then reads this one copy.
        velmora::sim::MacPresets::create(folder_ / "mac", velmora::sim::MacPreset::demo,
                                         velmora::sim::MacPresets::defaultSeed, options);
    }
    static void TearDownTestSuite() {
        std::error_code error;
        // The error_code overload keeps teardown from throwing when removal fails.
        fs::remove_all(folder_, error);
    }

    OrphanDemoTests() {
        root = std::make_shared<const velmora::platform::SystemRoot>(folder_ / "mac");
        // Bundle names are read with German as the only preferred language, which the expected
        // names and texts below depend on.
        names = std::make_shared<BundleNameReader>(root, [] { return std::vector<std::string>{"de"}; });
        // One caching inspector is handed to both the resolver and the inventory source, so both
        // see the same signing results.
        const auto inspector = std::make_shared<CachingSigningInspector>(
            root, std::make_shared<SecuritySigningInspector>(root, std::chrono::seconds(10),
                                                             std::make_shared<BlockingCallGuard>(4)));
        resolver = std::make_shared<AppResolver>(
            root,
            std::make_shared<WorkspaceBundleLocator>(
                std::make_shared<velmora::platform::SimulatedWorkspace>(root, "de.quenlid.Velmora")),
            inspector,
            std::make_shared<SpotlightBundleLocator>(std::make_shared<velmora::shared::ProcessCommandRunner>(root),
                                                     std::chrono::seconds(10), [] { return Date{0}; }),
            names, [] { return Date{0}; }, 3600);
        const auto runner = std::make_shared<velmora::shared::ProcessCommandRunner>(root);
        const auto apps = std::make_shared<const AppInventorySource>(
            root, AppInventorySource::defaultRoots(*root), inspector, HomebrewCaskIndex::defaultCaskrooms(), names,
            std::make_shared<BlockingCallGuard>(4), std::make_shared<BlockingCallGuard>(2));
        // Every clock in the wiring is fixed (zero for the sources, 5000 for the coordinator),
        // which keeps dates in the snapshot repeatable.
        const ScanCoordinator coordinator(
            StandardSources::sources(root, std::make_shared<ToolDump>(runner), resolver, runner, [] { return Date{0}; },
                                     apps),
            SecurityPolicy::standard(), ScanCoordinator::defaultSourceTimeout, [] { return Date{5000}; });
        snapshot = coordinator.collect(nullptr);
        // The collected autostart list is replaced wholesale, and launchd is added to the baseline
        // sources so the snapshot records that list as delivered.
        snapshot.autostartItems = launchdItems();
        snapshot.baselineSources.insert(SourceID::launchd());
    }

    // What the launchd property lists say, read the way the launchd source reads them: label, program,
    // whether it is there, and the app that owns it (the associated identifier, else the bundle the
    // program lies in).
    std::vector<AutostartItem> launchdItems() const {
        // The three folders scanned, each with the kind and domain every item from it gets.
        const std::vector<std::tuple<std::string, AutostartKind, AutostartDomain>> folders = {
            {"/Users/anna/Library/LaunchAgents", AutostartKind::launchAgent, AutostartDomain::user},
            {"/Library/LaunchAgents", AutostartKind::launchAgent, AutostartDomain::system},
            {"/Library/LaunchDaemons", AutostartKind::launchDaemon, AutostartDomain::system},
        };
        std::vector<AutostartItem> items;
        for (const auto& [folder, kind, domain] : folders) {
            std::vector<std::string> files;
            // resolve maps the Mac path to the host path inside the generated folder;
            // directory_iterator throws if the folder is absent, which fails the test.
            for (const auto& file : fs::directory_iterator(*root->resolve(folder))) {
                files.push_back(file.path().filename().string());
            }
            // Sorting the file names makes item order independent of the order the directory is
            // listed in.
            std::sort(files.begin(), files.end());
            for (const std::string& file : files) {
                const std::string path = folder + "/" + file;
                // Reading stops at 1 << 20 bytes; a file that yields no bytes, no parseable plist
                // or no Label string is skipped entirely.
                const auto bytes = readRegularFile(*root, path, 1 << 20);
                const auto plist = bytes ? PlistValue::tryParse(*bytes) : std::nullopt;
                const std::string* label = plist ? plist->stringForKey("Label") : nullptr;
                if (label == nullptr) {
                    continue;
                }
                AutostartItem item;
                item.kind = kind;
                item.domain = domain;
                item.label = *label;
                item.plistPath = path;
                item.source = SourceID::launchd();
                // Program wins over ProgramArguments; from the arguments only a first entry that
                // is a string counts, otherwise the item has no program.
                if (const std::string* program = plist->stringForKey("Program")) {
                    item.program = *program;
                } else if (const PlistValue* arguments = plist->get("ProgramArguments");
                           arguments && arguments->array() && !arguments->array()->empty()) {
                    if (const std::string* first = arguments->array()->front().string()) {
                        item.program = *first;
                    }
                }
                item.programPresence = item.program ? checkPresence(*root, *item.program) : Presence::unknown;
                std::optional<std::string> owner;
                // The first associated identifier decides the owner; only when that key is absent
                // or empty does the program's bundle decide, so a non-string first entry leaves
                // the item without owner.
                if (const PlistValue* associated = plist->get("AssociatedBundleIdentifiers");
                    associated && associated->array() && !associated->array()->empty()) {
                    if (const std::string* first = associated->array()->front().string()) {
                        owner = *first;
                    }
                } else if (item.program) {
                    // For "/Applications/X.app/Contents/MacOS/x", ".app/" is found at index 14,
                    // and substr(0, 18) yields "/Applications/X.app", the bundle whose Info.plist
                    // names the owner.
                    if (const std::size_t app = item.program->find(".app/"); app != std::string::npos) {
                        if (auto info = AppBundleInfo::read(*root, item.program->substr(0, app + 4), *names)) {
                            owner = info->bundleID;
                        }
                    }
                }
                if (owner) {
                    // The owner's presence comes from the real resolver, so a removed app's agent
                    // is marked as owned by a missing app.
                    item.owner = AppIdentity{owner, std::nullopt, *owner, SigningInfo::unknown,
                                             resolver->resolve(*owner).presence};
                }
                items.push_back(std::move(item));
            }
        }
        return items;
    }

    // A fresh scanner over the current layout, with a size calculator bounded by the leftover
    // timeout, is built for every scan.
    OrphanScanner scanner() const {
        return OrphanScanner(LibraryLayout::current(root), resolver,
                             std::make_shared<FileSizeCalculator>(root, FileSizeCalculator::leftoverTimeout),
                             [] { return std::vector<std::string>{"de"}; });
    }

    static fs::path folder_;
    std::shared_ptr<const velmora::platform::SystemRoot> root;
    std::shared_ptr<BundleNameReader> names;
    std::shared_ptr<AppResolver> resolver;
    Snapshot snapshot;
};

// Definition of the suite-wide folder set in SetUpTestSuite and removed in TearDownTestSuite.
fs::path OrphanDemoTests::folder_;

// One leftover the scan must find: its path and the confidence it has once coverage is complete.
struct Expected {
    std::string path;
    // With the link to the unmounted volume gone.
    C confidence;
};

TEST_F(OrphanDemoTests, FindsWhatRemovedAppsLeftAndNothingOfInstalledApps) {
    const std::string h = "/Users/anna/Library/";
    // The name of this group container is read from the generated Mac, not written out; an empty
    // string remains when no entry ends with the suffix.
    const std::string team = [&] {
        for (const auto& entry : fs::directory_iterator(*root->resolve(h + "Group Containers"))) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".de.himmelsdaten.sternkarte")) {
                return name;
            }
        }
        return std::string();
    }();
    // Groups must come out in exactly this order; only the paths inside each group are sorted
    // before comparing.
    const std::vector<std::pair<std::string, std::vector<Expected>>> expected = {
        {"de.altlast.app",
         {{h + "Application Support/Altlast", C::uncertain},
          {h + "Caches/de.altlast.app", C::safe},
          {h + "Logs/Altlast", C::uncertain},
          {h + "Preferences/de.altlast.app.plist", C::safe}}},
        {"de.fotoschachtel.mac", {{h + "Containers/de.fotoschachtel.mac", C::uncertain}}},
        // The vendor's folders go with the first of its groups only.
        {"de.himmelsdaten.planetarium",
         {{h + "Application Support/Himmelsdaten", C::uncertain},
          {h + "Caches/de.himmelsdaten.planetarium", C::safe},
          {h + "Logs/Himmelsdaten", C::uncertain}}},
        {"de.himmelsdaten.sternkarte",
         {{"/Library/Caches/de.himmelsdaten.sternkarte.updater", C::uncertain},
          {h + "Application Scripts/de.himmelsdaten.sternkarte.widget", C::safe},
          {h + "Caches/de.himmelsdaten.sternkarte", C::safe},
          {h + "Containers/de.himmelsdaten.sternkarte", C::uncertain},
          {h + "Containers/de.himmelsdaten.sternkarte.widget", C::uncertain},
          {h + "Group Containers/group.de.himmelsdaten.sternkarte.shared", C::uncertain},
          {h + "Group Containers/" + team, C::uncertain},
          {h + "HTTPStorages/de.himmelsdaten.sternkarte", C::safe},
          {h + "Preferences/de.himmelsdaten.sternkarte.plist", C::safe},
          {h + "Saved Application State/de.himmelsdaten.sternkarte.savedState", C::safe}}},
        // The recorder of the suite is still installed.
        {"de.tonwerk.suite.player",
         {{h + "Caches/de.tonwerk.suite.player", C::uncertain},
          {h + "Preferences/de.tonwerk.suite.player.plist", C::uncertain}}},
        {"de.vergessen.notizen", {{h + "Containers/de.vergessen.notizen", C::uncertain}}},
    };
    // Reduces a result to identifier and sorted paths per group, keeping the scanner's group
    // order.
    const auto groupsOf = [](const OrphanScanResult& result) {
        std::vector<std::pair<std::string, std::vector<std::string>>> out;
        for (const auto& group : result.groups) {
            std::vector<std::string> paths;
            for (const auto& c : group.candidates) {
                paths.push_back(c.path);
            }
            std::sort(paths.begin(), paths.end());
            out.emplace_back(group.identifier, paths);
        }
        return out;
    };
    std::vector<std::pair<std::string, std::vector<std::string>>> expectedGroups;
    for (const auto& [identifier, files] : expected) {
        std::vector<std::string> paths;
        for (const auto& file : files) {
            paths.push_back(file.path);
        }
        std::sort(paths.begin(), paths.end());
        expectedGroups.emplace_back(identifier, paths);
    }

    // A link in /Applications leads to a volume that is not mounted: what it is cannot be read, so
    // every file is uncertain, the reason first.
    const OrphanScanResult result = scanner().scan(snapshot);
    const std::string reason = "App-Inventar unvollständig: 1 App ohne bekannte Bundle-ID";
    // The reason counts the one app whose identity cannot be read.
    EXPECT_EQ(result.coverage, OrphanScanCoverage::incomplete(reason));
    EXPECT_EQ(groupsOf(result), expectedGroups);
    // With coverage incomplete no candidate is safe; each carries the coverage reason or the
    // vendor-folder note, and each size was measured in bytes.
    for (const auto& candidate : result.candidates()) {
        EXPECT_FALSE(candidate.isSafe()) << candidate.path;
        EXPECT_TRUE(candidate.note && (candidate.note->starts_with(reason) ||
                                       *candidate.note == OrphanScanner::vendorFolderNote))
            << candidate.path;
        EXPECT_EQ(candidate.size.kind(), FileSize::Kind::bytes) << candidate.path;
    }
    Names items;
    for (const auto& item : result.autostartItems) {
        items.push_back(item.label);
    }
    // Only these two autostart items, in this order, are reported as left behind.
    EXPECT_EQ(items, (Names{"de.altlast.updater", "de.himmelsdaten.sternkarte.agent"}));
    for (const auto& grant : result.grants) {
        // Every reported grant belongs to one of these two clients; the next check requires the
        // full-disk-access grant of the removed app among them.
        EXPECT_TRUE(grant.clientID == "de.himmelsdaten.sternkarte" || grant.clientID == "de.verwaist.app")
            << grant.id();
    }
    EXPECT_TRUE(std::ranges::any_of(result.grants, [](const PermissionGrant& g) {
        return g.id() == "system|kTCCServiceSystemPolicyAllFiles|de.himmelsdaten.sternkarte";
    }));
    EXPECT_TRUE(result.unreadableLocations.empty());
    // The result still matches the snapshot it was computed from.
    EXPECT_FALSE(result.isOutdated(snapshot));

    // Nothing of an installed app, wherever it lies: in the snapshot, only in the folder walk, or
    // known to LaunchServices alone; nor what a daemon that is still there may use.
    std::vector<std::string> owners;
    // Owners are compared lower-cased, so letter case in identifiers or file names cannot hide a
    // match.
    for (const auto& app : snapshot.installedApps) {
        if (app.bundleID) {
            owners.push_back(velmora::support::lowercased(*app.bundleID));
        }
    }
    for (const auto& [identifier, path] : velmora::platform::LaunchServicesRegistry::read(*root).applications) {
        // A LaunchServices entry counts as an owner only while its bundle path is present.
        if (checkPresence(*root, path) == Presence::present) {
            owners.push_back(velmora::support::lowercased(identifier));
        }
    }
    // The apps only the folder walk or LaunchServices knows are among them; so is the app that a daemon
    // still present names.
    for (const char* installed : {"de.kartenwerk.mac", "de.feldnotiz.app", "de.schaltplan.editor"}) {
        EXPECT_NE(std::ranges::find(owners, installed), owners.end()) << installed;
    }
    // This identifier is added without a presence check, so its files count as owned as well.
    owners.push_back("de.verwaist.app");
    // Installed identifiers own their descendants; a removed parent of one would belong to it too.
    for (const auto& candidate : result.candidates()) {
        // The candidate's last path component is checked against every owner: owned when the owner
        // appears at the start or right after a dot, e.g. "group.de.kartenwerk.mac.shared"; the
        // second check rejects a name such as "de.kartenwerk" of which an owner is a descendant.
        const std::string name = velmora::support::lowercased(candidate.path.substr(candidate.path.rfind('/') + 1));
        for (const std::string& owner : owners) {
            const std::size_t at = name.find(owner);
            const bool owned = at != std::string::npos && (at == 0 || name[at - 1] == '.');
            EXPECT_FALSE(owned) << candidate.path << " gehört zu " << owner;
            EXPECT_FALSE(owner.starts_with(name + ".")) << candidate.path << " ist Teil von " << owner;
        }
    }
    // Folders named after installed or still-used apps must not be listed even though they carry
    // no identifier.
    for (const char* folder : {"Application Support/Kartenwerk", "Application Support/Verwaist",
                               "Application Support/Wolkenfahrt", "Application Support/Notizwerk"}) {
        EXPECT_FALSE(std::ranges::any_of(result.candidates(), [&](const auto& c) { return c.path == h + folder; }))
            << folder;
    }

    // Without that link everything is known, and only doubts make a file uncertain.
    ASSERT_TRUE(fs::remove(folder_ / "mac/Applications/Altes Werkzeug.app"));
    const OrphanScanResult known = scanner().scan(snapshot);
    EXPECT_TRUE(known.coverage.isComplete()) << known.coverage.reason();
    // operator[] below inserts a default value for a path the scan did not report, which then
    // fails the comparison.
    std::map<std::string, C> confidence;
    for (const auto& candidate : known.candidates()) {
        confidence.emplace(candidate.path, candidate.confidence);
    }
    for (const auto& [identifier, files] : expected) {
        for (const auto& file : files) {
            EXPECT_EQ(confidence[file.path], file.confidence) << file.path;
        }
    }
    // Each file carries its claim; the cleanup checks it again.
    EXPECT_EQ(known.claims().size(), known.candidates().size());
    // The vendor folder's claim names the folder and the first identifier of its vendor's groups,
    // matching which group the folder went to.
    EXPECT_EQ(known.claims().at(h + "Logs/Himmelsdaten").vendorFolder,
              (OrphanClaim::VendorFolder{"Himmelsdaten", "de.himmelsdaten.planetarium"}));
}

}  // namespace
}  // namespace ostrakit
