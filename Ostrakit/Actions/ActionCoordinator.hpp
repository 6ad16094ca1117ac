#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "Ostrakit/Actions/ActionOutcome.hpp"
#include "Ostrakit/Actions/AutostartActions.hpp"
#include "Ostrakit/Actions/OneShotSignal.hpp"
#include "Ostrakit/Actions/PermissionActions.hpp"
#include "Ostrakit/Actions/ReceiptStore.hpp"
#include "Ostrakit/Actions/RemovalPlan.hpp"
#include "Ostrakit/Actions/RemovalReport.hpp"
#include "Ostrakit/Actions/RunningApplications.hpp"
#include "Ostrakit/Actions/ScanRequesting.hpp"
#include "Ostrakit/Actions/SecurityAction.hpp"
#include "Ostrakit/Actions/SecurityActions.hpp"
#include "Ostrakit/Actions/TrashPerforming.hpp"
#include "Ostrakit/Leftovers/OrphanInventory.hpp"
#include "Ostrakit/Leftovers/RemovalGuard.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"
#include "Ostrakit/Records/SourceID.hpp"
#include "Support/Clock.hpp"
#include "Support/ContinuousClock.hpp"
#include "Support/SerialExecutor.hpp"
#include "Support/UUID.hpp"

namespace ostrakit {

// What the action runner asks of the coordinator. Every call blocks until its action, the fresh scan
// after it included, has ended, and never throws: every failure is an outcome or inside the report.
// The runner calls them off the main thread.
class ActionPerforming {
  public:
    virtual ~ActionPerforming() = default;

    virtual ActionOutcome resetPermission(const PermissionGrant& grant) = 0;
    virtual ActionOutcome changeAutostart(const AutostartItem& item, bool enabled) = 0;
    virtual ActionOutcome removeAutostart(const AutostartItem& item) = 0;
    virtual ActionOutcome restore(const velmora::support::UUID& receiptID) = 0;
    virtual ActionOutcome fixSecurity(SecurityAction action) = 0;
    // `onExecuted` gets the report as soon as the removal was carried out, before the scan after it; it
    // runs on the coordinator's chain and must not wait for the main thread.
    virtual RemovalReport removeApp(const RemovalPlan& plan,
                                    std::function<void(const RemovalReport&)> onExecuted) = 0;
    // Returns once the chain is idle; see ActionCoordinator.
    virtual void drain() = 0;
};

// receiptNotFound: "Der Wiederherstellungsbeleg wurde nicht gefunden."
class ActionCoordinatorError : public std::runtime_error {
  public:
    enum class Kind { receiptNotFound };

    static ActionCoordinatorError receiptNotFound() {
        return ActionCoordinatorError(Kind::receiptNotFound,
                                      "Der Wiederherstellungsbeleg wurde nicht gefunden.");
    }

    Kind kind() const { return kind_; }
    bool operator==(const ActionCoordinatorError& other) const { return kind_ == other.kind_; }

  private:
    ActionCoordinatorError(Kind kind, const char* text) : std::runtime_error(text), kind_(kind) {}
    Kind kind_;
};

// The display text of any error (its German what()), for outcomes and log lines.
std::string describeError(const std::exception_ptr& error);

// Carries out the user's actions strictly one after another on one chain thread, and checks each
// against a fresh scan of all sources taken after the action ended, waited for at most
// `verificationTimeout` on the continuous clock. A snapshot in which the source that shows the effect
// did not deliver (not among its baseline sources, or failed) counts as no snapshot.
//
// The Check of an action is built on the caller's thread when the request arrives, before it waits for
// earlier actions; its predicates may run on any thread.
//
// drain() (on quitting) fires a one-shot signal: a running check for updates is cancelled, a running
// wait for a fresh scan ends at once, later actions still run but request no scan, and a cancellable
// action queued after it fails without starting. It returns when the chain is idle.
class ActionCoordinator final : public ActionPerforming {
  public:
    static constexpr std::chrono::seconds defaultVerificationTimeout{30};
    static constexpr const char* pendingText = "Überprüfung ausstehend";
    static constexpr const char* cancelledText = "Die Aktion wurde abgebrochen – ihr Ergebnis ist unbekannt.";
    static constexpr const char* effectiveDespiteFailureText =
        "Fehler gemeldet, die Änderung ist aber wirksam.";

