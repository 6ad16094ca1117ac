// Removals through the coordinator and executor on the demo Mac with the real stand-ins: the permission
// tool, launchctl, the app's own plist backups, the simulated Finder and the standard scan.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "Ostrakit/Actions/ActionCoordinator.hpp"
#include "Ostrakit/Actions/AutostartActions.hpp"
#include "Ostrakit/Actions/FinderTrash.hpp"
#include "Ostrakit/Actions/LaunchdLoadProbing.hpp"
#include "Ostrakit/Actions/PermissionActions.hpp"
#include "Ostrakit/Actions/ReceiptStore.hpp"
#include "Ostrakit/Actions/RemovalPlan.hpp"
#include "Ostrakit/Foundation/FileSizeCalculator.hpp"
#include "Ostrakit/Foundation/StorageLocation.hpp"
#include "Ostrakit/Leftovers/LeftoverScanner.hpp"
#include "Ostrakit/Leftovers/OrphanScanner.hpp"
#include "Ostrakit/Records/ActionPolicy.hpp"
#include "Ostrakit/Records/AppLinks.hpp"
#include "Simulator/MacBuilder.hpp"
#include "Support/ContinuousClock.hpp"
#include "tests/Ostrakit/Actions/ActionsFixture.hpp"
#include "tests/Ostrakit/Actions/DemoMacRig.hpp"

namespace ostrakit {
namespace {

namespace fs = std::filesystem;
using Kind = RemovalReport::Result::Kind;

// Security controller that throws on any call. A removal that reached for a security action would
// fail loudly instead of passing unnoticed.
class NoSecurityActions final : public SecurityControlling {
  public:
    void perform(SecurityAction, std::stop_token) override { throw std::logic_error("nicht erwartet"); }
};

// Wires a real ActionCoordinator to the demo Mac rig. Permission and autostart actions run through
// the rig's runner, and receipts and plist backups sit at the default storage location under the
// rig root. The Finder trash, the running-app check and the removal guard all work on that same
// root. Only the privileged helper is a recording fake, and security is the throwing stub.
class RemovalEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The user let Velmora drive the Finder.
        auto builder = velmora::sim::MacBuilder::open(mac.host("/"));
        // The automation grant is written and flushed to the rig before the coordinator exists.
        // The first test expects automationDenied to be false, which depends on it.
        velmora::sim::TCCGrant automation;
        automation.service = "kTCCServiceAppleEvents";
        automation.client = "de.quenlid.Velmora";
        automation.indirectObject = "com.apple.finder";
        builder.addGrant(velmora::sim::TCCScope::user, automation);
        builder.flush();

        // Receipts file and plist backup store both derive from this one location. The receipt the
        // first test reads back therefore points at a backup the autostart action actually wrote.
        const StorageLocation storage = StorageLocation::defaultLocation(*mac.root);
        receipts = std::make_shared<ReceiptStore>(mac.root, storage.receiptsFile());
        // Kept as an optional member so it can be built from the rig root in SetUp. The guard and
        // the tests' scanners then share one layout.
        layout.emplace(LibraryLayout::current(mac.root));
        // ownBundlePath marks Velmora's own bundle, which the executor refuses to remove.
        // preferredLanguages returning "de" makes every result message German.
        coordinator = std::make_unique<ActionCoordinator>(ActionCoordinator::Collaborators{
            .permissions = std::make_shared<PermissionActions>(mac.runner, ActionPolicy(mac.root)),
            .autostart = std::make_shared<AutostartActions>(AutostartActions::Collaborators{
                .runner = mac.runner,
                .privileged = std::make_shared<testing::RecordingPrivileged>(),
                .userBackups =
                    std::make_shared<const velmora::shared::PlistBackupStore>(storage.backupStore(mac.root)),
                .probe = std::make_shared<LaunchctlLoadProbe>(mac.runner, mac.root),
                .root = mac.root,
                .uid = 501,
            }),
            .security = std::make_shared<NoSecurityActions>(),
            .receipts = receipts,
            .scanner = std::make_shared<FreshScanRequests>(mac.feed),
            .trash = FinderTrash::standard(mac.root),
            .runningApps = std::make_shared<WorkspaceRunningApplications>(
                std::make_shared<velmora::platform::SimulatedWorkspace>(mac.root, "de.quenlid.Velmora")),
            .removalGuard = std::make_shared<const RemovalGuard>(*layout),
            .verificationTimeout = ActionCoordinator::defaultVerificationTimeout,
            .clock = std::make_shared<velmora::support::SystemContinuousClock>(),
            .now = velmora::support::systemDateProvider(),
            .ownBundlePath = "/Applications/Velmora.app",
            .preferredLanguages = [] { return std::vector<std::string>{"de"}; },
        });
    }

