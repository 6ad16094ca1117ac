/*
 * Tests the RemovalExecutor on a temporary Mac holding one example app with its cache, preferences
 * and logs on disk. Fakes for permissions, autostart and trash write their calls into one shared
 * journal, and a fake reports whether the app is running. Each test builds a plan with appPlan or
 * cleanupPlan, sets the fakes' answers, runs a fresh executor and compares the report entries, the
 * journal lines, the receipts and the disk. Candidates carry the identity the removal guard saw
 * when they were built, so a path replaced afterwards is refused. CleanupRecheckTest deletes the
 * bundle and gives the executor a snapshot through `current`, against which orphan claims are
 * checked again.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Ostrakit/Actions/ActionError.hpp"
#include "Ostrakit/Actions/RemovalExecutor.hpp"
#include "Ostrakit/Leftovers/OrphanRecheck.hpp"
#include "Support/CancellationError.hpp"
#include "Support/Log.hpp"
#include "tests/Ostrakit/Actions/ActionFakes.hpp"
#include "tests/Ostrakit/Foundation/TempMac.hpp"

namespace ostrakit {
namespace {

namespace fs = std::filesystem;
using Result = RemovalReport::Result;
using Subject = RemovalReport::Subject;
using testing::Journal;
using velmora::support::Date;

// Mac paths created in SetUp. The cache, preferences and logs serve as leftovers of the example
// app.
constexpr const char* bundlePath = "/Applications/Example.app";
constexpr const char* cachePath = "/Users/anna/Library/Caches/de.example.app";
constexpr const char* preferencesPath = "/Users/anna/Library/Preferences/de.example.app.plist";
constexpr const char* logsPath = "/Users/anna/Library/Logs/de.example.app";
// Expected result text whenever the app is found running.
constexpr const char* runningText = "Example läuft noch – bitte zuerst beenden.";

// System-scope grant of the given service to the example app. Camera and microphone grants
// therefore differ only by service and get separate ids.
PermissionGrant grantOf(const std::string& service) {
    PermissionGrant grant;
    grant.service = service;
    grant.client =
        AppIdentity{"de.example.app", bundlePath, "Example", SigningInfo::unknown, Presence::present};
    grant.clientID = "de.example.app";
    grant.scope = TCCScope::system;
    return grant;
}

// User launch agent whose plist lies under ~/Library/LaunchAgents, named by its label, with its
// program marked missing.
AutostartItem itemOf(const std::string& label) {
    AutostartItem item;
    item.kind = AutostartKind::launchAgent;
    item.domain = AutostartDomain::user;
    item.label = label;
    item.plistPath = "/Users/anna/Library/LaunchAgents/" + label + ".plist";
    item.programPresence = Presence::missing;
    item.source = SourceID::launchd();
    return item;
}

class RemovalExecutorTest : public ::testing::Test {
  protected:
    // The bundle and all three leftovers are written and flushed before any candidate is built,
    // because candidate() inspects the real paths.
    void SetUp() override {
        velmora::sim::MacBuilder::AppBundle bundle;
        bundle.path = bundlePath;
        bundle.bundleIdentifier = "de.example.app";
        bundle.name = "Example";
        mac.build().addApp(bundle);
        mac.build().addFile(std::string(cachePath) + "/Cache.db", "x");
        mac.build().addFile(preferencesPath, "p");
        mac.build().addFile(std::string(logsPath) + "/a.log", "l");
        mac.build().flush();
        app.path = bundlePath;
        app.bundleID = "de.example.app";
        app.name = "Example";
    }

    // A candidate as the leftover scan records it: with the identity the guard saw.
    LeftoverCandidate candidate(const std::string& path, LeftoverKind kind = LeftoverKind::caches) const {
        LeftoverCandidate found;
        found.path = path;
        found.kind = kind;
        found.identity = *guard->inspect(path, std::nullopt).identity();
        return found;
    }

    // One camera grant, one agent, and the bundle and cache as files. Tests add to or trim this.
    RemovalPlan appPlan() const {
        RemovalPlan plan;
        plan.app = app;
        plan.grants = {grantOf("kTCCServiceCamera")};
        plan.autostartItems = {itemOf("de.example.agent")};
        plan.files = {candidate(bundlePath, LeftoverKind::appBundle), candidate(cachePath)};
        return plan;
    }

    // Each call makes a new ReceiptStore and stores it in `receipts`, so the test reads what this
    // executor wrote. The clock is fixed at 4242 so removedAt can be compared. currentSnapshot
    // reads `current` at call time.
    RemovalExecutor executor(
        std::string receiptsURL = "/Users/anna/Library/Application Support/Velmora/Receipts.json") {
        receipts = std::make_shared<ReceiptStore>(mac.sharedRoot(), std::move(receiptsURL));
        return RemovalExecutor({
            .permissions = permissions,
            .autostart = autostart,
            .receipts = receipts,
            .trash = trash,
            .runningApps = running,
            .removalGuard = guard,
            .currentSnapshot = [this] { return current; },
            .now = [] { return Date{4242}; },
            .ownBundlePath = "/Applications/Velmora.app",
            .preferredLanguages = [] { return std::vector<std::string>{"de"}; },
        });
    }

    testing::TempMac mac;
    // Built from the temp Mac's layout and shared by candidate() and the executor. A candidate's
    // identity is therefore checked by the guard that recorded it.
    std::shared_ptr<const RemovalGuard> guard =
        std::make_shared<const RemovalGuard>(LibraryLayout::current(mac.sharedRoot()));
    // One journal for all three fakes, so its lines show the order of calls across them.
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<testing::FakePermissions> permissions =
        std::make_shared<testing::FakePermissions>(journal);
    std::shared_ptr<testing::FakeAutostart> autostart = std::make_shared<testing::FakeAutostart>(journal);
    std::shared_ptr<testing::FakeTrash> trash = std::make_shared<testing::FakeTrash>(journal);
    std::shared_ptr<testing::FakeRunningApps> running = std::make_shared<testing::FakeRunningApps>();
    std::shared_ptr<ReceiptStore> receipts;
    std::optional<Snapshot> current;
    InstalledApp app;
};

// Refusals that apply to the whole run: the app is Velmora by identifier or by bundle path, comes
// from Homebrew, or is running. Each case expects every subject skipped with its reason. Only the
// running case consults the running-app check, once; the other three stop before it.
TEST_F(RemovalExecutorTest, refusalsOfTheWholeRunTouchNothing) {
    const struct {
        const char* what;
        std::function<void(InstalledApp&)> change;
        std::set<int> runningOnCalls;
        std::string reason;
        int runningChecks;
    } cases[] = {
        {"own identifier",
         [](InstalledApp& a) { a.bundleID = "de.quenlid.Velmora"; },
         {},
         "Velmora kann sich nicht selbst entfernen.",
         0},
        {"own bundle, no identifier",
         [](InstalledApp& a) {
             // Without an identifier, only the bundle path can show the app is Velmora itself.
             a.bundleID.reset();
             a.path = "/Applications/Velmora.app";
         },
         {},
         "Velmora kann sich nicht selbst entfernen.",
         0},
        {"Homebrew cask",
         [](InstalledApp& a) { a.origin = AppOrigin::Homebrew{"Example Nightly"}; },
         {},
         "Über Homebrew installiert – bitte „brew uninstall --cask 'Example Nightly'“ im Terminal ausführen.",
         0},
        {"running", [](InstalledApp&) {}, {1}, runningText, 1},
    };
    for (const auto& c : cases) {
        RemovalPlan plan = appPlan();
        c.change(*plan.app);
        // Here the fake reports the app running on the first check. The call count is reset so
        // each case counts its own checks.
        running->runningOnCalls = c.runningOnCalls;
        running->calls = 0;
        // skippedReport gives every subject of the plan a skipped result with the reason. The
        // false means automation was not denied.
        EXPECT_EQ(executor().execute(plan), skippedReport(plan, c.reason, false)) << c.what;
        EXPECT_EQ(running->calls, c.runningChecks) << c.what;
    }
    // No case reached a fake action, and the bundle stays on disk.
    EXPECT_TRUE(journal->lines().empty());
    EXPECT_TRUE(fs::exists(mac.host(bundlePath)));
}

// If the Finder's answer is denied or unavailable, nothing is touched: grants and agents are
// skipped too, not only files. Only denial sets automationDenied.
TEST_F(RemovalExecutorTest, withoutTheFinderNothingIsTouched) {
    RemovalPlan plan = appPlan();
    plan.grants.push_back(grantOf("kTCCServiceMicrophone"));
    plan.autostartItems.clear();
    plan.files.push_back(candidate(preferencesPath, LeftoverKind::preferences));

    trash->answer = TrashPermission::denied();
    const RemovalReport denied = executor().execute(plan);
    EXPECT_EQ(denied, skippedReport(
                          plan, "Keine Automation-Freigabe für den Finder – nichts wurde verändert.", true));
    // Two grants, no items and three files make five entries, grants first.
    ASSERT_EQ(denied.entries.size(), 5u);
    EXPECT_NE(denied.entries[0].subject.grant(), nullptr);

    trash->answer = TrashPermission::unavailable("Der Finder läuft nicht.");
    EXPECT_EQ(executor().execute(plan), skippedReport(plan, "Der Finder läuft nicht.", false));
    // Each of the two runs asked for permission once and did nothing else.
    EXPECT_EQ(journal->lines(), (std::vector<std::string>{"permission", "permission"}));

    // Nothing to move: the Finder is not asked at all.
    plan.files.clear();
    // With no files, the journal grows from two lines to four, the camera and microphone resets,
    // with no permission line.
    const RemovalReport report = executor().execute(plan);
    EXPECT_EQ(report.entries.size(), 2u);
    EXPECT_EQ(journal->lines().size(), 4u);
    EXPECT_EQ(journal->lines()[2], "reset " + plan.grants[0].id());
}

// Every subject gets a result in plan order even when some fail. A cancelled grant reset reads as
// unknown, a failed launchctl keeps its message, and a replaced cache is refused by the guard. The
// trash reports one remaining path and one without outcome, and the duplicated preferences entry
// is reported twice but trashed once.
TEST_F(RemovalExecutorTest, eachSubjectGetsItsOwnResultInPlanOrder) {
    RemovalPlan plan = appPlan();
    const PermissionGrant camera = plan.grants[0];
    const PermissionGrant microphone = grantOf("kTCCServiceMicrophone");
    plan.grants.push_back(microphone);
    const AutostartItem agent = plan.autostartItems[0];
    const AutostartItem helper = itemOf("de.example.helper");
    plan.autostartItems.push_back(helper);
    const LeftoverCandidate bundle = plan.files[0];
    const LeftoverCandidate cache = plan.files[1];
    const LeftoverCandidate preferences = candidate(preferencesPath, LeftoverKind::preferences);
    const LeftoverCandidate logs = candidate(logsPath, LeftoverKind::logs);
    plan.files = {bundle, cache, preferences, logs, preferences};
    // A cancellation here fails only the camera entry; the microphone reset after it still runs.
    permissions->failures[camera.id()] = std::make_exception_ptr(velmora::support::CancellationError());
    autostart->failures[helper.id()] =
        std::make_exception_ptr(ActionError::commandFailed("launchctl kaputt"));
    // Swapped for a new item after the scan: the guard's identity test keeps it in place. The old one is
    // kept elsewhere, so the new one cannot get its inode back.
    fs::rename(mac.host(cachePath), mac.host("/Users/anna/alter Cache"));
    mac.build().addFile(std::string(cachePath) + "/Neu.db", "n");
    mac.build().flush();
    // Preferences stay in place. Logs get no outcome, and since the fake has a failure text, that
    // text becomes their result.
    trash->outcomes[preferencesPath] = TrashItemOutcome::remaining("Noch vorhanden");
    trash->withoutOutcome.insert(logsPath);
    trash->failure = "Finder-Fehler -36";

    // Captures the log so the guard's single refusal, logged under "removal", can be counted.
    velmora::support::LogCapture log;
    const RemovalReport report = executor().execute(plan);

    const std::vector<RemovalReport::Entry> expected{
        {Subject::grant(camera),
         Result::failed("Die Aktion wurde abgebrochen – ihr Ergebnis ist unbekannt.")},
        {Subject::grant(microphone), Result::done()},
        {Subject::autostartItem(agent), Result::done()},
        {Subject::autostartItem(helper), Result::failed("launchctl kaputt")},
        {Subject::file(bundle), Result::done()},
        {Subject::file(cache), Result::failed("Nicht angefasst: Eintrag wurde ersetzt")},
        {Subject::file(preferences), Result::failed("Noch vorhanden")},
        {Subject::file(logs), Result::failed("Finder-Fehler -36")},
        {Subject::file(preferences), Result::failed("Noch vorhanden")},
    };
    EXPECT_EQ(report.entries, expected);
    EXPECT_FALSE(report.automationDenied);
    // One request, each path once, the swapped item not among them.
    EXPECT_EQ(journal->lines(),
              (std::vector<std::string>{
                  "permission",
                  "reset " + camera.id(),
                  "reset " + microphone.id(),
                  "remove " + agent.id(),
                  "remove " + helper.id(),
                  std::string("trash ") + bundlePath + " " + preferencesPath + " " + logsPath,
              }));
    EXPECT_TRUE(fs::exists(mac.host(std::string(cachePath) + "/Neu.db")));
    // Exactly one refusal is logged, for the replaced cache, with the home folder shown as "~".
    int refusals = 0;
    for (const auto& entry : log.entries()) {
        if (entry.category == "removal") {
            ++refusals;
            EXPECT_EQ(entry.message,
                      "Nicht in den Papierkorb (Eintrag wurde ersetzt): ~/Library/Caches/de.example.app");
        }
    }
    EXPECT_EQ(refusals, 1);
    // The removed agent left its receipt; the failed one none.
    const auto receiptsKept = receipts->allEntries();
    ASSERT_EQ(receiptsKept.size(), 1u);
    EXPECT_EQ(receiptsKept[0].label, "de.example.agent");
    EXPECT_EQ(receiptsKept[0].removedAt, Date{4242});
}

// Maps each trash outcome to a file result. Recreated becomes done with a warning. Blocked fails
// with the blocked reason after the not-touched prefix. A path without outcome and no failure text
// fails with the no-result message.
TEST_F(RemovalExecutorTest, whatTheTrashSaysBecomesTheFilesResult) {
    RemovalPlan plan = appPlan();
    plan.grants.clear();
    plan.autostartItems.clear();
    plan.files.push_back(candidate(preferencesPath, LeftoverKind::preferences));
    trash->outcomes[bundlePath] = TrashItemOutcome::recreated();
    trash->outcomes[cachePath] = TrashItemOutcome::blocked("Liegt auf einem schreibgeschützten Volume");
    trash->withoutOutcome.insert(preferencesPath);
    const RemovalReport report = executor().execute(plan);
    ASSERT_EQ(report.entries.size(), 3u);
    EXPECT_EQ(report.entries[0].result,
              Result::doneWithWarning(
                  "In den Papierkorb gelegt – am Ort wurde inzwischen ein neuer Eintrag angelegt."));
    EXPECT_EQ(report.entries[1].result,
              Result::failed("Nicht angefasst: Liegt auf einem schreibgeschützten Volume"));
    EXPECT_EQ(report.entries[2].result, Result::failed("Kein Ergebnis vom Finder"));
}

// A regular file named "Blocked" stands where the receipts folder would go, so saving the receipt
// fails. The agent removal then ends done with a warning. The app shows as running only on the
// second check: the first, before the run, passes, and the second, before the trash step, skips
// both files with no trash call.
TEST_F(RemovalExecutorTest, anAppStartedAgainKeepsItsFilesAndAnUnkeptReceiptIsAWarning) {
    mac.build().addFile("/Users/anna/Library/Application Support/Blocked", "kein Ordner");
    mac.build().flush();
    running->runningOnCalls = {2};
    const RemovalPlan plan = appPlan();
    const RemovalReport report =
        executor("/Users/anna/Library/Application Support/Blocked/Receipts.json").execute(plan);
    ASSERT_EQ(report.entries.size(), 4u);
    EXPECT_EQ(report.entries[0].result, Result::done());
    EXPECT_EQ(report.entries[1].result.kind, Result::Kind::doneWithWarning);
    EXPECT_TRUE(report.entries[1].result.message.starts_with(
        "Entfernt, aber der Wiederherstellungsbeleg wurde nicht gespeichert: Wiederherstellungsbeleg nicht "
        "gespeichert: "))
        << report.entries[1].result.message;
    EXPECT_EQ(report.entries[2].result, Result::skipped(runningText));
    EXPECT_EQ(report.entries[3].result, Result::skipped(runningText));
    EXPECT_EQ(running->calls, 2);
    for (const auto& line : journal->lines()) {
        EXPECT_FALSE(line.starts_with("trash")) << line;
    }
}

// The bundle is deleted after SetUp built the disk. Whether the app is installed again is then
// decided only by the snapshot in `current`.
class CleanupRecheckTest : public RemovalExecutorTest {
  protected:
    // The app is gone from the disk; only a snapshot can bring it back.
    void SetUp() override {
        RemovalExecutorTest::SetUp();
        fs::remove_all(mac.host(bundlePath));
    }
    // Two claimed files of a removed app, one unclaimed file and the app's agent.
    RemovalPlan cleanupPlan() const {
        RemovalPlan plan;
        plan.autostartItems = {itemOf("de.example.agent")};
        plan.files = {candidate(cachePath), candidate(preferencesPath, LeftoverKind::preferences),
                      candidate(logsPath, LeftoverKind::logs)};
        // The cache and preferences are claimed by the example app's identifier; the logs stay
        // unclaimed.
        plan.orphanClaims[cachePath] = OrphanClaim{{"de.example.app"}, std::nullopt, std::nullopt};
        plan.orphanClaims[preferencesPath] = OrphanClaim{{"de.example.app"}, std::nullopt, std::nullopt};
        return plan;
    }
    // Snapshot whose baseline sources cover apps, launchd and the system TCC database, holding the
    // given apps and items.
    static Snapshot snapshotWith(std::vector<InstalledApp> apps, std::vector<AutostartItem> items = {}) {
        Snapshot snapshot;
        snapshot.installedApps = std::move(apps);
        snapshot.autostartItems = std::move(items);
        snapshot.baselineSources = {SourceID::apps(), SourceID::launchd(), SourceID::tccSystem()};
        return snapshot;
    }
};

// Results come in the order agent, cache, preferences, logs. With the app still gone, all four are
// done. With the app back and the agent's program present, the agent and the two claimed files are
// skipped, while the unclaimed logs are still trashed. With no snapshot, the agent and claimed
// files are skipped with the no-snapshot text and the logs are trashed.
TEST_F(CleanupRecheckTest, filesOwnedAgainAndProgramsBackStayWhereTheyAre) {
    const RemovalPlan plan = cleanupPlan();
    const std::string owned = "Gehört jetzt zu „Example“ – nicht angefasst.";
    AutostartItem back = plan.autostartItems[0];
    back.programPresence = Presence::present;
    const struct {
        const char* what;
        std::optional<Snapshot> current;
        std::vector<Result> expected;
    } cases[] = {
        {"still gone", snapshotWith({}), {Result::done(), Result::done(), Result::done(), Result::done()}},
        {"installed again, program back",
         snapshotWith({app}, {back}),
         {Result::skipped(OrphanRecheck::programBackText), Result::skipped(owned), Result::skipped(owned),
          Result::done()}},
        {"no current state",
         std::nullopt,
         {Result::skipped(OrphanRecheck::noSnapshotText), Result::skipped(OrphanRecheck::noSnapshotText),
          Result::skipped(OrphanRecheck::noSnapshotText), Result::done()}},
    };
    for (const auto& c : cases) {
        // Set before the executor runs, because its currentSnapshot callback reads `current` on
        // each call.
        current = c.current;
        const RemovalReport report = executor().execute(plan);
        std::vector<Result> results;
        for (const auto& entry : report.entries) {
            results.push_back(entry.result);
        }
        EXPECT_EQ(results, c.expected) << c.what;
    }
}

// Only the two claimed files remain in the plan, and both are owned again by the reinstalled app.
// Both are skipped, and the journal stays empty: no permission request, no trash call.
TEST_F(CleanupRecheckTest, whenEveryFileIsOwnedAgainTheFinderIsNotAsked) {
    RemovalPlan plan = cleanupPlan();
    plan.autostartItems.clear();
    plan.files.pop_back();
    current = snapshotWith({app});
    const RemovalReport report = executor().execute(plan);
    ASSERT_EQ(report.entries.size(), 2u);
    EXPECT_EQ(report.entries[0].result.kind, Result::Kind::skipped);
    EXPECT_TRUE(journal->lines().empty());
}

}  // namespace
}  // namespace ostrakit
