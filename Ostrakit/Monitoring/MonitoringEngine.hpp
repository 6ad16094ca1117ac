#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

#include "Ostrakit/AppMetadata/DeepSignatureVerifying.hpp"
#include "Ostrakit/History/SnapshotDiffer.hpp"
#include "Ostrakit/History/SnapshotStore.hpp"
#include "Ostrakit/Monitoring/ChangeNotifier.hpp"
#include "Ostrakit/Monitoring/MonitoringState.hpp"
#include "Ostrakit/Monitoring/NotificationPolicy.hpp"
#include "Ostrakit/Monitoring/RiskEvaluator.hpp"
#include "Ostrakit/Monitoring/ScanTriggering.hpp"
#include "Ostrakit/Monitoring/StateBroadcaster.hpp"
#include "Ostrakit/Scanning/ScanCoordinator.hpp"
#include "Support/Date.hpp"
#include "Support/SerialExecutor.hpp"

namespace ostrakit {

// The monitoring loop. For each scan reason from the triggers it takes a snapshot, rates it, stores it
// with its change events (or only the check time when nothing changed), hands the notable events to the
// notifier, prunes the history once a day and publishes the result; deep signature checks of the
// applications run one at a time in the background and feed their verdicts back into the findings.
//
// Scans never overlap: reasons that arrive during a scan collapse into one further scan with the
// newest reason. A scan publishes a state with isScanning set when it begins and one with the new
// snapshot, findings, check time and history when it ends. No operation reports an error: failures of
// the store are logged and the fields they would have refreshed keep their values. Whatever else a
// collaborator throws ends only the turn it was thrown in (one scan, one deep check), is logged, and
// the loop goes on; a failed scan still ends with isScanning cleared.
//
// The engine's state is guarded by one mutex, held only while state is read or written and a state
// is sent; collection, store calls, notifier calls and deep checks run outside it, so requests and
// verdicts are served while a scan waits for them. The scan loop runs on a thread of its own (the
// triggers' stream forwarded by a second one), deep checks on the engine's verification executor. It
// runs once: started, stopped, never started again.
class MonitoringEngine {
  public:
    using Now = std::function<velmora::support::Date()>;
    using HomeDirectory = std::function<std::string()>;

    enum class Lifecycle { idle, starting, running, stopped };

    static constexpr std::int64_t recentEventLimit = 20;
    static constexpr double historyRetention = 7'776'000;  // 90 days
    static constexpr double pruneInterval = 86'400;

    // `deepVerifier` may be absent: then nothing is verified. `now` is the engine's clock for pruning;
    // `homeDirectory` names the current user's home for the log lines.
    MonitoringEngine(ScanCoordinator coordinator, std::shared_ptr<SnapshotStore> store,
                     std::shared_ptr<ChangeNotifier> notifier, std::shared_ptr<ScanTriggering> triggers,
                     RiskEvaluator evaluator, std::shared_ptr<DeepSignatureVerifying> deepVerifier, Now now,
                     HomeDirectory homeDirectory);
    ~MonitoringEngine();
    MonitoringEngine(const MonitoringEngine&) = delete;
    MonitoringEngine& operator=(const MonitoringEngine&) = delete;

    // Returns once the stored snapshot is loaded, the first state sent and the loop running (not when
    // the first scan is done). Concurrent calls share one start-up.
    void start();
    // For good: returns when the loop has ended, the notifier has delivered what it held and every
    // state stream has ended. A scan that has collected already still stores and notifies.
    void stop();
    // A manual reason through the triggers; without a running loop it starts nothing.
    void scanNow();
    void markAllRead();
    // A stream that starts with the current state and then holds the newest one sent; after stop() it
    // yields the current state and ends.
    StateBroadcaster<MonitoringState>::Stream states();

    MonitoringState currentState() const;
    Lifecycle lifecycle() const;

  private:
    void runStartup();
    void run(velmora::support::AsyncStream<ScanReason> reasons, std::stop_token stop);
    void performScan(const ScanReason& reason, std::stop_token stop);
    void updateVerificationTargets(const Snapshot& snapshot);
    void scheduleVerificationLocked();
    void runVerification(std::stop_token stop);
    void recordVerdictLocked(const DeepSignatureVerdict& verdict, const std::string& path);
    void persist(const Snapshot& snapshot, const Snapshot* previous);
    void pruneIfNeeded();
    void loadStoredSnapshot();
    void refreshHistory();
    void broadcastLocked();

    const ScanCoordinator coordinator_;
    const std::shared_ptr<SnapshotStore> store_;
    const std::shared_ptr<ChangeNotifier> notifier_;
    const std::shared_ptr<ScanTriggering> triggers_;
    const RiskEvaluator evaluator_;
    const SnapshotDiffer differ_{};
    const NotificationPolicy notificationPolicy_{};
    const std::shared_ptr<DeepSignatureVerifying> deepVerifier_;
    const Now now_;
    const HomeDirectory homeDirectory_;

    mutable std::mutex mutex_;
    MonitoringState state_;
    StateBroadcaster<MonitoringState> subscribers_;
    Lifecycle lifecycle_ = Lifecycle::idle;
    std::shared_future<void> startup_;
    std::jthread loop_;
    std::optional<velmora::support::Date> lastPrunedAt_;
    SignatureVerdicts signatureVerdicts_;
    std::set<std::string> verificationTargets_;
    std::deque<std::string> pendingVerifications_;
    // Present while a verification task runs; stopping it asks the task to end.
    std::optional<std::stop_source> verification_;
    // Last: its work uses everything above, and its destruction waits for a check under way.
    velmora::support::SerialExecutor verificationQueue_;
};

}  // namespace ostrakit