    // Checks that the report passed to the callback equals the returned one. If the callback never
    // fires, `executed` stays empty and the EXPECT fails.
    RemovalReport remove(const RemovalPlan& plan) {
        std::optional<RemovalReport> executed;
        RemovalReport report =
            coordinator->removeApp(plan, [&](const RemovalReport& value) { executed = value; });
        EXPECT_EQ(executed, report);
        return report;
    }

    // Every file and folder below the user's home and the application folders, by Mac path.
    std::set<std::string> listing() const {
        std::set<std::string> paths;
        // Each literal becomes a std::string so it can be joined with the relative path below.
        for (const std::string folder : {"/Users/anna", "/Applications", "/Library"}) {
            const fs::path hostFolder = mac.host(folder);
            for (auto it = fs::recursive_directory_iterator(hostFolder);
                 it != fs::recursive_directory_iterator(); ++it) {
                const std::string relative = it->path().lexically_relative(hostFolder).string();
                // Trash folders are skipped, contents included, so moved items count as gone. For
                // example, ".Trash/Wolkenfahrt.app" is relative to "/Users/anna" and is not
                // listed.
                if (relative.starts_with(".Trash")) {
                    it.disable_recursion_pending();
                    continue;
                }
                // Recorded as a Mac path, e.g. "/Library" + "/" + "LaunchAgents/x.plist".
                paths.insert(folder + "/" + relative);
            }
        }
        return paths;
    }

    testing::DemoMacRig mac;
    std::shared_ptr<ReceiptStore> receipts;
    std::optional<LibraryLayout> layout;
    std::unique_ptr<ActionCoordinator> coordinator;
};

