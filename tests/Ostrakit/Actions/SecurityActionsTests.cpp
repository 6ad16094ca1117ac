/*
 * Tests SecurityActions and SecurityActionVerification. Hardening actions go through a privileged
 * helper, but only after its protocolVersion equals 2. The update search instead runs
 * softwareupdate through a command runner and turns its failures into messages. Verification
 * decides from a fresh scan's checks whether an action took effect, and unverifiedOutcome says
 * what to check and where when it did not. FakeSecurityHelper and ScriptedRunner record what each
 * path was asked to do.
 */
#include <gtest/gtest.h>

#include "Ostrakit/Actions/ActionError.hpp"
#include "Ostrakit/Actions/SecurityActions.hpp"
#include "Ostrakit/HelperClient/HelperClientError.hpp"
#include "ScriptedRunner.hpp"

namespace ostrakit {
namespace {

using testing::ScriptedRunner;
using velmora::shared::CommandError;
using velmora::shared::CommandResult;
using velmora::shared::SecurityHardening;
using velmora::support::Date;

// version starts at 2, the version the actions accept. harden records the request before throwing,
// so a failed attempt still shows in hardened.
class FakeSecurityHelper final : public PrivilegedSecurityControlling {
  public:
    std::int64_t protocolVersion() override {
        if (versionFailure) {
            throw *versionFailure;
        }
        return version;
    }
    void harden(SecurityHardening hardening, std::stop_token) override {
        hardened.push_back(hardening);
        if (hardenFailure) {
            throw *hardenFailure;
        }
    }

