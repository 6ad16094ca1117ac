/*
 * Runs the user's actions strictly one after another on a serial chain and judges each one against
 * a fresh scan. Each public action builds a Check on the caller's thread. confirm then enqueues a
 * body that runs the operation, takes a timestamp, waits a bounded time for a snapshot and hands
 * both to verdict. enqueue blocks its caller on a promise's future, while the counter `queued_`,
 * guarded by `mutex_`, and the condition variable `idle_` let drain wait until every queued body
 * has finished. The one-shot signal `drainRequested_` is shared by all steps: it cancels
 * cancellable operations, ends waits for a scan and suppresses later scans.
 */
#include "Ostrakit/Actions/ActionCoordinator.hpp"

#include <algorithm>
#include <future>
#include <thread>

#include "Ostrakit/Actions/RemovalExecutor.hpp"
#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Shared/DisplayMessage.hpp"
#include "Support/CancellationError.hpp"
#include "Support/FirstOutcome.hpp"
#include "Support/Log.hpp"
#include "Support/WorkerTurn.hpp"

namespace ostrakit {

using velmora::support::Date;

namespace {

const velmora::support::Logger& logger() {
    static const velmora::support::Logger instance(Ostrakit::subsystem(), "actions");
    return instance;
}

// Classifies by rethrowing: only a CancellationError counts, and any other type counts as no
// cancellation. Callers pass a pointer taken from current_exception or a recorded failure.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const velmora::support::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Whether the snapshot can tell anything about the source: a source that is not in the scan at all
// (the user's permission database is outside the standard set) or that failed in it shows nothing, and
// judging by its absent records would confirm any removal.
const Snapshot* usable(const std::optional<Snapshot>& snapshot, const SourceID& source) {
    // The returned pointer points into `snapshot` and is valid only as long as that optional
    // lives.
    if (!snapshot || !snapshot->baselineSources.contains(source) ||
        snapshot->failedSources().contains(source)) {
        return nullptr;
    }
    return &*snapshot;
}

bool listsItem(const Snapshot& snapshot, const std::string& id) {
    return std::ranges::any_of(snapshot.autostartItems,
                               [&](const AutostartItem& item) { return item.id() == id; });
}

}  // namespace

std::string describeError(const std::exception_ptr& error) {
    return velmora::shared::displayMessage(error);
}

ActionCoordinator::ActionCoordinator(Collaborators collaborators) : c_(std::move(collaborators)) {}

ActionCoordinator::~ActionCoordinator() = default;

template <class T>
T ActionCoordinator::enqueue(std::function<T()> body) {
    {
        // The counter goes up before the body is posted, so a drain that starts in between already
        // sees the action as pending.
        std::lock_guard lock(mutex_);
        ++queued_;
    }
    // The promise is shared with the posted task. The future stays here, and get() blocks the
    // caller until the body has ended, rethrowing whatever the body set as its exception.
    auto promise = std::make_shared<std::promise<T>>();
    auto result = promise->get_future();
    // The caller only waits for the result: a caller that stops waiting leaves the action running.
    chain_.post([this, body = std::move(body), promise] {
        try {
            promise->set_value(body());
        } catch (...) {
            // Every failure of an action's own work is an outcome already; what still escapes came from
            // a collaborator that should not fail. The caller hears of it, the chain goes on.
            if (!isCancellation(std::current_exception())) {
                velmora::support::logFailedTurn(logger(), "Aktion fehlgeschlagen");
            }
            promise->set_exception(std::current_exception());
        }
        // Only now, so that drain() returns after every drained caller has its result.
        {
            std::lock_guard lock(mutex_);
            --queued_;
        }
        // Notified after the lock is released; drain rechecks queued_ == 0 under the mutex.
        idle_.notify_all();
    });
    return result.get();
}

// Three cases. Without a signal, the operation gets a default stop token that can never be
// stopped. With a signal already fired, it throws CancellationError without starting. Otherwise a
// watcher thread bridges the signal to a fresh stop_source.
std::optional<std::string> ActionCoordinator::run(const Operation& operation, OneShotSignal* cancelledBy) {
    if (cancelledBy == nullptr) {
        return operation({});
    }
    if (cancelledBy->isFired()) {
        throw velmora::support::CancellationError();
    }
    std::stop_source cancel;
    // `cancel` is copied into the thread, and copies of a stop_source share one state, so
    // request_stop here reaches the token handed to the operation.
    std::jthread watcher([cancelledBy, cancel](std::stop_token finished) mutable {
        cancelledBy->wait(finished);
        // When the operation has returned, the watcher's destructor requests its own stop and
        // joins. The wait then ends with finished.stop_requested() true, so no cancel is requested
        // after the work is over.
        if (!finished.stop_requested()) {
            cancel.request_stop();
        }
    });
    // Cancelled or not, the operation's own success or failure is the result.
    return operation(cancel.get_token());
}

// Two threads race to offer into one FirstOutcome slot, and the slot's wait takes the first offer
// or gives up at the deadline. With the default timeout, the deadline is the continuous clock's
// now plus 30 s. A failing scan is logged by runWorkerTurn and offers nullopt, which ends the wait
// early with no snapshot.
std::optional<Snapshot> ActionCoordinator::boundedFreshSnapshot(Date since) {
    using Slot = velmora::support::FirstOutcome<std::optional<Snapshot>>;
    const auto slot = std::make_shared<Slot>();
    const velmora::support::ContinuousInstant deadline = c_.clock->now() + c_.verificationTimeout;
    std::optional<std::optional<Snapshot>> first;
    {
        std::jthread scan([scanner = c_.scanner, since, slot](std::stop_token stop) {
            // Without a snapshot the action counts as unverified.
            std::optional<Snapshot> snapshot;
            velmora::support::runWorkerTurn(logger(), "Scan nach der Aktion fehlgeschlagen",
                                            [&] { snapshot = scanner->freshSnapshot(since, stop); });
            slot->offer(std::move(snapshot));
        });
        std::jthread drain([this, slot](std::stop_token stop) {
            drainRequested_.wait(stop);
            if (!stop.stop_requested()) {
                slot->offer(std::nullopt);
            }
        });
        // The outer optional is empty on a time-out. The inner one is empty when the scan failed
        // or the drain won.
        first = slot->wait(deadline, *c_.clock);
        scan.request_stop();
        // Leaving this scope joins both threads, so the function returns only after the scanner
        // has ended following its stop request.
        drain.request_stop();
        // Both end before the wait returns: nothing of it outlives the action.
    }
    return first ? std::move(*first) : std::nullopt;
}

// With no usable snapshot the outcome is the pending text without a link. A confirmed effect gives
// done; anything else gives the Check's own unconfirmed outcome.
ActionOutcome ActionCoordinator::verdict(const Check& check, const std::optional<Snapshot>& snapshot) {
    const Snapshot* fresh = usable(snapshot, check.source);
    if (fresh == nullptr) {
        return ActionOutcome::doneButUnverified(pendingText, std::nullopt);
    }
    return check.isConfirmed(*fresh) ? ActionOutcome::done() : check.unconfirmed;
}

// The effect shown by a usable snapshot outranks the failure. For example, if a permission reset
// throws but the fresh snapshot no longer lists the grant's id, the outcome is doneButUnverified
// with effectiveDespiteFailure. Otherwise a cancellation gets cancelledText and any other error
// gets its display text.
ActionOutcome ActionCoordinator::verdict(const std::exception_ptr& failure, const Check& check,
                                         const std::optional<Snapshot>& snapshot) {
    if (const Snapshot* fresh = usable(snapshot, check.source)) {
        const auto& effective =
            check.isEffectiveDespiteFailure ? check.isEffectiveDespiteFailure : check.isConfirmed;
        if (effective(*fresh)) {
            return ActionOutcome::doneButUnverified(check.effectiveDespiteFailure, std::nullopt);
        }
    }
    if (isCancellation(failure)) {
        return ActionOutcome::failed(cancelledText);
    }
    return ActionOutcome::failed(describeError(failure));
}

ActionOutcome ActionCoordinator::confirm(Check check, Operation operation) {
    return enqueue<ActionOutcome>([this, check = std::move(check), operation = std::move(operation)] {
        std::optional<std::string> note;
        std::exception_ptr failure;
        try {
            // Only a Check marked cancellable gets the drain signal. All other operations run to
            // their end even while the app is quitting.
            note = run(operation, check.isCancellableWhenQuitting ? &drainRequested_ : nullptr);
        } catch (...) {
            failure = std::current_exception();
        }
        // Taken after the operation, failed or not: only a scan that began later can show its effect.
        const Date since = c_.now();
        const std::optional<Snapshot> snapshot =
            drainRequested_.isFired() ? std::nullopt : boundedFreshSnapshot(since);
        if (failure) {
            return verdict(failure, check, snapshot);
        }
        // A note decides the outcome even when the scan would have confirmed the action.
        if (note) {
            return ActionOutcome::doneButUnverified(*note, std::nullopt);
        }
        return verdict(check, snapshot);
    });
}

ActionOutcome ActionCoordinator::resetPermission(const PermissionGrant& grant) {
    const std::string id = grant.id();
    Check check{
        .source = grant.scope == TCCScope::system ? SourceID::tccSystem() : SourceID::tccUser(),
        .unconfirmed = ActionOutcome::doneButUnverified(
            "Die Berechtigung ist noch eingetragen – bitte in den Systemeinstellungen entfernen.",
            PermissionActions::settingsURL(grant)),
        .effectiveDespiteFailure = effectiveDespiteFailureText,
        .isConfirmed =
            [id](const Snapshot& snapshot) {
                // Confirmed only when no grant with the same id is left, in the TCC database that
                // matches the grant's scope.
                return std::ranges::none_of(
                    snapshot.grants, [&](const PermissionGrant& current) { return current.id() == id; });
            },
        .isEffectiveDespiteFailure = {},
        .isCancellableWhenQuitting = false,
    };
    return confirm(std::move(check), [permissions = c_.permissions, grant](std::stop_token stop) {
        permissions->reset(grant, stop);
        return std::optional<std::string>();
    });
}

ActionOutcome ActionCoordinator::changeAutostart(const AutostartItem& item, bool enabled) {
    const std::string id = item.id();
    Check check{
        .source = item.source,
        .unconfirmed = ActionOutcome::doneButUnverified("Die Änderung ist im neuen Scan noch nicht zu sehen.",
                                                        std::nullopt),
        .effectiveDespiteFailure = effectiveDespiteFailureText,
        .isConfirmed =
            [id, enabled](const Snapshot& snapshot) {
                // Confirmed only when the item still exists with the requested state; an item that
                // disappeared counts as unconfirmed.
                return std::ranges::any_of(snapshot.autostartItems, [&](const AutostartItem& current) {
                    return current.id() == id && current.isEnabled == enabled;
                });
            },
        .isEffectiveDespiteFailure = {},
        .isCancellableWhenQuitting = false,
    };
    return confirm(std::move(check), [autostart = c_.autostart, item, enabled](std::stop_token stop) {
        autostart->setEnabled(item, enabled, stop);
        return std::optional<std::string>();
    });
}

ActionOutcome ActionCoordinator::removeAutostart(const AutostartItem& item) {
    const std::string id = item.id();
    Check check{
        .source = item.source,
        .unconfirmed =
            ActionOutcome::doneButUnverified("Der Eintrag ist im neuen Scan noch vorhanden.", std::nullopt),
        .effectiveDespiteFailure =
            "Fehler gemeldet, die Änderung ist aber wirksam. Kein Wiederherstellungsbeleg vorhanden.",
        .isConfirmed = [id](const Snapshot& snapshot) { return !listsItem(snapshot, id); },
        .isEffectiveDespiteFailure = {},
        .isCancellableWhenQuitting = false,
    };
    return confirm(std::move(check), [this, item](std::stop_token stop) -> std::optional<std::string> {
        // A throwing remove happens before any receipt exists, which is why this Check's text says
        // that no restore receipt is there.
        const RemovalReceipt receipt = c_.autostart->remove(item, stop);
        try {
            // If storing the receipt fails, the failure becomes a note, so the outcome is
            // doneButUnverified with the prefix and the error text, whatever the scan shows.
            c_.receipts->add(receipt, item.label, c_.now());
        } catch (...) {
            // The item is gone all the same; only the way back is missing.
            return RemovalExecutor::receiptNotSavedPrefix + describeError(std::current_exception());
        }
        return std::nullopt;
    });
}

// The label is read on the caller's thread for the Check; lookup errors are swallowed and leave it
// empty. The operation looks the entry up again inside the chain.
ActionOutcome ActionCoordinator::restore(const velmora::support::UUID& receiptID) {
    std::optional<std::string> label;
    try {
        if (const auto entry = c_.receipts->entry(receiptID)) {
            label = entry->receipt.label;
        }
    } catch (...) {
        // Without a label the Check can never pass; the operation reports the lookup's failure.
    }
    Check check{
        .source = SourceID::launchd(),
        .unconfirmed = ActionOutcome::doneButUnverified(
            "Wiederhergestellt, aber im neuen Scan noch nicht zu sehen.", std::nullopt),
        .effectiveDespiteFailure = effectiveDespiteFailureText,
        .isConfirmed =
            [label](const Snapshot& snapshot) {
                // Kind and domain may come back otherwise than they were; the label is what was restored.
                return label && std::ranges::any_of(snapshot.autostartItems, [&](const AutostartItem& item) {
                           return item.source == SourceID::launchd() && item.label == *label;
                       });
            },
        .isEffectiveDespiteFailure = {},
        .isCancellableWhenQuitting = false,
    };
    return confirm(std::move(check), [this, receiptID](std::stop_token stop) {
        // A missing entry throws receiptNotFound. With the label also absent, the Check cannot
        // pass, so the outcome is failed with that error's text.
        const std::optional<ReceiptEntry> entry = c_.receipts->entry(receiptID);
        if (!entry) {
            throw ActionCoordinatorError::receiptNotFound();
        }
        c_.autostart->restore(entry->receipt, stop);
        try {
            // Failing to delete the receipt is only logged; the outcome stays that of the restore.
            c_.receipts->remove(receiptID);
        } catch (...) {
            logger().error("Beleg nach dem Wiederherstellen nicht gelöscht: {}",
                           describeError(std::current_exception()));
        }
        return std::optional<std::string>();
    });
}

ActionOutcome ActionCoordinator::fixSecurity(SecurityAction action) {
    // The request time is taken before queueing, so verification compares against when the user
    // asked, not against when earlier actions finished.
    const Date requestedAt = c_.now();
    Check check{
        .source = SourceID::securityPosture(),
        .unconfirmed = SecurityActionVerification::unverifiedOutcome(action),
        .effectiveDespiteFailure = action == SecurityAction::checkForUpdates
                                       ? "Fehler gemeldet, die Suche ist aber erfolgt."
                                       : effectiveDespiteFailureText,
        .isConfirmed =
            [action, requestedAt](const Snapshot& snapshot) {
                // The predicate passes true after success and false after a failure; otherwise the
                // two calls are the same.
                return SecurityActionVerification::isConfirmed(action, snapshot, requestedAt, true);
            },
        .isEffectiveDespiteFailure =
            [action, requestedAt](const Snapshot& snapshot) {
                return SecurityActionVerification::isConfirmed(action, snapshot, requestedAt, false);
            },
        .isCancellableWhenQuitting = action == SecurityAction::checkForUpdates,
    };
    return confirm(std::move(check), [security = c_.security, action](std::stop_token stop) {
        security->perform(action, stop);
        return std::optional<std::string>();
    });
}

RemovalReport ActionCoordinator::removeApp(const RemovalPlan& plan,
                                           std::function<void(const RemovalReport&)> onExecuted) {
    // The executor is built on the caller's thread. Its snapshot source takes `since` first and
    // returns nothing once drain has fired.
    RemovalExecutor executor({
        .permissions = c_.permissions,
        .autostart = c_.autostart,
        .receipts = c_.receipts,
        .trash = c_.trash,
        .runningApps = c_.runningApps,
        .removalGuard = c_.removalGuard,
        .currentSnapshot = [this]() -> std::optional<Snapshot> {
            const Date since = c_.now();
            if (drainRequested_.isFired()) {
                return std::nullopt;
            }
            return boundedFreshSnapshot(since);
        },
        .now = c_.now,
        .ownBundlePath = c_.ownBundlePath,
        .preferredLanguages = c_.preferredLanguages,
    });
    return enqueue<RemovalReport>(
        [this, executor = std::move(executor), plan, onExecuted = std::move(onExecuted)] {
            RemovalReport report = executor.execute(plan);
            if (onExecuted) {
                try {
                    // Exceptions from the callback are logged and do not change the report that is
                    // returned.
                    onExecuted(report);
                } catch (...) {
                    logger().error("Bericht der Entfernung nicht weitergegeben: {}",
                                   describeError(std::current_exception()));
                }
            }
            // The next action, and the runner's result, come only after the scan that shows the removal.
            if (!drainRequested_.isFired()) {
                // The snapshot is thrown away; this scan only holds back the next action and the
                // caller until the removal can show in it.
                boundedFreshSnapshot(c_.now());
            }
            return report;
        });
}

void ActionCoordinator::drain() {
    // The signal fires before the wait, so running scan waits and cancellable operations end at
    // once. Bodies already queued still run to the end before queued_ reaches 0.
    drainRequested_.fire();
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queued_ == 0; });
}

}  // namespace ostrakit
