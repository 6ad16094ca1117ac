/*
 * Checks AutostartActions against a simulated Mac: switching, removing and restoring launchd
 * items. Local launchctl commands are observed in the tool call log, and privileged requests in
 * RecordingPrivileged's text log. The tests pin down which commands run for each loaded and
 * enabled combination, which work goes to the helper, that refusals happen before any tool runs,
 * and the exact messages of tool, helper and probe failures. Each action runs on a fresh
 * AutostartActions from actions(), which shares the fixture's Mac, helper double and backup store.
 */
#include <gtest/gtest.h>

#include "ActionsFixture.hpp"
#include "Ostrakit/Actions/ActionError.hpp"
#include "Ostrakit/Actions/AutostartActions.hpp"
#include "Ostrakit/Foundation/StorageLocation.hpp"
#include "Support/FileIO.hpp"

namespace ostrakit {
namespace {

using testing::RecordingPrivileged;
using testing::ToolMac;
using velmora::sim::LaunchdFolder;
using Calls = std::vector<std::vector<std::string>>;

// The user agent folder of the simulated home; the cases build plist paths by appending a file
// name to it.
constexpr const char* agents = "/Users/anna/Library/LaunchAgents/";

std::string bytesOf(const std::filesystem::path& file) {
    // Returns the file's contents so a plist can be compared byte for byte with its backup.
    return velmora::support::readFile(file, 1 << 20);
}

class AutostartActionsTests : public ::testing::Test {
  protected:
    // A new instance for each action. The uid 501 reappears as the gui/501 domain in the expected
    // launchctl arguments, and the probe uses the same runner and root as the actions.
    AutostartActions actions() {
        return AutostartActions({
            .runner = mac.runner,
            .privileged = privileged,
            .userBackups = backups,
            .probe = std::make_shared<LaunchctlLoadProbe>(mac.runner, mac.root),
            .root = mac.root,
            .uid = 501,
        });
    }

    template <class Call>
    void expectError(Call&& call, const std::string& text) {
        try {
            call();
            ADD_FAILURE() << "no error, expected: " << text;
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), text);
        }
    }

    ToolMac mac;
    std::shared_ptr<RecordingPrivileged> privileged = std::make_shared<RecordingPrivileged>();
    // Members are initialised in declaration order, so mac.root already exists when the default
    // storage location is derived from it.
    std::shared_ptr<const velmora::shared::PlistBackupStore> backups =
        std::make_shared<const velmora::shared::PlistBackupStore>(
            StorageLocation::defaultLocation(*mac.root).backupStore(mac.root));
};

