/*
 * Tests CheckedCommand::run, which turns a non-zero exit into an exception whose text names the
 * command, its status and its output. Also tests PermissionActions::reset, which refuses a grant
 * whose app is missing and otherwise runs tccutil through the given runner. ScriptedRunner returns
 * canned results and records each call. ToolMac's own runner deletes the grant's row from a
 * simulated user TCC database.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "ActionsFixture.hpp"
#include "Ostrakit/Actions/ActionError.hpp"
#include "Ostrakit/Actions/CheckedCommand.hpp"
#include "Ostrakit/Actions/PermissionActions.hpp"
#include "Ostrakit/Records/PermissionCatalog.hpp"
#include "ScriptedRunner.hpp"

namespace ostrakit {
namespace {

using testing::ScriptedRunner;
using velmora::shared::CommandError;
using velmora::shared::CommandResult;

// A present, developer-ID-signed client, so reset accepts it unless a test changes the presence.
PermissionGrant recorderGrant(std::string service = "kTCCServiceMicrophone") {
    PermissionGrant grant;
    grant.service = std::move(service);
    SigningInfo signing;
    signing.kind = SigningInfo::Kind::developerID;
    grant.client = AppIdentity{"de.example.recorder", "/Applications/Recorder.app", "Recorder", signing,
                               Presence::present};
    grant.clientID = "de.example.recorder";
    return grant;
}

// Catches any std::exception and returns its what(); the marker text means nothing was thrown.
std::string failureText(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(kein Fehler)";
}

TEST(CheckedCommandTests, ANonZeroExitNamesCommandStatusAndOutput) {
    struct Case {
        const char* name;
        CommandResult result;
        std::vector<std::string> arguments;
        std::optional<std::string> description;
        std::string expected;
    };
    // Traced cases: output is trimmed, and stderr wins over stdout. Blank-only output drops the
    // colon part. The executable appears by its last component, with arguments joined by single
    // spaces, so an empty one leaves a double space. A description changes the layout to
    // "description: command (Exit n): output" without "fehlgeschlagen".
    const std::vector<Case> cases{
        {"exit 0 ignores output", {0, "viel", "Text"}, {"a"}, std::nullopt, "(kein Fehler)"},
        {"only stdout", {1, "  auf stdout\n", ""}, {"a", "b"}, std::nullopt,
         "tool a b fehlgeschlagen (Exit 1): auf stdout"},
        {"only blanks", {1, " \n\t\n", "\n"}, {"a"}, std::nullopt, "tool a fehlgeschlagen (Exit 1)"},
        {"stderr wins", {2, "out", "err\n"}, {"a"}, std::nullopt, "tool a fehlgeschlagen (Exit 2): err"},
        {"with description", {7, "", "nein"}, {"a"}, "Beschreibung", "Beschreibung: tool a (Exit 7): nein"},
        {"empty argument", {1, "", ""}, {"a", "", "b"}, std::nullopt, "tool a  b fehlgeschlagen (Exit 1)"},
        {"negative status", {-1, "", ""}, {}, std::nullopt, "tool fehlgeschlagen (Exit -1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRunner runner([&](const ScriptedRunner::Call&) { return c.result; });
        EXPECT_EQ(failureText([&] { CheckedCommand::run(runner, "/usr/bin/tool", c.arguments, c.description); }),
                  c.expected);
        ASSERT_EQ(runner.calls().size(), 1u);
        // run always uses the runner's default timeout.
        EXPECT_EQ(runner.calls()[0].timeout, velmora::shared::CommandRunning::defaultTimeout);
    }
}

TEST(PermissionActionsTests, ResetRunsTccutilWithTheServiceNameAndBundleIdentifier) {
    testing::ToolMac mac;
    auto runner = std::make_shared<ScriptedRunner>([](const ScriptedRunner::Call&) {
        return CommandResult{1, "", "tccutil: Failed\n"};
    });
    PermissionActions actions(runner, ActionPolicy(mac.root));
    // Known services are named by their catalog display name. The unknown "MadeUp" below is used
    // as it stands, both in the text and as the tccutil argument.
    const std::string microphone = PermissionCatalog::service("kTCCServiceMicrophone").displayName;
    EXPECT_EQ(failureText([&] { actions.reset(recorderGrant()); }),
              microphone + "-Berechtigung für Recorder konnte nicht zurückgesetzt werden: tccutil reset Microphone "
                           "de.example.recorder (Exit 1): tccutil: Failed");
    EXPECT_EQ(failureText([&] { actions.reset(recorderGrant("MadeUp")); }),
              "MadeUp-Berechtigung für Recorder konnte nicht zurückgesetzt werden: tccutil reset MadeUp "
              "de.example.recorder (Exit 1): tccutil: Failed");
    ASSERT_EQ(runner->calls().size(), 2u);
    EXPECT_EQ(runner->calls()[0].executable, "/usr/bin/tccutil");

    // A refused grant never starts the tool.
    PermissionGrant gone = recorderGrant();
    // A probablyMissing client is refused before the runner is called, so the call count stays at
    // two.
    gone.client.presence = Presence::probablyMissing;
    EXPECT_EQ(failureText([&] { actions.reset(gone); }),
              "App ist nicht mehr installiert – tccutil kann den Eintrag nicht zurücksetzen");
    EXPECT_EQ(runner->calls().size(), 2u);

    EXPECT_EQ(PermissionActions::tccutilServiceName("kTCCServiceAppleEvents"), "AppleEvents");
    EXPECT_EQ(PermissionActions::tccutilServiceName("Camera"), "Camera");
    // Only one leading kTCCService prefix is stripped; a name without it passes unchanged.
    EXPECT_EQ(PermissionActions::tccutilServiceName("kTCCServicekTCCServiceX"), "kTCCServiceX");
    // Apple Events opens the Automation pane; a service without a known pane falls back to the
    // general Privacy pane.
    EXPECT_EQ(PermissionActions::settingsURL(recorderGrant("kTCCServiceAppleEvents")),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation");
    EXPECT_EQ(PermissionActions::settingsURL(recorderGrant("MadeUp")),
              "x-apple.systempreferences:com.apple.preference.security?Privacy");
}

TEST(PermissionActionsTests, TheRunnersOwnFailurePassesUnchanged) {
    testing::ToolMac mac;
    auto runner = std::make_shared<ScriptedRunner>([](const ScriptedRunner::Call&) -> CommandResult {
        throw CommandError::timedOut("/usr/bin/tccutil", 30);
    });
    PermissionActions actions(runner, ActionPolicy(mac.root));
    // An exception thrown by the runner itself comes out as the same CommandError, not as a reset
    // failure text.
    EXPECT_THROW(actions.reset(recorderGrant()), CommandError);
}

TEST(PermissionActionsTests, AResetWithTheRealToolDeletesTheGrantsRow) {
    testing::ToolMac mac;
    mac.builder->registerApplication("de.example.recorder", "/Applications/Recorder.app");
    velmora::sim::TCCGrant row;
    row.service = "kTCCServiceMicrophone";
    row.client = "de.example.recorder";
    mac.builder->addGrant(velmora::sim::TCCScope::user, row);
    // flush writes the registered app and the grant row into the simulated Mac before the tool
    // runs.
    mac.builder->flush();
    PermissionActions actions(mac.runner, ActionPolicy(mac.root));
    actions.reset(recorderGrant());
    EXPECT_EQ(mac.calls("/usr/bin/tccutil"),
              (std::vector<std::vector<std::string>>{{"reset", "Microphone", "de.example.recorder"}}));
    SQLite::Database db(mac.host(mac.builder->tccDatabasePath(velmora::sim::TCCScope::user)).string(),
                        SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM access").getInt(), 0);
}

}  // namespace
}  // namespace ostrakit