    // How one action is confirmed.
    struct Check {
        // The source whose result shows the effect.
        SourceID source;
        // When the fresh snapshot does not show the effect.
        ActionOutcome unconfirmed;
        // When the operation failed but the fresh snapshot shows the effect.
        std::string effectiveDespiteFailure;
        std::function<bool(const Snapshot&)> isConfirmed;
        // Tested instead of isConfirmed after a failure; empty: isConfirmed.
        std::function<bool(const Snapshot&)> isEffectiveDespiteFailure;
        bool isCancellableWhenQuitting = false;
    };

    // The work of one action. A note makes the outcome doneButUnverified with the note, whatever the
    // scan shows. May throw; the stop token is requested when a cancellable action is drained.
    using Operation = std::function<std::optional<std::string>(std::stop_token)>;

    struct Collaborators {
        std::shared_ptr<PermissionResetting> permissions;
        std::shared_ptr<AutostartControlling> autostart;
        std::shared_ptr<SecurityControlling> security;
        std::shared_ptr<ReceiptStore> receipts;
        // In the app, the monitoring engine's fresh-scan requests.
        std::shared_ptr<ScanRequesting> scanner;
        std::shared_ptr<TrashPerforming> trash;
        std::shared_ptr<const RunningApplicationChecking> runningApps;
        std::shared_ptr<const RemovalGuard> removalGuard;
        std::chrono::nanoseconds verificationTimeout = defaultVerificationTimeout;
        std::shared_ptr<const velmora::support::ContinuousClock> clock;
        // Callable from any thread.
        velmora::support::DateProvider now;
        // The running application's bundle, which no removal may take.
        std::string ownBundlePath;
        OrphanInventory::PreferredLanguages preferredLanguages;
    };

    explicit ActionCoordinator(Collaborators collaborators);
    ~ActionCoordinator() override;
    ActionCoordinator(const ActionCoordinator&) = delete;
    ActionCoordinator& operator=(const ActionCoordinator&) = delete;

    ActionOutcome resetPermission(const PermissionGrant& grant) override;
    ActionOutcome changeAutostart(const AutostartItem& item, bool enabled) override;
    ActionOutcome removeAutostart(const AutostartItem& item) override;
    ActionOutcome restore(const velmora::support::UUID& receiptID) override;
    ActionOutcome fixSecurity(SecurityAction action) override;
    RemovalReport removeApp(const RemovalPlan& plan,
                            std::function<void(const RemovalReport&)> onExecuted) override;
    void drain() override;

    // Runs the operation in the chain, then waits for the fresh scan and judges the result.
    ActionOutcome confirm(Check check, Operation operation);

    // The outcome of an operation that succeeded without a note, and of one that failed.
    static ActionOutcome verdict(const Check& check, const std::optional<Snapshot>& snapshot);
    static ActionOutcome verdict(const std::exception_ptr& failure, const Check& check,
                                 const std::optional<Snapshot>& snapshot);

  private:
    // Runs `body` after every earlier body has ended and returns its result to the caller.
    template <class T>
    T enqueue(std::function<T()> body);
    // The operation, raced against `cancelledBy` (when given): a fired signal requests a stop and the
    // operation's own result counts; already fired, the operation does not start.
    static std::optional<std::string> run(const Operation& operation, OneShotSignal* cancelledBy);
    // The first of: the scanner's snapshot, the time-out, the drain request.
    std::optional<Snapshot> boundedFreshSnapshot(velmora::support::Date since);

    Collaborators c_;
    OneShotSignal drainRequested_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t queued_ = 0;
    // Last: destroyed first, so it finishes the queued bodies while everything they use still exists.
    velmora::support::SerialExecutor chain_;
};

}  // namespace ostrakit
