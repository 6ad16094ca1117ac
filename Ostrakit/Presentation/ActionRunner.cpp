/*
 * Runs one helper-backed action at a time and publishes its state through a single observer
 * callback. run() takes the shared HelperActivityLock, publishes fresh abandonment signals and the
 * record ID, then starts two detached threads. One performs the operation on the coordinator; the
 * other waits until abandonment is requested. Both resume one ResumeOnce guard, whose closure hops
 * to the main queue to store the presented result, wind up and call the completion. All state
 * lives in a shared State, so threads and queued closures can outlive the runner.
 */
#include "Ostrakit/Presentation/ActionRunner.hpp"

#include <thread>
#include <utility>
#include <vector>

#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Ostrakit/HelperClient/ResumeOnce.hpp"
#include "Support/Log.hpp"
#include "Support/WorkerTurn.hpp"

namespace ostrakit {

using Activity = HelperActivityLock::Activity;
using velmora::support::runWorkerTurn;

namespace {

const velmora::support::Logger& logger() {
    static const velmora::support::Logger instance(Ostrakit::subsystem(), "actions");
    return instance;
}

}  // namespace

// The detached threads touch only the coordinator, the guard and the signals. The other fields
// change in the runner's methods and in closures posted to main.
struct ActionRunner::State {
    std::optional<std::string> runningRecordID;
    std::optional<Result> lastResult;
    RemovalCallback onRemovalExecuted;
    std::optional<Abandonment> abandonment;

    std::shared_ptr<ActionPerforming> coordinator;
    std::shared_ptr<HelperActivityLock> helperActivity;
    TaskQueue main;
    std::string home;
    std::function<void(Property)> observer;
    std::vector<Completion> woundUpWaiters;

    void notify(Property property) const {
        if (observer) {
            observer(property);
        }
    }
    // Notifies only on a real change, whereas setAbandonment notifies on every call.
    void setRunningRecordID(std::optional<std::string> value) {
        if (value == runningRecordID) {
            return;
        }
        runningRecordID = std::move(value);
        notify(Property::runningRecordID);
    }
    void setLastResult(std::optional<Result> value) {
        if (value == lastResult) {
            return;
        }
        lastResult = std::move(value);
        notify(Property::lastResult);
    }
    void setAbandonment(std::optional<Abandonment> value) {
        abandonment = std::move(value);
        notify(Property::abandonment);
    }

