/*
 * Tests for ActionCoordinator. Each action (permission reset, autostart switch or removal,
 * restore, security fix) runs against collaborators that write their calls into one shared
 * Journal, and a ScriptedScanner supplies the fresh snapshot that decides the outcome. The fixture
 * gives the coordinator a manual clock, so the 30-second verification timeout only passes when a
 * test advances it. It also gives it a date function that counts up and can be made to throw. The
 * tests cover the static verdict rules, actions running one at a time, the timeout, receipt
 * bookkeeping, draining, and recovery after a collaborator throws.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "Ostrakit/Actions/ActionCoordinator.hpp"
#include "Ostrakit/Actions/ActionError.hpp"
#include "Support/CancellationError.hpp"
#include "Support/Log.hpp"
#include "tests/Ostrakit/Actions/ActionFakes.hpp"
#include "tests/Ostrakit/Foundation/TempMac.hpp"

namespace ostrakit {
namespace {

using namespace std::chrono_literals;
using testing::Journal;
using velmora::support::Date;

// Default receipts location for the ReceiptStore built on the temporary Mac's shared root;
// makeCoordinator can be given another path so that writing the receipt fails.
constexpr const char* receiptsFile = "/Users/anna/Library/Application Support/Velmora/Receipts.json";
// Outcome expected whenever no usable snapshot shows whether an action took effect; the timeout,
// drain and scanner-failure tests all compare against it.
const ActionOutcome pending = ActionOutcome::doneButUnverified("Überprüfung ausstehend", std::nullopt);

// Varies only scope and service over a fixed client, so equal arguments give equal grants and a
// case can list its own target as still present in the fresh scan.
PermissionGrant grantOf(TCCScope scope, const std::string& service = "kTCCServiceMicrophone") {
    PermissionGrant grant;
    grant.service = service;
    grant.client = AppIdentity{"de.example.app", "/Applications/Example.app", "Example", SigningInfo::unknown,
                               Presence::present};
    grant.clientID = "de.example.app";
    grant.scope = scope;
    return grant;
}

// The plist path is built from the label, e.g. label "de.example.agent" gives
// ".../LaunchAgents/de.example.agent.plist"; the defaults give an enabled launch agent in the user
// domain.
AutostartItem itemOf(const std::string& label, bool enabled = true,
                     AutostartKind kind = AutostartKind::launchAgent,
                     AutostartDomain domain = AutostartDomain::user) {
    AutostartItem item;
    item.kind = kind;
    item.domain = domain;
    item.label = label;
    item.isEnabled = enabled;
    item.plistPath = "/Users/anna/Library/LaunchAgents/" + label + ".plist";
    item.source = SourceID::launchd();
    return item;
}

// A fresh snapshot in which `delivered` delivered and `failed` failed.
Snapshot snapshotOf(std::set<SourceID> delivered, std::vector<PermissionGrant> grants = {},
                    std::vector<AutostartItem> items = {}, std::vector<SourceID> failed = {}) {
    Snapshot snapshot;
    snapshot.grants = std::move(grants);
    snapshot.autostartItems = std::move(items);
    snapshot.baselineSources = std::move(delivered);
    for (const SourceID& source : failed) {
        // One error entry per failed source; the "source failed" verdict case shows that such a
        // source counts as not delivered even when it is also in `delivered`.
        snapshot.sourceErrors.push_back({source, "kaputt"});
    }
    return snapshot;
}

// tccUser is not among these sources, so a standard scan alone cannot judge a user-scope grant.
const std::set<SourceID> standardSources{SourceID::apps(), SourceID::launchd(), SourceID::btm(),
                                         SourceID::tccSystem(), SourceID::securityPosture()};

// Members are created in declaration order, and `coordinator` is last because makeCoordinator
// reads the collaborators, clock and date function declared above it.
class ActionCoordinatorTest : public ::testing::Test {
  protected:
    // Each call builds a new ReceiptStore and rebinds `receipts`, so after a rebuild the test
    // reads receipts through the new store; trash, runningApps and removalGuard are null, so these
    // tests cannot reach app removal.
    std::unique_ptr<ActionCoordinator> makeCoordinator(const std::string& receiptsURL = receiptsFile) {
        receipts = std::make_shared<ReceiptStore>(mac.sharedRoot(), receiptsURL, now);
        return std::make_unique<ActionCoordinator>(ActionCoordinator::Collaborators{
            .permissions = permissions,
            .autostart = autostart,
            .security = security,
            .receipts = receipts,
            .scanner = scanner,
            .trash = nullptr,
            .runningApps = nullptr,
            .removalGuard = nullptr,
            .verificationTimeout = 30s,
            .clock = clock,
            .now = now,
            .ownBundlePath = "/Applications/Velmora.app",
            .preferredLanguages = {},
        });
    }

    testing::TempMac mac;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<testing::FakePermissions> permissions =
        std::make_shared<testing::FakePermissions>(journal);
    std::shared_ptr<testing::FakeAutostart> autostart = std::make_shared<testing::FakeAutostart>(journal);
    std::shared_ptr<testing::FakeSecurity> security = std::make_shared<testing::FakeSecurity>(journal);
    std::shared_ptr<testing::ScriptedScanner> scanner = std::make_shared<testing::ScriptedScanner>(journal);
    // Time moves only through advance(); the coordinator's wait for the fresh scan sleeps on this
    // clock.
    std::shared_ptr<velmora::support::ManualContinuousClock> clock =
        std::make_shared<velmora::support::ManualContinuousClock>();
    std::atomic<int> ticks{0};
    std::atomic<bool> nowFails{false};
    // Returns dates 1001, 1002, … so each call gives a later date than the one before; with
    // nowFails set it throws, which lets a test make the date lookup after an operation fail.
    velmora::support::DateProvider now = [this] {
        if (nowFails) {
            throw std::runtime_error("Uhr kaputt");
        }
        return Date{1000.0 + ++ticks};
    };
    std::shared_ptr<ReceiptStore> receipts;
    std::unique_ptr<ActionCoordinator> coordinator = makeCoordinator();
};

// Calls the static verdict directly, so neither a scanner nor a clock is involved.
TEST(ActionCoordinatorVerdict, aSourceThatDidNotDeliverCountsLikeNoSnapshot) {
    ActionCoordinator::Check check{
        .source = SourceID::tccUser(),
        .unconfirmed = ActionOutcome::doneButUnverified("noch da", "x-apple.systempreferences:x"),
        .effectiveDespiteFailure = "trotzdem wirksam",
        .isConfirmed = [](const Snapshot& s) { return s.grants.empty(); },
        .isEffectiveDespiteFailure = {},
        .isCancellableWhenQuitting = false,
    };
    // Both sources delivered, so the check's source tccUser counts as scanned.
    const std::set<SourceID> withUser{SourceID::tccUser(), SourceID::tccSystem()};
    const auto error = std::make_exception_ptr(ActionError::commandFailed("tccutil kaputt"));
    const auto cancelled = std::make_exception_ptr(velmora::support::CancellationError());
    const struct {
        const char* what;
        std::optional<Snapshot> snapshot;
        std::exception_ptr failure;
        ActionOutcome expected;
    } cases[] = {
        {"no snapshot", std::nullopt, nullptr, pending},
        {"source not scanned", snapshotOf(standardSources), nullptr, pending},
        {"source failed", snapshotOf(withUser, {}, {}, {SourceID::tccUser()}), nullptr, pending},
        {"confirmed", snapshotOf(withUser), nullptr, ActionOutcome::done()},
        {"not confirmed", snapshotOf(withUser, {grantOf(TCCScope::user)}), nullptr, check.unconfirmed},
        {"failed but effective", snapshotOf(withUser), error,
         ActionOutcome::doneButUnverified("trotzdem wirksam", std::nullopt)},
        {"failed, source not scanned", snapshotOf(standardSources), error,
         ActionOutcome::failed("tccutil kaputt")},
        {"failed, source failed", snapshotOf(withUser, {}, {}, {SourceID::tccUser()}), error,
         ActionOutcome::failed("tccutil kaputt")},
        {"failed, not effective", snapshotOf(withUser, {grantOf(TCCScope::user)}), error,
         ActionOutcome::failed("tccutil kaputt")},
        {"cancelled", std::nullopt, cancelled,
         ActionOutcome::failed("Die Aktion wurde abgebrochen – ihr Ergebnis ist unbekannt.")},
    };
    // The failure overload is used only when a case carries an exception. Trace for "failed but
    // effective": tccUser was delivered and there are no grants, so isConfirmed is true; with no
    // own effect test, that confirmation turns the failure into doneButUnverified with the
    // effectiveDespiteFailure text and no link. "cancelled" fails with the cancel message even
    // with no snapshot.
    for (const auto& c : cases) {
        const ActionOutcome outcome = c.failure ? ActionCoordinator::verdict(c.failure, check, c.snapshot)
                                                : ActionCoordinator::verdict(check, c.snapshot);
        EXPECT_EQ(outcome, c.expected) << c.what;
    }
    // After a failure the own effect test decides, when there is one.
    check.isEffectiveDespiteFailure = [](const Snapshot&) { return false; };
    // The snapshot would confirm, but the own effect test returns false, so the command's error
    // message decides.
    EXPECT_EQ(ActionCoordinator::verdict(error, check, snapshotOf(withUser)),
              ActionOutcome::failed("tccutil kaputt"));
}

// Each case queues exactly one fresh answer before its reset, so the answers are used up in case
// order.
TEST_F(ActionCoordinatorTest, aResetIsJudgedByTheScanOfItsOwnDatabase) {
    const PermissionGrant system = grantOf(TCCScope::system);
    const PermissionGrant user = grantOf(TCCScope::user);
    std::set<SourceID> withUser = standardSources;
    withUser.insert(SourceID::tccUser());
    const struct {
        const char* what;
        PermissionGrant grant;
        Snapshot fresh;
        ActionOutcome expected;
    } cases[] = {
        {"gone", system, snapshotOf(standardSources, {}), ActionOutcome::done()},
        {"still there", system, snapshotOf(standardSources, {system}),
         ActionOutcome::doneButUnverified(
             "Die Berechtigung ist noch eingetragen – bitte in den Systemeinstellungen entfernen.",
             "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone")},
        // The standard scan does not read the user's database: its silence proves nothing.
        {"user grant, standard scan", user, snapshotOf(standardSources, {}), pending},
        {"user grant, user database scanned", user, snapshotOf(withUser, {}), ActionOutcome::done()},
    };
    // The "still there" case expects a link to the microphone privacy pane, which follows from the
    // grant's microphone service.
    for (const auto& c : cases) {
        scanner->answer(c.fresh);
        EXPECT_EQ(coordinator->resetPermission(c.grant), c.expected) << c.what;
    }
    // Each fresh scan was asked for after its reset ended.
    const auto lines = journal->lines();
    // 4 cases × (reset, scan) = 8 lines; the strict alternation shows each scan was requested only
    // after its reset returned.
    ASSERT_EQ(lines.size(), 8u);
    for (std::size_t index = 0; index < lines.size(); index += 2) {
        EXPECT_TRUE(lines[index].starts_with("reset ")) << lines[index];
        EXPECT_EQ(lines[index + 1], "scan");
    }
}

// No answer is queued, so the scanner blocks until the coordinator stops the request.
TEST_F(ActionCoordinatorTest, withoutAFreshScanWithinThirtySecondsTheOutcomeIsPending) {
    auto outcome = std::async(std::launch::async,
                              [&] { return coordinator->resetPermission(grantOf(TCCScope::system)); });
    // The request must be pending and the coordinator asleep on the clock before time is advanced,
    // or the advance would pass unnoticed.
    ASSERT_TRUE(scanner->waitForRequest());
    ASSERT_TRUE(clock->waitForSleepers(1));
    // 29s is short of the 30s verificationTimeout, so the outcome must still be open after 100ms
    // of real time.
    clock->advance(29s);
    EXPECT_EQ(outcome.wait_for(100ms), std::future_status::timeout);
    // Checks that the coordinator is still asleep before the last second is added.
    ASSERT_TRUE(clock->waitForSleepers(1));
    // 29s + 1s reaches the 30s timeout exactly.
    clock->advance(1s);
    EXPECT_EQ(outcome.get(), pending);
    // The request was stopped, not left waiting.
    EXPECT_EQ(journal->lines().back(), "scan stopped");
}

TEST_F(ActionCoordinatorTest, actionsRunOneAfterAnotherEachAfterTheScanOfTheOneBefore) {
    const PermissionGrant first = grantOf(TCCScope::system, "kTCCServiceCamera");
    const PermissionGrant second = grantOf(TCCScope::system, "kTCCServiceMicrophone");
    // The first reset blocks in its scan because no answer is queued yet.
    auto one = std::async(std::launch::async, [&] { return coordinator->resetPermission(first); });
    ASSERT_TRUE(scanner->waitForRequest());
    auto two = std::async(std::launch::async, [&] { return coordinator->resetPermission(second); });
    // The 50ms pause gives the second action time to start; the journal shows it has not reset
    // anything yet.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(journal->lines(), (std::vector<std::string>{"reset " + first.id(), "scan"}));

    // Two answers: the first action takes one, and only then does the second run its reset and
    // take the other.
    scanner->answer(snapshotOf(standardSources));
    scanner->answer(snapshotOf(standardSources));
    EXPECT_EQ(one.get(), ActionOutcome::done());
    EXPECT_EQ(two.get(), ActionOutcome::done());
    EXPECT_EQ(journal->lines(),
              (std::vector<std::string>{"reset " + first.id(), "scan", "reset " + second.id(), "scan"}));
}

TEST_F(ActionCoordinatorTest, anAutostartChangeIsConfirmedOnlyByTheWantedStateOfThatItem) {
    // The item is disabled and the test asks to enable it; only the same label listed as enabled
    // confirms.
    const AutostartItem item = itemOf("de.example.agent", false);
    const ActionOutcome notSeen =
        ActionOutcome::doneButUnverified("Die Änderung ist im neuen Scan noch nicht zu sehen.", std::nullopt);
    const struct {
        const char* what;
        std::vector<AutostartItem> listed;
        ActionOutcome expected;
    } cases[] = {
        {"enabled now", {itemOf("de.example.agent", true)}, ActionOutcome::done()},
        {"still disabled", {itemOf("de.example.agent", false)}, notSeen},
        {"not listed", {}, notSeen},
        {"another item enabled", {itemOf("de.other.agent", true)}, notSeen},
    };
    for (const auto& c : cases) {
        scanner->answer(snapshotOf(standardSources, {}, c.listed));
        EXPECT_EQ(coordinator->changeAutostart(item, true), c.expected) << c.what;
    }
}

TEST_F(ActionCoordinatorTest, aRemovalKeepsItsReceiptAndSaysWhenItCouldNot) {
    const AutostartItem item = itemOf("de.example.agent");
    // The scan does not list the item, so the removal counts as done and its receipt stays in the
    // store.
    scanner->answer(snapshotOf(standardSources));
    EXPECT_EQ(coordinator->removeAutostart(item), ActionOutcome::done());
    const auto entries = receipts->allEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].label, "de.example.agent");
    // The backup path is the one FakeAutostart::remove builds from the label.
    EXPECT_EQ(entries[0].receipt.backupPath, "/Backups/de.example.agent.plist");
    EXPECT_EQ(entries[0].eventID, std::nullopt);

    // Reported failed, yet gone in the fresh scan.
    autostart->failures[item.id()] = std::make_exception_ptr(ActionError::commandFailed("launchctl kaputt"));
    scanner->answer(snapshotOf(standardSources));
    EXPECT_EQ(coordinator->removeAutostart(item),
              ActionOutcome::doneButUnverified(
                  "Fehler gemeldet, die Änderung ist aber wirksam. Kein Wiederherstellungsbeleg vorhanden.",
                  std::nullopt));
    // The scan still lists the item, so the error stands.
    scanner->answer(snapshotOf(standardSources, {}, {item}));
    EXPECT_EQ(coordinator->removeAutostart(item), ActionOutcome::failed("launchctl kaputt"));
    autostart->failures.clear();

    // A file where the storage folder should be: the receipt cannot be written, whatever the scan says.
    mac.build().addFile("/Users/anna/Library/Application Support/Blocked", "kein Ordner");
    mac.build().flush();
    // Rebuilding also gives the coordinator a new ReceiptStore on the blocked path.
    coordinator = makeCoordinator("/Users/anna/Library/Application Support/Blocked/Receipts.json");
    scanner->answer(snapshotOf(standardSources, {}, {item}));
    const ActionOutcome outcome = coordinator->removeAutostart(item);
    // The scan still lists the item, yet because the removal itself succeeded, the outcome is
    // unverified with the save error in its text.
    const auto* unverified = outcome.as<ActionOutcome::DoneButUnverified>();
    ASSERT_NE(unverified, nullptr);
    EXPECT_TRUE(
        unverified->text.starts_with("Entfernt, aber der Wiederherstellungsbeleg wurde nicht gespeichert: "
                                     "Wiederherstellungsbeleg nicht gespeichert: "))
        << unverified->text;
}

TEST_F(ActionCoordinatorTest, aRestoreIsConfirmedByItsLabelAndRemovesItsReceipt) {
    // The receipt's label matches the item the scan will list.
    const ReceiptEntry entry =
        receipts->add(RemovalReceipt{"de.example.daemon", "/Backups/x.plist", true, true, true},
                      "de.example.daemon", Date{5});
    // Back as another kind in another domain: the label is what counts.
    scanner->answer(snapshotOf(
        standardSources, {},
        {itemOf("de.example.daemon", true, AutostartKind::launchDaemon, AutostartDomain::system)}));
    EXPECT_EQ(coordinator->restore(entry.id), ActionOutcome::done());
    EXPECT_EQ(receipts->entry(entry.id), std::nullopt);

    // Unknown receipts wait for their scan like any action, then fail.
    scanner->answer(snapshotOf(standardSources, {}, {itemOf("de.example.daemon")}));
    EXPECT_EQ(coordinator->restore(entry.id),
              ActionOutcome::failed("Der Wiederherstellungsbeleg wurde nicht gefunden."));
    // Two scans but only one restore in the journal: an unknown receipt never reaches the
    // autostart collaborator.
    EXPECT_EQ(scanner->requests(), 2u);
    EXPECT_EQ(journal->lines(), (std::vector<std::string>{"restore de.example.daemon", "scan", "scan"}));
}

TEST_F(ActionCoordinatorTest, drainingCancelsARunningCheckForUpdatesAndItsOwnResultCounts) {
    const struct {
        const char* what;
        std::function<void()> whenStopped;
        ActionOutcome expected;
    } cases[] = {
        {"stops cancelled", [] { throw velmora::support::CancellationError(); },
         ActionOutcome::failed("Die Aktion wurde abgebrochen – ihr Ergebnis ist unbekannt.")},
        {"fails otherwise", [] { throw ActionError::commandFailed("softwareupdate kaputt"); },
         ActionOutcome::failed("softwareupdate kaputt")},
        {"completes all the same", [] {}, pending},
    };
    for (const auto& c : cases) {
        // A fresh coordinator per case, since drain() cannot be undone (see the next test).
        coordinator = makeCoordinator();
        std::promise<void> started;
        // Blocks until the coordinator's stop token is requested, then ends the way the case
        // chooses.
        security->during = [&](std::stop_token stop) {
            started.set_value();
            std::mutex mutex;
            std::condition_variable_any cv;
            std::unique_lock lock(mutex);
            cv.wait(lock, stop, [] { return false; });
            c.whenStopped();
        };
        auto outcome = std::async(std::launch::async,
                                  [&] { return coordinator->fixSecurity(SecurityAction::checkForUpdates); });
        // Makes sure perform is running before draining, so drain() has a running action to
        // cancel.
        started.get_future().wait();
        // Requests stop on the running action; the outcome then follows the action's own result,
        // and since a drained coordinator asks for no scan, a clean finish stays pending.
        coordinator->drain();
        EXPECT_EQ(outcome.get(), c.expected) << c.what;
    }
    // No scan was requested in any case.
    EXPECT_EQ(scanner->requests(), 0u);
}

TEST_F(ActionCoordinatorTest, afterDrainingActionsStillRunButNoScanIsRequested) {
    coordinator->drain();
    // A second drain is harmless.
    coordinator->drain();
    // The journal below has no entry for checkForUpdates: after draining it is not performed at
    // all and reports cancellation.
    EXPECT_EQ(coordinator->fixSecurity(SecurityAction::checkForUpdates),
              ActionOutcome::failed("Die Aktion wurde abgebrochen – ihr Ergebnis ist unbekannt."));
    // Other actions still run, but without a fresh scan their outcome stays pending.
    EXPECT_EQ(coordinator->fixSecurity(SecurityAction::enableFirewall), pending);
    EXPECT_EQ(coordinator->resetPermission(grantOf(TCCScope::system)), pending);
    EXPECT_EQ(journal->lines(), (std::vector<std::string>{"perform enableFirewall",
                                                          "reset " + grantOf(TCCScope::system).id()}));
}

TEST_F(ActionCoordinatorTest, drainingEndsARunningWaitForTheScanAtOnceAndReturnsWhenIdle) {
    auto outcome = std::async(std::launch::async,
                              [&] { return coordinator->resetPermission(grantOf(TCCScope::system)); });
    ASSERT_TRUE(scanner->waitForRequest());
    // No answer is queued and the clock stays still, so only the drain can end the scanner's wait.
    coordinator->drain();
    // The clock never moves: only the drain can end the wait.
    ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(outcome.get(), pending);
}

TEST_F(ActionCoordinatorTest, aCollaboratorThatThrowsIsLoggedAndTheNextActionRunsAsEver) {
    const PermissionGrant grant = grantOf(TCCScope::system);
    const struct {
        const char* seam;
        std::atomic<bool>* fault;
        // What the action's caller gets: an outcome, or the error itself.
        std::optional<ActionOutcome> outcome;
        std::string logged;
    } cases[] = {
        // Without a fresh snapshot the reset is as unverified as after a scan that never came.
        {"the fresh scan", &scanner->failing, pending, "Scan nach der Aktion fehlgeschlagen: Scanner kaputt"},
        {"the clock after the operation", &nowFails, std::nullopt, "Aktion fehlgeschlagen: Uhr kaputt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seam);
        // Collects log entries only while in scope, so each case sees only its own.
        const velmora::support::LogCapture log;
        *c.fault = true;
        if (c.outcome) {
            EXPECT_EQ(coordinator->resetPermission(grant), *c.outcome);
        } else {
            EXPECT_THROW(coordinator->resetPermission(grant), std::runtime_error);
        }
        bool logged = false;
        // Passes if any error-level entry has exactly the expected message.
        for (const auto& entry : log.entries()) {
            logged = logged || (entry.level == velmora::support::LogLevel::error && entry.message == c.logged);
        }
        EXPECT_TRUE(logged) << c.logged;

        *c.fault = false;
        // With the fault cleared, a normal reset must succeed, showing the failure left the
        // coordinator able to run further actions.
        scanner->answer(snapshotOf(standardSources));
        EXPECT_EQ(coordinator->resetPermission(grant), ActionOutcome::done());
    }
}

}  // namespace
}  // namespace ostrakit