// Removes Wolkenfahrt together with its system-wide full-disk grant, its sync agent and every
// leftover the scan finds. It expects each subject done, each file moved to the trash, the TCC row
// and agent plist gone, and a restorable receipt.
TEST_F(RemovalEndToEndTest, anAppGoesToTheTrashWithItsLeftoversAGrantAndItsLaunchAgent) {
    const Snapshot before = mac.feed->scanNow();
    const auto app = std::ranges::find(before.installedApps, std::string("/Applications/Wolkenfahrt.app"),
                                       &InstalledApp::path);
    ASSERT_NE(app, before.installedApps.end());
    const AppLinks links = AppLinks::forApp(*app, before);
    const auto grantAt = std::ranges::find_if(links.grants, [](const PermissionGrant& g) {
        return g.scope == TCCScope::system && g.service == "kTCCServiceSystemPolicyAllFiles";
    });
    ASSERT_NE(grantAt, links.grants.end());
    // get() unwraps the reference held in links. Stored as a pointer so grant and agent can be
    // named after the searches.
    const PermissionGrant* grant = &grantAt->get();
    const auto agentAt = std::ranges::find(links.autostartItems, std::string("de.wolkenfahrt.sync.agent"),
                                           &AutostartItem::label);
    ASSERT_NE(agentAt, links.autostartItems.end());
    const AutostartItem* agent = &agentAt->get();

    // One size calculator per timeout: the leftover timeout and the application timeout.
    const LeftoverScanner scanner(
        *layout, std::make_shared<FileSizeCalculator>(mac.root, FileSizeCalculator::leftoverTimeout),
        std::make_shared<FileSizeCalculator>(mac.root, FileSizeCalculator::applicationTimeout));
    const LeftoverScanResult leftovers = scanner.scan(*app, before.installedApps);
    // Starts with the grant's and agent's ids, then adds every candidate path. The plan takes only
    // what is selected.
    RemovalSelection selection{{grant->id(), agent->id()}};
    for (const LeftoverCandidate& candidate : leftovers.candidates) {
        selection.selected.insert(candidate.path);
    }
    const RemovalPlan plan =
        RemovalPlanning::plan(*app, leftovers, before, selection, ActionPolicy(mac.root));
    ASSERT_EQ(plan.grants.size(), 1u);
    ASSERT_EQ(plan.autostartItems.size(), 1u);
    // More than ten files rules out a scan that found almost nothing passing by default.
    ASSERT_GT(plan.files.size(), 10u);
    // Copied before removal for the check that the plist is gone afterwards.
    const std::string agentPlist = *agent->plistPath;

    const RemovalReport report = remove(plan);

    // Grants come first, then autostart items, then files in plan order. Here that is 1 + 1 + the
    // file count.
    ASSERT_EQ(report.entries.size(), 2 + plan.files.size());
    EXPECT_EQ(report.entries[0].subject, RemovalReport::Subject::grant(*grant));
    EXPECT_EQ(report.entries[1].subject, RemovalReport::Subject::autostartItem(*agent));
    for (const auto& entry : report.entries) {
        EXPECT_EQ(entry.result, RemovalReport::Result::done()) << entry.result.message;
    }
    EXPECT_FALSE(report.automationDenied);

    // The files are in the user's Trash and gone from their places.
    EXPECT_TRUE(fs::is_directory(mac.host("/Users/anna/.Trash/Wolkenfahrt.app/Contents")));
    for (const LeftoverCandidate& file : plan.files) {
        // symlink_status, so a dangling symlink left in place would still count as present.
        EXPECT_FALSE(fs::exists(fs::symlink_status(mac.host(file.path)))) << file.path;
    }
    // The grant's row and the agent's plist are gone; the receipt can put the plist back.
    SQLite::Database tcc(mac.host("/Library/Application Support/com.apple.TCC/TCC.db").string());
    // Counts the TCC rows for this grant's service and client id; zero means the reset took.
    SQLite::Statement rows(tcc, "SELECT COUNT(*) FROM access WHERE service = ? AND client = ?");
    rows.bind(1, grant->service);
    rows.bind(2, grant->clientID);
    ASSERT_TRUE(rows.executeStep());
    EXPECT_EQ(rows.getColumn(0).getInt(), 0);
    EXPECT_FALSE(fs::exists(mac.host(agentPlist)));
    // Exactly one receipt, from the agent. Its backupPath must exist for the plist to be put back.
    const auto entries = receipts->allEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].label, agent->label);
    EXPECT_TRUE(fs::exists(mac.host(entries[0].receipt.backupPath)));

    // A fresh scan no longer lists any of the three.
    const Snapshot after = mac.feed->scanNow();
    EXPECT_FALSE(
        std::ranges::any_of(after.installedApps, [&](const InstalledApp& a) { return a.path == app->path; }));
    EXPECT_FALSE(
        std::ranges::any_of(after.grants, [&](const PermissionGrant& g) { return g.id() == grant->id(); }));
    EXPECT_FALSE(std::ranges::any_of(after.autostartItems,
                                     [&](const AutostartItem& i) { return i.id() == agent->id(); }));
}