    // The finished signal is read before the abandonment is cleared, and the lock is released only
    // if the action still holds it. Waiters are moved out before any runs, so one added meanwhile
    // lands in a fresh list. The observer hears both clearings before any waiter runs.
    void windUp() {
        setRunningRecordID(std::nullopt);
        const auto finished = abandonment ? abandonment->finished : nullptr;
        setAbandonment(std::nullopt);
        // Helper maintenance that took the lock meanwhile keeps it.
        if (helperActivity->current() == Activity::action) {
            helperActivity->setCurrent(std::nullopt);
        }
        if (finished) {
            finished->fire();
        }
        for (Completion& waiter : std::exchange(woundUpWaiters, {})) {
            if (waiter) {
                waiter();
            }
        }
    }
};

ActionRunner::ActionRunner(std::shared_ptr<ActionPerforming> coordinator,
                           std::shared_ptr<HelperActivityLock> helperActivity, TaskQueue main,
                           std::string home)
    : state_(std::make_shared<State>()) {
    state_->coordinator = std::move(coordinator);
    state_->helperActivity = std::move(helperActivity);
    state_->main = std::move(main);
    state_->home = std::move(home);
}

ActionRunner::~ActionRunner() {
    // Results that arrive later still wind their action up, but tell nobody.
    state_->observer = nullptr;
}

void ActionRunner::setObserver(std::function<void(Property)> observer) {
    state_->observer = std::move(observer);
}

const std::optional<std::string>& ActionRunner::runningRecordID() const {
    return state_->runningRecordID;
}

const std::optional<ActionRunner::Result>& ActionRunner::lastResult() const {
    return state_->lastResult;
}

const std::optional<ActionRunner::Abandonment>& ActionRunner::abandonment() const {
    return state_->abandonment;
}

// Looks only at the lock, which helper maintenance can also hold; run() checks runningRecordID as
// well.
bool ActionRunner::canStartAction() const {
    return state_->helperActivity->isFree();
}

// A result is offered only to the screen whose context started the action.
std::optional<ActionOutcomePresentation> ActionRunner::result(ActionContext context) const {
    if (state_->lastResult && state_->lastResult->context == context) {
        return state_->lastResult->presentation;
    }
    return std::nullopt;
}

void ActionRunner::dismissResult() {
    state_->setLastResult(std::nullopt);
}

const ActionRunner::RemovalCallback& ActionRunner::onRemovalExecuted() const {
    return state_->onRemovalExecuted;
}

void ActionRunner::setOnRemovalExecuted(RemovalCallback callback) {
    state_->onRemovalExecuted = std::move(callback);
    state_->notify(Property::onRemovalExecuted);
}

// When an action runs or the lock is held, it returns false and runs nothing, whenFinished
// included. Otherwise it takes the lock and publishes signals before the record ID, and clears the
// previous result so no old banner shows during the new action.
template <class T>
bool ActionRunner::run(std::string recordID, ActionContext context, std::function<T()> unavailable,
                       std::function<T(ActionPerforming&)> operation,
                       std::function<ActionOutcomePresentation(const T&)> present, Completion whenFinished) {
    State& state = *state_;
    // No suspension from the test to the taking: nothing else can take the lock in between.
    if (state.runningRecordID || state.helperActivity->current()) {
        return false;
    }
    state.helperActivity->setCurrent(Activity::action);
    const Abandonment abandonment{std::make_shared<OneShotSignal>(), std::make_shared<OneShotSignal>()};
    state.setAbandonment(abandonment);
    state.setRunningRecordID(std::move(recordID));
    state.setLastResult(std::nullopt);

    // Without a coordinator, the unavailable value is presented at once on the caller's thread,
    // and the action winds up before run() returns true.
    if (!state.coordinator) {
        state.setLastResult(Result{context, present(unavailable())});
        state.windUp();
        if (whenFinished) {
            whenFinished();
        }
        return true;
    }

    using Guard = ResumeOnce<std::optional<T>>;
    // The worker resumes this guard with its value, and the watcher with nullopt once abandonment
    // is requested. Only alternative 0 of the delivered outcome is taken as the value; an empty
    // value is shown as abandoned.
    const auto guard = std::make_shared<Guard>();
    guard->install([state = state_, context, present = std::move(present), requested = abandonment.requested,
                    whenFinished = std::move(whenFinished)](typename Guard::Outcome outcome) {
        std::optional<T> value;
        if (auto* delivered = std::get_if<0>(&outcome)) {
            value = std::move(*delivered);
        }
        // Presentation, storing the result, wind-up and whenFinished all run on the main queue, in
        // that order.
        state->main([state, context, present, requested, whenFinished, value = std::move(value)] {
            // Ends a watcher that still waits.
            requested->fire();
            state->setLastResult(Result{
                context, value ? present(*value) : ActionOutcomePresentation::abandonedForHelperReinstall()});
            state->windUp();
            if (whenFinished) {
                whenFinished();
            }
        });
    });
    // Captures the coordinator itself, not the state, so the operation keeps it alive however long
    // it takes.
    std::thread([coordinator = state.coordinator, operation = std::move(operation), guard] {
        std::optional<T> value;
        // The coordinator reports every failure as a value; should one escape, the result is as unknown
        // as that of an abandoned action, and is shown so.
        runWorkerTurn(logger(), "Aktion fehlgeschlagen", [&] { value = operation(*coordinator); });
        runWorkerTurn(logger(), "Ergebnis der Aktion nicht weitergegeben",
                      [&] { guard->resumeReturning(std::move(value)); });
    }).detach();
    // The requested signal is fired by abandonRunningAction or by the delivery on main; without
    // the latter, this thread would wait on after a normal finish.
    std::thread([requested = abandonment.requested, guard] {
        runWorkerTurn(logger(), "Ergebnis der Aktion nicht weitergegeben", [&] {
            requested->wait();
            guard->resumeReturning(std::nullopt);
        });
    }).detach();
    return true;
}

// The starters differ only in record ID, operation and presentation, and each turns a missing
// coordinator into a failed outcome with unavailableText. They drop run()'s answer, so a call
// while busy does nothing and whenFinished is not called.
void ActionRunner::resetPermission(const PermissionGrant& grant, ActionContext context,
                                   Completion whenFinished) {
    run<ActionOutcome>(
        grant.id(), context, [] { return ActionOutcome::failed(unavailableText); },
        [grant](ActionPerforming& coordinator) { return coordinator.resetPermission(grant); },
        [grant](const ActionOutcome& outcome) {
            return ActionOutcomePresentation::permissionReset(grant, outcome);
        },
        std::move(whenFinished));
}

void ActionRunner::changeAutostart(const AutostartItem& item, bool enabled, ActionContext context,
                                   Completion whenFinished) {
    run<ActionOutcome>(
        item.id(), context, [] { return ActionOutcome::failed(unavailableText); },
        [item, enabled](ActionPerforming& coordinator) { return coordinator.changeAutostart(item, enabled); },
        [item, enabled](const ActionOutcome& outcome) {
            return ActionOutcomePresentation::autostartChanged(item, enabled, outcome);
        },
        std::move(whenFinished));
}

void ActionRunner::removeAutostart(const AutostartItem& item, ActionContext context,
                                   Completion whenFinished) {
    run<ActionOutcome>(
        item.id(), context, [] { return ActionOutcome::failed(unavailableText); },
        [item](ActionPerforming& coordinator) { return coordinator.removeAutostart(item); },
        [item](const ActionOutcome& outcome) {
            return ActionOutcomePresentation::autostartRemoved(item, outcome);
        },
        std::move(whenFinished));
}

// The receipt's UUID string serves as the record ID.
void ActionRunner::restore(const ReceiptEntry& entry, ActionContext context, Completion whenFinished) {
    run<ActionOutcome>(
        entry.id.uuidString(), context, [] { return ActionOutcome::failed(unavailableText); },
        [id = entry.id](ActionPerforming& coordinator) { return coordinator.restore(id); },
        [entry](const ActionOutcome& outcome) { return ActionOutcomePresentation::restored(entry, outcome); },
        std::move(whenFinished));
}

void ActionRunner::fixSecurity(SecurityAction action, ActionContext context, Completion whenFinished) {
    run<ActionOutcome>(
        recordID(action), context, [] { return ActionOutcome::failed(unavailableText); },
        [action](ActionPerforming& coordinator) { return coordinator.fixSecurity(action); },
        [action](const ActionOutcome& outcome) {
            return ActionOutcomePresentation::securityAction(action, outcome);
        },
        std::move(whenFinished));
}

// The executed callback captures the state, not the runner, and posts to main, so it works after
// the runner is gone. Unlike the other starters, this one returns whether the action started.
bool ActionRunner::removeApp(const RemovalPlan& plan, ActionContext context, Completion whenFinished) {
    // Reaches the model also when the wait for this removal was abandoned.
    RemovalCallback executed = [state = state_](const RemovalReport& report) {
        state->main([state, report] {
            if (state->onRemovalExecuted) {
                state->onRemovalExecuted(report);
            }
        });
    };
    return run<RemovalReport>(
        plan.id(), context, [plan] { return skippedReport(plan, unavailableText, false); },
        [plan, executed](ActionPerforming& coordinator) { return coordinator.removeApp(plan, executed); },
        [home = state_->home](const RemovalReport& report) {
            return ActionOutcomePresentation::removal(report, home);
        },
        std::move(whenFinished));
}

// With no action running, the callback runs at once. Otherwise it waits in woundUpWaiters, and
// firing requested wakes the watcher; unless the worker delivered first, the banner shows
// abandonedForHelperReinstall.
void ActionRunner::abandonRunningAction(Completion whenWoundUp) {
    if (!state_->abandonment) {
        if (whenWoundUp) {
            whenWoundUp();
        }
        return;
    }
    state_->woundUpWaiters.push_back(std::move(whenWoundUp));
    state_->abandonment->requested->fire();
}

void ActionRunner::prepareForTermination(Completion whenDrained) {
    if (!state_->coordinator) {
        if (whenDrained) {
            whenDrained();
        }
        return;
    }
    std::thread([state = state_, whenDrained = std::move(whenDrained)] {
        // The app waits for this to quit: it hears of the end also when the drain failed.
        runWorkerTurn(logger(), "Aktionen vor dem Beenden nicht abgeschlossen", [&] { state->coordinator->drain(); });
        if (whenDrained) {
            runWorkerTurn(logger(), "Ende der Aktionen nicht weitergegeben", [&] {
                state->main([state, whenDrained] {
                    // The drained action's result may still be on its way to this thread: it is stored
                    // and its completion has run before the app goes on quitting.
                    if (state->abandonment) {
                        // windUp runs its waiters before the delivery calls the action's
                        // whenFinished, so posting whenDrained to main once more puts it after
                        // that completion.
                        state->woundUpWaiters.push_back([state, whenDrained] { state->main(whenDrained); });
                    } else {
                        whenDrained();
                    }
                });
            });
        }
    }).detach();
}

// The raw value of the action's check kind serves as its record ID.
std::string ActionRunner::recordID(SecurityAction action) {
    return std::string(velmora::support::rawValue(checkKind(action)));
}

}  // namespace ostrakit