TEST_F(AutostartActionsTests, EnableAndDisableOfAUserAgentRunTheseLaunchctlCommands) {
    struct Case {
        const char* name;
        bool loaded;
        bool enable;
        Calls expected;
        bool loadedAfter;
    };
    // Enable, disable and print take the gui/<uid>/<label> target, while bootout and bootstrap
    // take the domain and the plist path.
    const std::string target = "gui/501/de.example.agent";
    const std::string plist = std::string(agents) + "de.example.agent.plist";
    // Each case starts with a print to learn the load state, and the enable or disable always
    // follows. Bootout or bootstrap comes only when the load state must change; for example,
    // "enable loaded" stops right after enable.
    const std::vector<Case> cases{
        {"disable loaded", true, false, {{"print", target}, {"disable", target}, {"bootout", "gui/501", plist}}, false},
        {"enable not loaded", false, true, {{"print", target}, {"enable", target}, {"bootstrap", "gui/501", plist}}, true},
        {"enable loaded", true, true, {{"print", target}, {"enable", target}}, true},
        {"disable not loaded", false, false, {{"print", target}, {"disable", target}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Mac for each case keeps one case's runtime state out of the next. The helper
        // double stays shared and must remain untouched throughout.
        ToolMac fresh;
        const AutostartItem item = fresh.addItem(LaunchdFolder::userAgents, "de.example.agent", c.loaded);
        AutostartActions performer({.runner = fresh.runner,
                                    .privileged = privileged,
                                    .userBackups = backups,
                                    .probe = std::make_shared<LaunchctlLoadProbe>(fresh.runner, fresh.root),
                                    .root = fresh.root,
                                    .uid = 501});
        // Drops the calls made while building the item, so only the action's commands are
        // compared.
        fresh.clearCalls();
        performer.setEnabled(item, c.enable);
        EXPECT_EQ(fresh.calls(), c.expected);
        const auto service = fresh.service("gui/501", "de.example.agent");
        ASSERT_TRUE(service);
        EXPECT_EQ(service->enabled, c.enable);
        EXPECT_EQ(service->loaded, c.loadedAfter);
    }
    EXPECT_TRUE(privileged->calls.empty());
}

TEST_F(AutostartActionsTests, ALaunchDaemonIsSwitchedThroughTheHelper) {
    AutostartItem daemon = mac.addItem(LaunchdFolder::systemDaemons, "de.example.daemon", false);
    const std::string plist = *daemon.plistPath;
    // With isLoaded unknown, enabling still bootstraps, and with isLoaded true, disabling boots
    // out. mac.calls() stays empty, so no local probe decides this for a daemon.
    daemon.isLoaded.reset();
    actions().setEnabled(daemon, true);
    daemon.isLoaded = true;
    actions().setEnabled(daemon, false);
    EXPECT_EQ(privileged->calls, (std::vector<std::string>{"enable " + plist, "bootstrap " + plist,
                                                           "disable " + plist, "bootout " + plist}));
    EXPECT_TRUE(mac.calls().empty());
}

TEST_F(AutostartActionsTests, RemovingAndRestoringAUserAgentGoesThroughTheAppsBackups) {
    const AutostartItem item = mac.addItem(LaunchdFolder::userAgents, "de.example.agent", true);
    const std::string plist = *item.plistPath;
    const std::string original = bytesOf(mac.host(plist));
    mac.clearCalls();

    // Removal probes, boots out, and deletes the plist after copying it into the user's own backup
    // folder.
    const RemovalReceipt receipt = actions().remove(item);
    EXPECT_EQ(mac.calls(), (Calls{{"print", "gui/501/de.example.agent"}, {"bootout", "gui/501", plist}}));
    EXPECT_FALSE(std::filesystem::exists(mac.host(plist)));
    EXPECT_EQ(receipt.label, "de.example.agent");
    EXPECT_FALSE(receipt.isPrivileged);
    EXPECT_TRUE(receipt.wasEnabled);
    EXPECT_TRUE(receipt.wasLoaded);
    EXPECT_TRUE(receipt.backupPath.starts_with("/Users/anna/Library/Application Support/Velmora/Backups/"))
        << receipt.backupPath;
    // The backup holds the plist's exact bytes.
    EXPECT_EQ(bytesOf(mac.host(receipt.backupPath)), original);
    EXPECT_FALSE(mac.service("gui/501", "de.example.agent")->loaded);

    mac.clearCalls();
    // Restore copies the bytes back and bootstraps because the receipt says the item was loaded.
    actions().restore(receipt);
    EXPECT_EQ(mac.calls(), (Calls{{"bootstrap", "gui/501", plist}}));
    EXPECT_EQ(bytesOf(mac.host(plist)), original);
    EXPECT_TRUE(mac.service("gui/501", "de.example.agent")->loaded);
    EXPECT_TRUE(privileged->calls.empty());
}

TEST_F(AutostartActionsTests, ALabelLoadedFromAnotherFileIsNeitherSwitchedNorUnloadedButCanBeRemoved) {
    AutostartItem item = mac.addItem(LaunchdFolder::userAgents, "de.example.agent", false);
    velmora::sim::LaunchdRuntimeState::Service other;
    other.loaded = true;
    other.plist = "/Users/anna/Downloads/de.example.agent.plist";
    // Overwrites the label's runtime entry with one whose plist differs from the item's file, so
    // the same label is loaded from elsewhere.
    mac.builder->setLaunchdService("gui/501", "de.example.agent", other);
    mac.builder->flush();
    mac.clearCalls();

    for (const bool enabled : {true, false}) {
        expectError([&] { actions().setEnabled(item, enabled); },
                    "Ein gleichnamiger Dienst aus einer anderen Datei ist geladen – Aktion abgebrochen");
    }
    // One print per refused attempt, with no enable, disable or bootout after it.
    EXPECT_EQ(mac.calls(), (Calls{{"print", "gui/501/de.example.agent"}, {"print", "gui/501/de.example.agent"}}));

    mac.clearCalls();
    const RemovalReceipt receipt = actions().remove(item);
    // wasLoaded is false because the loaded service does not belong to this file; removal does not
    // boot out the other service.
    EXPECT_FALSE(receipt.wasLoaded);
    EXPECT_EQ(mac.calls(), (Calls{{"print", "gui/501/de.example.agent"}}));
    EXPECT_TRUE(mac.service("gui/501", "de.example.agent")->loaded);

    // Enabled but not loaded before: the file comes back, nothing is started.
    mac.clearCalls();
    actions().restore(receipt);
    EXPECT_TRUE(std::filesystem::exists(mac.host(*item.plistPath)));
    EXPECT_TRUE(mac.calls().empty());
}

TEST_F(AutostartActionsTests, APlistInASubfolderOrBehindALinkIsRefusedBeforeAnyToolRuns) {
    // One plist sits in a subfolder and the other is a symlink into Documents; both must be
    // refused by remove.
    mac.builder->addFile("~/Library/LaunchAgents/sub/de.example.nested.plist", "<plist/>");
    mac.builder->addFile("~/Documents/de.example.linked.plist", "<plist/>");
    mac.builder->addSymlink("~/Library/LaunchAgents/de.example.linked.plist",
                            "/Users/anna/Documents/de.example.linked.plist");
    mac.builder->flush();
    struct Case {
        std::string label;
        std::string plist;
    };
    for (const Case& c : std::vector<Case>{
             {"de.example.nested", std::string(agents) + "sub/de.example.nested.plist"},
             {"de.example.linked", std::string(agents) + "de.example.linked.plist"},
         }) {
        SCOPED_TRACE(c.plist);
        AutostartItem item;
        item.kind = AutostartKind::launchAgent;
        item.domain = AutostartDomain::user;
        item.label = c.label;
        item.isEnabled = true;
        item.plistPath = c.plist;
        mac.clearCalls();
        expectError([&] { actions().remove(item); }, "Pfad ist für diese Aktion nicht erlaubt: " + c.plist);
        EXPECT_TRUE(mac.calls().empty());
        // symlink_status checks the directory entry itself, so the link counts as present without
        // following it.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(mac.host(c.plist))));
        // Switching makes no such check: the probe runs.
        actions().setEnabled(item, false);
        EXPECT_FALSE(mac.calls().empty());
    }
}

// Each single-field change must make both setEnabled and remove fail with the same message, with
// no tool or helper call at all.
TEST_F(AutostartActionsTests, RefusalsOfTheTargetComeBeforeAnyTool) {
    AutostartItem base = mac.addItem(LaunchdFolder::userAgents, "de.example.agent", true);
    struct Case {
        const char* name;
        std::function<void(AutostartItem&)> change;
        std::string text;
    };
    const std::vector<Case> cases{
        {"Apple label", [](AutostartItem& i) { i.label = "com.apple.thing"; }, "Apple-Komponenten sind schreibgeschützt"},
        {"no plist", [](AutostartItem& i) { i.plistPath.reset(); }, "Keine launchd-Plist bekannt"},
        {"login item", [](AutostartItem& i) { i.kind = AutostartKind::loginItem; },
         "Wird in den Systemeinstellungen unter „Anmeldeobjekte“ verwaltet"},
        {"bad label", [](AutostartItem& i) { i.label = "-bad label"; }, "Ungültiges launchd-Label: -bad label"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of the loaded base item, so each case changes exactly one field.
        AutostartItem item = base;
        c.change(item);
        mac.clearCalls();
        expectError([&] { actions().setEnabled(item, true); }, c.text);
        expectError([&] { actions().remove(item); }, c.text);
        EXPECT_TRUE(mac.calls().empty());
    }
    EXPECT_TRUE(privileged->calls.empty());
}

TEST_F(AutostartActionsTests, SystemItemsAreRemovedAndRestoredThroughTheHelper) {
    // A daemon: its launchctl calls and its file both go to the helper.
    AutostartItem daemon = mac.addItem(LaunchdFolder::systemDaemons, "de.example.daemon", true);
    const std::string daemonPlist = *daemon.plistPath;
    mac.clearCalls();
    const RemovalReceipt daemonReceipt = actions().remove(daemon);
    // For a daemon, the helper boots out by plist path and then removes the file; its answer
    // becomes the receipt's backup path. All three receipt flags are true.
    EXPECT_EQ(privileged->calls, (std::vector<std::string>{"bootout " + daemonPlist, "removePlist " + daemonPlist}));
    EXPECT_EQ(daemonReceipt, (RemovalReceipt{"de.example.daemon",
                                             "/Library/Application Support/Velmora/Backups/x/LaunchDaemons/"
                                             "de.example.daemon.plist",
                                             true, true, true}));
    privileged->calls.clear();
    // The helper double returns this as the restored file's path, and the bootstrap of that path
    // also goes to the helper.
    privileged->restoredPath = daemonPlist;
    actions().restore(daemonReceipt);
    EXPECT_EQ(privileged->calls,
              (std::vector<std::string>{"restorePlist " + daemonReceipt.backupPath, "bootstrap " + daemonPlist}));
    EXPECT_TRUE(mac.calls().empty());

    // A system-wide agent: launchd calls in the user's domain as the user, its file through the helper.
    AutostartItem agent = mac.addItem(LaunchdFolder::systemAgents, "de.example.shared", true);
    const std::string agentPlist = *agent.plistPath;
    privileged->calls.clear();
    mac.clearCalls();
    const RemovalReceipt agentReceipt = actions().remove(agent);
    // The system agent's launchctl steps run locally in the user's gui/501 domain; only the file
    // removal goes to the helper, yet the receipt is marked privileged.
    EXPECT_EQ(mac.calls(), (Calls{{"print", "gui/501/de.example.shared"}, {"bootout", "gui/501", agentPlist}}));
    EXPECT_EQ(privileged->calls, (std::vector<std::string>{"removePlist " + agentPlist}));
    EXPECT_TRUE(agentReceipt.isPrivileged);
    EXPECT_TRUE(agentReceipt.wasLoaded);

    privileged->calls.clear();
    privileged->restoredPath = agentPlist;
    mac.clearCalls();
    actions().restore(agentReceipt);
    // The helper puts the file back first, then the bootstrap runs locally in gui/501.
    EXPECT_EQ(privileged->calls, (std::vector<std::string>{"restorePlist " + agentReceipt.backupPath}));
    EXPECT_EQ(mac.calls(), (Calls{{"bootstrap", "gui/501", agentPlist}}));

    // What the receipt says of the domain does not count: a file back in LaunchDaemons loads in "system".
    privileged->calls.clear();
    privileged->restoredPath = daemonPlist;
    RemovalReceipt odd = agentReceipt;
    odd.isPrivileged = true;
    // The restored path the helper returns points into LaunchDaemons, and the bootstrap goes to
    // the helper accordingly.
    actions().restore(odd);
    EXPECT_EQ(privileged->calls,
              (std::vector<std::string>{"restorePlist " + odd.backupPath, "bootstrap " + daemonPlist}));
}

TEST_F(AutostartActionsTests, FailuresOfToolsHelperAndProbeBecomeCommandFailures) {
    const AutostartItem agent = mac.addItem(LaunchdFolder::userAgents, "de.example.agent", true);
    const std::string plist = *agent.plistPath;

    mac.setFault("launchctl disable", {{"stderr", "Operation not permitted\n"}, {"exitCode", 1}});
    expectError([&] { actions().setEnabled(agent, false); },
                "launchctl disable gui/501/de.example.agent fehlgeschlagen (Exit 1): Operation not permitted");

    // This overwrites the disable fault, so now the probe itself fails before any disable.
    mac.setFault("launchctl print", {{"stderr", "  kaputt \n"}, {"exitCode", 5}});
    expectError([&] { actions().setEnabled(agent, false); },
                "launchctl print gui/501/de.example.agent fehlgeschlagen (Exit 5): kaputt");

    // A bootout that fails after the backup leaves the file and its backup in place.
    mac.setFault("launchctl bootout", {{"exitCode", 3}});
    // Without stderr, the message ends right after the exit code.
    expectError([&] { actions().remove(agent); }, "launchctl bootout gui/501 " + plist + " fehlgeschlagen (Exit 3)");
    EXPECT_TRUE(std::filesystem::exists(mac.host(plist)));

    AutostartItem daemon = mac.addItem(LaunchdFolder::systemDaemons, "de.example.daemon", false);
    // The helper double throws on its first recorded call, and an unavailable error gets the "not
    // reachable" prefix in its message.
    privileged->failure = HelperClientError::unavailable("Zeitlimit überschritten");
    expectError([&] { actions().remove(daemon); }, "Helper nicht erreichbar: Zeitlimit überschritten");
    privileged->failure = HelperClientError::rejected("Pfad ist für diese Aktion nicht erlaubt: x");
    try {
        actions().setEnabled(daemon, true);
        ADD_FAILURE();
    } catch (const ActionError& error) {
        // A rejected helper error keeps its text unchanged and surfaces as an ActionError equal by
        // value to commandFailed with that text.
        EXPECT_EQ(error, ActionError::commandFailed("Pfad ist für diese Aktion nicht erlaubt: x"));
    }
}

}  // namespace
}  // namespace ostrakit