    std::int64_t version = 2;
    std::optional<HelperClientError> versionFailure;
    std::optional<HelperClientError> hardenFailure;
    std::vector<SecurityHardening> hardened;
};

// Returns the message of a thrown std::exception, or the "(kein Fehler)" text when the call throws
// nothing. This lets the tests compare success and failure as plain strings.
std::string failureText(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(kein Fehler)";
}

TEST(SecurityActionsTests, HardeningGoesToACurrentHelperOnly) {
    auto helper = std::make_shared<FakeSecurityHelper>();
    auto runner = std::make_shared<ScriptedRunner>([](const ScriptedRunner::Call&) { return CommandResult{}; });
    SecurityActions actions(helper, runner);
    // Goes through every action in allCases order. Only the five helper actions are performed, and
    // checkForUpdates is left for the runner test.
    for (const auto action : velmora::support::allCases<SecurityAction>()) {
        if (usesHelper(action)) {
            actions.perform(action);
        }
    }
    EXPECT_EQ(helper->hardened, (std::vector<SecurityHardening>{
                                    SecurityHardening::enableFirewall, SecurityHardening::enableStealthMode,
                                    SecurityHardening::enableGatekeeper, SecurityHardening::enableAutomaticUpdates,
                                    SecurityHardening::updateXProtect}));
    EXPECT_TRUE(runner->calls().empty());

    helper->hardened.clear();
    // Both an older and a newer helper are refused: the version must equal 2 exactly. The check
    // comes before harden, so nothing is recorded.
    for (const std::int64_t version : {1, 3}) {
        helper->version = version;
        EXPECT_EQ(failureText([&] { actions.perform(SecurityAction::enableFirewall); }),
                  "Helper veraltet – bitte neu installieren");
    }
    EXPECT_TRUE(helper->hardened.empty());

    helper->version = 2;
    // A rejection from the helper comes back as ActionError::commandFailed with the helper's text.
    helper->hardenFailure = HelperClientError::rejected("Firewall ließ sich nicht einschalten");
    try {
        actions.perform(SecurityAction::enableFirewall);
        ADD_FAILURE();
    } catch (const ActionError& error) {
        EXPECT_EQ(error, ActionError::commandFailed("Firewall ließ sich nicht einschalten"));
    }
    // The version query's own failure passes unchanged.
    helper->versionFailure = HelperClientError::unavailable("weg");
    EXPECT_THROW(actions.perform(SecurityAction::enableGatekeeper), HelperClientError);
}

// The search runs /usr/sbin/softwareupdate --list with a 180 s timeout. Exit code 0 counts as
// success. A non-zero exit with only blank output gives the bare message, while non-blank stderr
// is trimmed and appended in parentheses. A timeout of 180 s is reported as "3 min", and a launch
// failure's own message passes unchanged.
TEST(SecurityActionsTests, TheUpdateSearchRunsSoftwareupdateAndTellsItsFailures) {
    struct Case {
        const char* name;
        std::function<CommandResult()> answer;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"found", [] { return CommandResult{0, "Software Update Tool\n", ""}; }, "(kein Fehler)"},
        {"blanks only", [] { return CommandResult{1, "  \n", " "}; }, "Suche fehlgeschlagen – keine Verbindung"},
        {"with output", [] { return CommandResult{1, "", "No network\n"}; },
         "Suche fehlgeschlagen – keine Verbindung (No network)"},
        {"timed out", []() -> CommandResult { throw CommandError::timedOut("/usr/sbin/softwareupdate", 180); },
         "Suche fehlgeschlagen – keine Verbindung (keine Antwort nach 3 min)"},
        {"launch failed", []() -> CommandResult { throw CommandError::launchFailed("/usr/sbin/softwareupdate", "x"); },
         "/usr/sbin/softwareupdate konnte nicht gestartet werden: x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Capturing c by reference is sound because the runner lives only within this iteration.
        auto runner = std::make_shared<ScriptedRunner>([&](const ScriptedRunner::Call&) { return c.answer(); });
        SecurityActions actions(std::make_shared<FakeSecurityHelper>(), runner);
        EXPECT_EQ(failureText([&] { actions.perform(SecurityAction::checkForUpdates); }), c.expected);
        ASSERT_EQ(runner->calls().size(), 1u);
        EXPECT_EQ(runner->calls()[0].executable, "/usr/sbin/softwareupdate");
        EXPECT_EQ(runner->calls()[0].arguments, std::vector<std::string>{"--list"});
        EXPECT_EQ(runner->calls()[0].timeout, std::chrono::seconds(180));
    }
}

Snapshot snapshotWith(std::vector<SecurityCheck> checks) {
    Snapshot snapshot;
    snapshot.securityChecks = std::move(checks);
    return snapshot;
}

// The fourth argument says whether the action itself reported success. Only the first check of the
// action's kind counts, and an unknown state or missing facts never confirm. Stealth mode is read
// from the firewall check. An XProtect installed at 999, before the start at 1000, with a good
// state confirms only when the action succeeded. An installation at the start confirms even with a
// warning. The search confirms only when its last date is at or after 1000, so 999.5 fails.
TEST(SecurityActionVerificationTests, TheFreshScanConfirmsByTheFactsOfTheFirstMatchingCheck) {
    const Date since{1000};
    using Facts = SecurityFacts;
    struct Case {
        const char* name;
        SecurityAction action;
        std::vector<SecurityCheck> checks;
        bool confirmed;
        bool effectiveDespiteFailure;
    };
    const auto firewall = [](SecurityState state, bool enabled, bool stealth) {
        // The facts carry the firewall's enabled and stealth flags, which the firewall and stealth
        // mode actions are judged by.
        return SecurityCheck(SecurityCheckKind::firewall, state, Facts(Facts::Firewall{enabled, stealth}));
    };
    const auto xprotect = [](SecurityState state, double installedAt) {
        return SecurityCheck(SecurityCheckKind::xprotect, state, Facts(Facts::XProtect{"5290", Date{installedAt}}));
    };
    const auto pending = [](std::optional<double> lastCheck) {
        std::optional<Date> date;
        if (lastCheck) {
            date = Date{*lastCheck};
        }
        return SecurityCheck(SecurityCheckKind::pendingUpdates, SecurityState::good,
                             Facts(Facts::PendingUpdates{{}, date}));
    };
    const std::vector<Case> cases{
        {"firewall on", SecurityAction::enableFirewall, {firewall(SecurityState::good, true, false)}, true, true},
        {"only the first firewall check counts", SecurityAction::enableFirewall,
         {firewall(SecurityState::warning, false, false), firewall(SecurityState::good, true, true)}, false, false},
        {"unknown state never confirms", SecurityAction::enableFirewall,
         {firewall(SecurityState::unknown, true, true)}, false, false},
        {"no facts", SecurityAction::enableFirewall, {SecurityCheck::unknown(SecurityCheckKind::firewall, "x")},
         false, false},
        {"no such check", SecurityAction::enableGatekeeper, {firewall(SecurityState::good, true, true)}, false, false},
        {"stealth mode", SecurityAction::enableStealthMode, {firewall(SecurityState::good, true, true)}, true, true},
        {"gatekeeper", SecurityAction::enableGatekeeper,
         {SecurityCheck(SecurityCheckKind::gatekeeper, SecurityState::good, Facts(Facts::Gatekeeper{true}))}, true,
         true},
        {"automatic updates with a key off", SecurityAction::enableAutomaticUpdates,
         {SecurityCheck(SecurityCheckKind::automaticUpdates, SecurityState::warning,
                        Facts(Facts::AutomaticUpdates{{velmora::shared::SoftwareUpdateKey::automaticCheckEnabled}}))},
         false, false},
        {"automatic updates all on", SecurityAction::enableAutomaticUpdates,
         {SecurityCheck(SecurityCheckKind::automaticUpdates, SecurityState::good, Facts(Facts::AutomaticUpdates{}))},
         true, true},
        {"XProtect installed a second before, current", SecurityAction::updateXProtect,
         {xprotect(SecurityState::good, 999)}, true, false},
        {"XProtect installed a second before, stale", SecurityAction::updateXProtect,
         {xprotect(SecurityState::warning, 999)}, false, false},
        {"XProtect installed at the start", SecurityAction::updateXProtect, {xprotect(SecurityState::warning, 1000)},
         true, true},
        {"search without a date", SecurityAction::checkForUpdates, {pending(std::nullopt)}, false, false},
        {"search dated before", SecurityAction::checkForUpdates, {pending(999.5)}, false, false},
        {"search dated at the start", SecurityAction::checkForUpdates, {pending(1000)}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Snapshot snapshot = snapshotWith(c.checks);
        // The expected result for a failed action differs from a successful one only in the
        // current-XProtect case.
        EXPECT_EQ(SecurityActionVerification::isConfirmed(c.action, snapshot, since, true), c.confirmed);
        EXPECT_EQ(SecurityActionVerification::isConfirmed(c.action, snapshot, since, false),
                  c.effectiveDespiteFailure);
    }
}

// Each action has a fixed message and, except XProtect, a system settings link. Stealth mode
// shares the firewall link because its check kind is the firewall.
TEST(SecurityActionVerificationTests, UnconfirmedActionsSayWhatToCheckAndWhere) {
    const std::string notSeen = "Die Änderung ist im neuen Scan noch nicht zu sehen.";
    const std::vector<std::pair<SecurityAction, ActionOutcome>> expected{
        {SecurityAction::enableFirewall,
         ActionOutcome::doneButUnverified(notSeen, "x-apple.systempreferences:com.apple.Network-Settings.extension?Firewall")},
        {SecurityAction::enableStealthMode,
         ActionOutcome::doneButUnverified(notSeen, "x-apple.systempreferences:com.apple.Network-Settings.extension?Firewall")},
        {SecurityAction::enableGatekeeper,
         ActionOutcome::doneButUnverified(notSeen, "x-apple.systempreferences:com.apple.preference.security")},
        {SecurityAction::enableAutomaticUpdates,
         ActionOutcome::doneButUnverified(notSeen,
                                          "x-apple.systempreferences:com.apple.Software-Update-Settings.extension")},
        {SecurityAction::updateXProtect,
         ActionOutcome::doneButUnverified("Es wurde keine neuere XProtect-Version installiert.", std::nullopt)},
        {SecurityAction::checkForUpdates,
         ActionOutcome::doneButUnverified(
             "Die Suche ist beendet, das Datum der letzten Suche hat sich aber nicht geändert.",
             "x-apple.systempreferences:com.apple.Software-Update-Settings.extension")},
    };
    for (const auto& [action, outcome] : expected) {
        SCOPED_TRACE(velmora::support::rawValue(action));
        EXPECT_EQ(SecurityActionVerification::unverifiedOutcome(action), outcome);
    }
    EXPECT_EQ(velmora::support::parseRawValue<SecurityAction>("checkForUpdates"), SecurityAction::checkForUpdates);
    // Raw values are parsed with exact letter case.
    EXPECT_EQ(velmora::support::parseRawValue<SecurityAction>("CheckForUpdates"), std::nullopt);
    EXPECT_EQ(checkKind(SecurityAction::enableStealthMode), SecurityCheckKind::firewall);
    EXPECT_EQ(SecuritySettingsLinks::fileVault, "x-apple.systempreferences:com.apple.preference.security?FileVault");
}

}  // namespace
}  // namespace ostrakit