// Takes every orphan the scan offers and runs the cleanup. It then checks that only offered items
// left their place and that installed apps and their data stayed.
TEST_F(RemovalEndToEndTest, aCleanupOfTheDemosOrphansMovesNothingOfAnInstalledApp) {
    const Snapshot before = mac.feed->scanNow();
    const OrphanScanner orphans(
        *layout, mac.resolver,
        std::make_shared<FileSizeCalculator>(mac.root, FileSizeCalculator::leftoverTimeout),
        [] { return std::vector<std::string>{"de"}; });
    const OrphanScanResult result = orphans.scan(before);
    ASSERT_FALSE(result.groups.empty());
    // The user takes everything offered.
    RemovalSelection selection;
    for (const LeftoverCandidate& candidate : result.candidates()) {
        selection.selected.insert(candidate.path);
    }
    for (const AutostartItem& item : result.autostartItems) {
        selection.selected.insert(item.id());
    }
    for (const PermissionGrant& grant : result.grants) {
        selection.selected.insert(grant.id());
    }
    // Although the offered grants were selected, the cleanup plan carries none. Its orphan claims
    // make the executor recheck ownership before moving files.
    const RemovalPlan plan = RemovalPlanning::cleanupPlan(result, selection);
    EXPECT_TRUE(plan.grants.empty());
    ASSERT_FALSE(plan.orphanClaims.empty());
    // Listed before the run so every vanished path can be checked against what was offered.
    const std::set<std::string> listedBefore = listing();

    const RemovalReport report = remove(plan);

    std::set<std::string> trashed;
    for (const auto& entry : report.entries) {
        // Only files whose result succeeded count as trashed. Skipped or failed ones must still
        // show in the listing.
        if (const auto* file = entry.subject.file(); file != nullptr && entry.result.succeeded()) {
            trashed.insert(file->path);
        }
    }
    EXPECT_FALSE(trashed.empty());
    EXPECT_TRUE(trashed.contains("/Users/anna/Library/Caches/de.himmelsdaten.sternkarte"));
    std::set<std::string> removedPlists;
    for (const auto& entry : report.entries) {
        if (const auto* item = entry.subject.autostartItem(); item != nullptr && entry.result.succeeded()) {
            removedPlists.insert(*item->plistPath);
        }
    }
    EXPECT_TRUE(
        removedPlists.contains("/Users/anna/Library/LaunchAgents/de.himmelsdaten.sternkarte.agent.plist"));
    // Whatever left its place was offered: a trashed item or inside one, or a removed agent's plist.
    const std::set<std::string> listedAfter = listing();
    // A path missing afterwards must be a trashed item itself or sit under one, or be a removed
    // agent's plist. The "/" suffix keeps "/a/bc" from counting as inside "/a/b".
    for (const std::string& path : listedBefore) {
        if (listedAfter.contains(path) || removedPlists.contains(path)) {
            continue;
        }
        const bool inTrashedItem = std::ranges::any_of(
            trashed, [&](const std::string& item) { return path == item || path.starts_with(item + "/"); });
        EXPECT_TRUE(inTrashedItem) << path;
    }
    // The installed applications and their data stay, among them the suite whose player is gone.
    for (const InstalledApp& app : before.installedApps) {
        // Only apps inside the three listed folders can be compared.
        if (listedBefore.contains(app.path)) {
            EXPECT_TRUE(listedAfter.contains(app.path)) << app.path;
        }
    }
    for (const std::string path : {
             "/Users/anna/Library/Application Support/de.tonwerk.suite/Bibliothek.db",
             "/Users/anna/Library/Caches/de.tonwerk.suite.recorder/Aufnahmen.db",
             "/Users/anna/Library/Caches/de.kartenwerk.mac/Kacheln.db",
             "/Users/anna/Library/Containers/de.feldnotiz.app/Data/Library/Notizen.sqlite",
             "/Users/anna/Library/Caches/de.schaltplan.editor/Cache.db",
             "/Users/anna/Library/Caches/de.wolkenfahrt.sync/Cache.db",
         }) {
        EXPECT_TRUE(fs::exists(mac.host(path))) << path;
    }
}

}  // namespace
}  // namespace ostrakit
