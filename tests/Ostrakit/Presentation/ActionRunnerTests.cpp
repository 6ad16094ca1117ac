/*
 * Tests ActionRunner, which runs one action at a time through an ActionPerforming coordinator and
 * posts each result to a GUI queue. MainQueue stands in for that queue: the runner posts closures,
 * and the test runs them with `runUntil`. FakeCoordinator answers every call with a set outcome,
 * can be held until `proceed` fires, and can throw. The fixture records every observer
 * notification and every record ID that becomes current. The tests cover results stored per area,
 * refusals while the HelperActivityLock is taken, a missing coordinator, record IDs, abandoning,
 * notifications only on change, and the order of the action's result and the drain at termination.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>

#include "Ostrakit/Presentation/ActionRunner.hpp"
#include "Support/Log.hpp"

namespace ostrakit {
namespace {

using namespace std::chrono_literals;
using Property = ActionRunner::Property;

// The GUI thread's queue, run by the test.
class MainQueue {
  public:
    // The returned callable appends under the mutex and wakes any waiter, so the runner may post
    // from any thread.
    ActionRunner::TaskQueue queue() {
        return [this](std::function<void()> work) {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(work));
            changed_.notify_all();
        };
    }
    // Runs posted work on the test thread until `done` holds; false after 10 s without.
    bool runUntil(const std::function<bool()>& done) {
        // The deadline is fixed once, so the 10 s bound the whole run, not each item.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            std::unique_lock lock(mutex_);
            // With its predicate, `wait_until` returns false only when the deadline passes with
            // the queue still empty.
            if (!changed_.wait_until(lock, deadline, [&] { return !items_.empty(); })) {
                return false;
            }
            auto work = std::move(items_.front());
            items_.pop_front();
            // The lock is released before running, so work that posts more work does not deadlock
            // on the non-recursive mutex.
            lock.unlock();
            work();
        }
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> items_;
};

// Answers every action with `outcome` (removals with `report`), once `proceed` fired when gated.
class FakeCoordinator final : public ActionPerforming {
  public:
    ActionOutcome resetPermission(const PermissionGrant&) override { return answer(); }
    ActionOutcome changeAutostart(const AutostartItem&, bool) override { return answer(); }
    ActionOutcome removeAutostart(const AutostartItem&) override { return answer(); }
    ActionOutcome restore(const velmora::support::UUID&) override { return answer(); }
    ActionOutcome fixSecurity(SecurityAction) override { return answer(); }
    // `answer` is called only for its gate and throw; the outcome is unused. The report then goes
    // through `onExecuted` before being returned, which is how it reaches the model even after the
    // runner has stopped waiting.
    RemovalReport removeApp(const RemovalPlan&,
                            std::function<void(const RemovalReport&)> onExecuted) override {
        answer();
        onExecuted(report);
        return report;
    }
    void drain() override {
        // The drain is counted before any throw, so a failing drain still shows up in `drains`.
        ++drains;
        if (failing) {
            throw std::runtime_error("Koordinator kaputt");
        }
    }

    std::atomic<bool> gated{false};
    OneShotSignal proceed;
    ActionOutcome outcome = ActionOutcome::done();
    RemovalReport report;
    std::atomic<int> drains{0};
    // Makes every call throw, against the promise to report failures as values.
    std::atomic<bool> failing{false};

  private:
    // The gate is checked before the failure, so a held, failing call throws only after `proceed`
    // fires.
    ActionOutcome answer() {
        if (gated) {
            proceed.wait();
        }
        if (failing) {
            throw std::runtime_error("Koordinator kaputt");
        }
        return outcome;
    }
};

// The record ID joins kind, domain and label: "launchAgent|user|de.example.agent".
AutostartItem agent() {
    AutostartItem item;
    item.kind = AutostartKind::launchAgent;
    item.domain = AutostartDomain::user;
    item.label = "de.example.agent";
    item.source = SourceID::launchd();
    return item;
}

PermissionGrant grant() {
    PermissionGrant grant;
    grant.service = "kTCCServiceCamera";
    grant.client =
        AppIdentity{"de.example.app", std::nullopt, "Example", SigningInfo::unknown, Presence::present};
    grant.clientID = "de.example.app";
    grant.scope = TCCScope::system;
    return grant;
}

RemovalPlan cleanupPlan() {
    RemovalPlan plan;
    LeftoverCandidate file;
    file.path = "/Users/anna/Library/Caches/de.weg.app";
    plan.files = {file};
    return plan;
}

class ActionRunnerTest : public ::testing::Test {
  protected:
    // The observer keeps a raw runner pointer, which stays valid because the fixture owns the
    // runner. Only a record ID that is set is stored, so clearing it adds nothing to `recordIDs`.
    std::unique_ptr<ActionRunner> makeRunner(std::shared_ptr<ActionPerforming> with) {
        auto made = std::make_unique<ActionRunner>(std::move(with), lock, main.queue(), "/Users/anna");
        made->setObserver([this, runner = made.get()](Property property) {
            notified.push_back(property);
            if (property == Property::runningRecordID && runner->runningRecordID()) {
                recordIDs.push_back(*runner->runningRecordID());
            }
        });
        return made;
    }
    // Starts through `start`, which gets a completion, and runs the main queue until it came.
    void finish(const std::function<void(ActionRunner::Completion)>& start) {
        bool finished = false;
        // The completion only sets the flag; `runUntil` keeps running posted work until it was
        // called.
        start([&] { finished = true; });
        ASSERT_TRUE(main.runUntil([&] { return finished; }));
    }

    MainQueue main;
    std::shared_ptr<HelperActivityLock> lock = std::make_shared<HelperActivityLock>();
    std::shared_ptr<FakeCoordinator> coordinator = std::make_shared<FakeCoordinator>();
    std::vector<Property> notified;
    std::vector<std::string> recordIDs;
    // Members are initialised in the order they are declared, so `main`, `lock` and `coordinator`
    // exist before this line uses them.
    std::unique_ptr<ActionRunner> runner = makeRunner(coordinator);
};

TEST_F(ActionRunnerTest, oneActionAtATimeAndItsResultInTheAreaThatStartedIt) {
    finish([&](auto done) { runner->changeAutostart(agent(), false, ActionContext::autostart, done); });
    EXPECT_EQ(runner->result(ActionContext::autostart),
              (ActionOutcomePresentation{
                  "„de.example.agent“ wurde deaktiviert.", PresentationTone::positive, std::nullopt, {}}));
    // A result belongs to the area that started the action; other areas have none.
    EXPECT_EQ(runner->result(ActionContext::security), std::nullopt);
    finish([&](auto done) { runner->changeAutostart(agent(), true, ActionContext::autostart, done); });
    EXPECT_EQ(runner->result(ActionContext::autostart)->text, "„de.example.agent“ wurde aktiviert.");

    // While one runs: the lock is held, the previous result gone, and other starts are refused.
    coordinator->gated = true;
    bool finished = false;
    runner->resetPermission(grant(), ActionContext::permissions, [&] { finished = true; });
    EXPECT_EQ(runner->runningRecordID(), grant().id());
    // Starting an action clears the previous result.
    EXPECT_EQ(runner->lastResult(), std::nullopt);
    EXPECT_FALSE(runner->canStartAction());
    EXPECT_EQ(lock->current(), HelperActivityLock::Activity::action);
    ASSERT_TRUE(runner->abandonment());
    // A refused start returns false and leaves the running record unchanged.
    EXPECT_FALSE(runner->removeApp(cleanupPlan(), ActionContext::cleanup));
    EXPECT_EQ(runner->runningRecordID(), grant().id());

    coordinator->proceed.fire();
    // The completion comes only through the main queue, after the held action is released.
    ASSERT_TRUE(main.runUntil([&] { return finished; }));
    EXPECT_EQ(runner->result(ActionContext::permissions)->text,
              "Kamera-Berechtigung von Example wurde zurückgesetzt.");
    EXPECT_EQ(runner->runningRecordID(), std::nullopt);
    EXPECT_FALSE(runner->abandonment());
    EXPECT_TRUE(runner->canStartAction());

    // Helper maintenance holds the lock: refused, the result stays; afterwards the start runs.
    lock->setCurrent(HelperActivityLock::Activity::helperMaintenance);
    EXPECT_FALSE(runner->removeApp(cleanupPlan(), ActionContext::cleanup));
    EXPECT_TRUE(runner->result(ActionContext::permissions));
    lock->setCurrent(std::nullopt);
    finished = false;
    EXPECT_TRUE(runner->removeApp(cleanupPlan(), ActionContext::cleanup, [&] { finished = true; }));
    ASSERT_TRUE(main.runUntil([&] { return finished; }));
    // The coordinator's default empty report gives the empty-removal text.
    EXPECT_EQ(runner->result(ActionContext::cleanup)->text, "Nichts wurde entfernt.");
}

// Without a coordinator, the completion runs at once, before any queue work. The result is
// critical, and the lock is never taken.
TEST_F(ActionRunnerTest, withoutACoordinatorEveryActionIsUnavailable) {
    runner = makeRunner(nullptr);
    bool finished = false;
    runner->resetPermission(grant(), ActionContext::permissions, [&] { finished = true; });
    EXPECT_TRUE(finished);
    EXPECT_EQ(runner->result(ActionContext::permissions),
              (ActionOutcomePresentation{"Aktionen sind nicht verfügbar, weil die Überwachung nicht läuft.",
                                         PresentationTone::critical,
                                         std::nullopt,
                                         {}}));
    EXPECT_EQ(runner->runningRecordID(), std::nullopt);
    EXPECT_FALSE(runner->abandonment());
    EXPECT_TRUE(lock->isFree());

    // A removal: every subject skipped with that text, shown as the one shared reason.
    EXPECT_TRUE(runner->removeApp(cleanupPlan(), ActionContext::cleanup));
    EXPECT_EQ(runner->result(ActionContext::cleanup)->text,
              "Aktionen sind nicht verfügbar, weil die Überwachung nicht läuft.");
    EXPECT_EQ(runner->result(ActionContext::cleanup)->tone, PresentationTone::critical);

    bool drained = false;
    // With nothing to drain, termination also completes at once.
    runner->prepareForTermination([&] { drained = true; });
    EXPECT_TRUE(drained);
}

// Stealth mode runs under "firewall", and checkForUpdates under "pendingUpdates". A restore uses
// its ID in uppercase, and a plan without an app uses "cleanup". A plan with an app uses its path,
// and an autostart item uses kind|domain|label.
TEST_F(ActionRunnerTest, actionsRunUnderTheirRecordIdentifiers) {
    ReceiptEntry entry;
    entry.id = *velmora::support::UUID::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    entry.label = "de.example.agent";
    RemovalPlan appPlan = cleanupPlan();
    appPlan.app = InstalledApp{};
    appPlan.app->path = "/Applications/Example.app";
    finish([&](auto done) {
        runner->fixSecurity(SecurityAction::enableStealthMode, ActionContext::security, done);
    });
    finish([&](auto done) {
        runner->fixSecurity(SecurityAction::checkForUpdates, ActionContext::security, done);
    });
    finish([&](auto done) { runner->restore(entry, ActionContext::history, done); });
    finish([&](auto done) { runner->removeApp(cleanupPlan(), ActionContext::cleanup, done); });
    finish([&](auto done) { runner->removeApp(appPlan, ActionContext::apps, done); });
    finish([&](auto done) { runner->removeAutostart(agent(), ActionContext::autostart, done); });
    EXPECT_EQ(recordIDs, (std::vector<std::string>{
                             "firewall", "pendingUpdates", "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", "cleanup",
                             "/Applications/Example.app", "launchAgent|user|de.example.agent"}));
}

TEST_F(ActionRunnerTest, abandoningEndsTheWaitWhileTheRemovalGoesOnInTheCoordinator) {
    bool woundUp = false;
    // With nothing running, abandoning completes at once and changes no observed property.
    runner->abandonRunningAction([&] { woundUp = true; });
    EXPECT_TRUE(woundUp);
    EXPECT_TRUE(notified.empty());

    std::optional<RemovalReport> executed;
    // This callback receives the report that the coordinator passes to `onExecuted`.
    runner->setOnRemovalExecuted([&](const RemovalReport& report) { executed = report; });
    coordinator->gated = true;
    LeftoverCandidate file;
    file.path = "/Users/anna/Library/Caches/de.weg.app";
    coordinator->report.entries = {{RemovalReport::Subject::file(file), RemovalReport::Result::done()}};
    bool finished = false;
    ASSERT_TRUE(runner->removeApp(cleanupPlan(), ActionContext::cleanup, [&] { finished = true; }));

    woundUp = false;
    // Abandoning a held removal frees the lock before its completion runs. The action's own
    // completion then runs too, and the area shows the abandoned text.
    runner->abandonRunningAction([&] {
        woundUp = true;
        EXPECT_TRUE(lock->isFree());
    });
    ASSERT_TRUE(main.runUntil([&] { return woundUp; }));
    EXPECT_TRUE(finished);
    EXPECT_EQ(runner->result(ActionContext::cleanup),
              (ActionOutcomePresentation{
                  "Abgebrochen, um den Helper neu zu installieren. Ob die Aktion noch gewirkt "
                  "hat, zeigt der nächste Scan.",
                  PresentationTone::warning,
                  std::nullopt,
                  {}}));
    EXPECT_EQ(runner->runningRecordID(), std::nullopt);
    // The coordinator is still held, so no report has been delivered yet.
    EXPECT_EQ(executed, std::nullopt);

    // The coordinator finishes on its own; its report still reaches the model, its result is dropped.
    coordinator->proceed.fire();
    ASSERT_TRUE(main.runUntil([&] { return executed.has_value(); }));
    EXPECT_EQ(*executed, coordinator->report);
    EXPECT_EQ(runner->result(ActionContext::cleanup)->tone, PresentationTone::warning);
}

TEST_F(ActionRunnerTest, anEqualResultNotifiesNobodyAndTerminationDrainsTheCoordinator) {
    // With no result, dismissing changes nothing and notifies nobody.
    runner->dismissResult();
    EXPECT_TRUE(notified.empty());
    finish([&](auto done) {
        runner->fixSecurity(SecurityAction::enableFirewall, ActionContext::security, done);
    });
    // This drops the action's own notifications, so only the two dismissals are counted: the first
    // notifies, the second finds nothing to clear.
    notified.clear();
    runner->dismissResult();
    runner->dismissResult();
    EXPECT_EQ(notified, std::vector<Property>{Property::lastResult});

    bool drained = false;
    runner->prepareForTermination([&] { drained = true; });
    ASSERT_TRUE(main.runUntil([&] { return drained; }));
    // The drain runs exactly once.
    EXPECT_EQ(coordinator->drains, 1);
}

// The coordinator is drained while the action's result is still on its way to the GUI thread: the app
// hears of the drain only after the result was stored and the action's completion ran.
TEST_F(ActionRunnerTest, terminationWaitsForTheResultOfTheDrainedAction) {
    coordinator->gated = true;
    std::vector<std::string> order;
    runner->changeAutostart(agent(), false, ActionContext::autostart, [&] { order.push_back("finished"); });
    runner->prepareForTermination([&] { order.push_back("drained"); });
    // The fake's drain returns at once, so its end is posted before the action's result.
    ASSERT_TRUE(main.runUntil([&] { return coordinator->drains == 1; }));
    coordinator->proceed.fire();
    // "finished" must come before "drained", even though the drain's end was posted first.
    ASSERT_TRUE(main.runUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"finished", "drained"}));
    EXPECT_TRUE(runner->result(ActionContext::autostart).has_value());
}

TEST_F(ActionRunnerTest, aCoordinatorThatThrowsIsLoggedAndTheRunnerGoesOn) {
    // The helper matches only an error-level entry with exactly this message.
    const auto logged = [](const velmora::support::LogCapture& log, const std::string& line) {
        for (const auto& entry : log.entries()) {
            if (entry.level == velmora::support::LogLevel::error && entry.message == line) {
                return true;
            }
        }
        return false;
    };
    {
        // An action: its result is as unknown as that of an abandoned one, and the next action runs.
        const velmora::support::LogCapture log;
        coordinator->failing = true;
        finish([&](auto done) { runner->resetPermission(grant(), ActionContext::permissions, done); });
        // A throwing coordinator is shown like an abandoned action, and the runner is free for the
        // next start.
        EXPECT_EQ(runner->result(ActionContext::permissions), ActionOutcomePresentation::abandonedForHelperReinstall());
        EXPECT_TRUE(logged(log, "Aktion fehlgeschlagen: Koordinator kaputt"));
        EXPECT_TRUE(runner->canStartAction());
        coordinator->failing = false;
        finish([&](auto done) { runner->resetPermission(grant(), ActionContext::permissions, done); });
        EXPECT_EQ(runner->result(ActionContext::permissions)->text,
                  "Kamera-Berechtigung von Example wurde zurückgesetzt.");
    }
    {
        // The drain before quitting: the app hears of its end all the same.
        const velmora::support::LogCapture log;
        coordinator->failing = true;
        bool drained = false;
        // A drain that throws is logged, and the completion is still called.
        runner->prepareForTermination([&] { drained = true; });
        ASSERT_TRUE(main.runUntil([&] { return drained; }));
        EXPECT_TRUE(logged(log, "Aktionen vor dem Beenden nicht abgeschlossen: Koordinator kaputt"));
    }
}

}  // namespace
}  // namespace ostrakit
