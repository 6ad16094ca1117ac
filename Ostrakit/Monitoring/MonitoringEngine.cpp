#include "Ostrakit/Monitoring/MonitoringEngine.hpp"

#include <exception>
#include <utility>

#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Ostrakit/Monitoring/InvalidSignatureRule.hpp"
#include "Shared/DisplayMessage.hpp"
#include "Support/CancellationError.hpp"
#include "Support/Log.hpp"
#include "Support/ThreadPriority.hpp"
#include "Support/UUID.hpp"
#include "Support/WorkerTurn.hpp"

namespace ostrakit {

using velmora::support::AsyncStream;
using velmora::support::Date;
using velmora::support::runWorkerTurn;
using velmora::support::StreamBuffering;

namespace {

const velmora::support::Logger& logger() {
    static const velmora::support::Logger log(Ostrakit::subsystem(), "monitoring");
    return log;
}

std::string currentErrorText() {
    return velmora::shared::displayMessage(std::current_exception());
}

// The rule that names what the deep checks cover, found among the evaluator's rules.
std::vector<std::string> verificationTargetsOf(const RiskEvaluator& evaluator, const Snapshot& snapshot) {
    for (const auto& rule : evaluator.rules) {
        if (const auto* signatureRule = dynamic_cast<const InvalidSignatureRule*>(rule.get())) {
            return signatureRule->verificationTargets(snapshot);
        }
    }
    return {};
}

}  // namespace

MonitoringEngine::MonitoringEngine(ScanCoordinator coordinator, std::shared_ptr<SnapshotStore> store,
                                   std::shared_ptr<ChangeNotifier> notifier, std::shared_ptr<ScanTriggering> triggers,
                                   RiskEvaluator evaluator, std::shared_ptr<DeepSignatureVerifying> deepVerifier,
                                   Now now, HomeDirectory homeDirectory)
    : coordinator_(std::move(coordinator)),
      store_(std::move(store)),
      notifier_(std::move(notifier)),
      triggers_(std::move(triggers)),
      evaluator_(std::move(evaluator)),
      deepVerifier_(std::move(deepVerifier)),
      now_(std::move(now)),
      homeDirectory_(std::move(homeDirectory)) {}

MonitoringEngine::~MonitoringEngine() {
    stop();
}

void MonitoringEngine::start() {
    std::promise<void> promise;
    std::shared_future<void> startup;
    bool runsStartup = false;
    {
        std::lock_guard lock(mutex_);
        switch (lifecycle_) {
            case Lifecycle::idle:
                lifecycle_ = Lifecycle::starting;
                startup_ = promise.get_future().share();
                runsStartup = true;
                break;
            case Lifecycle::starting:
                startup = startup_;
                break;
            case Lifecycle::running:
                return;
            case Lifecycle::stopped:
                logger().notice("start() nach stop() ist wirkungslos: Die Engine läuft nur einmal.");
                return;
        }
    }
    if (runsStartup) {
        // The first caller waits for the start-up anyway, so it runs it; others wait for it.
        try {
            runStartup();
        } catch (...) {
            logger().error("Start der Überwachung fehlgeschlagen: {}", currentErrorText());
        }
        promise.set_value();
    } else if (startup.valid()) {
        startup.wait();
    }
}

void MonitoringEngine::runStartup() {
    loadStoredSnapshot();
    {
        std::lock_guard lock(mutex_);
        if (lifecycle_ != Lifecycle::starting) {
            return;
        }
        broadcastLocked();
    }
    AsyncStream<ScanReason> reasons = triggers_->reasons();
    std::jthread loop([this, reasons = std::move(reasons)](std::stop_token stop) mutable {
        run(std::move(reasons), std::move(stop));
    });
    std::unique_lock lock(mutex_);
    if (lifecycle_ != Lifecycle::starting) {
        // stop() came in meanwhile: no loop is left running. Asked to stop and joined outside the lock,
        // since a scan needs the lock to end.
        lock.unlock();
        loop.request_stop();
        loop.join();
        return;
    }
    loop_ = std::move(loop);
    lifecycle_ = Lifecycle::running;
}

void MonitoringEngine::stop() {
    Lifecycle previous;
    std::shared_future<void> startup;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(lifecycle_, Lifecycle::stopped);
        if (verification_) {
            verification_->request_stop();
            verification_.reset();
        }
        if (previous == Lifecycle::stopped) {
            return;
        }
        startup = startup_;
    }
    if (previous == Lifecycle::starting && startup.valid()) {
        startup.wait();
    }
    std::jthread loop;
    {
        std::lock_guard lock(mutex_);
        loop = std::move(loop_);
    }
    if (loop.joinable()) {
        loop.request_stop();
        loop.join();
    }
    notifier_->flushNow().wait();
    subscribers_.finish();
}

void MonitoringEngine::scanNow() {
    triggers_->requestScan();
}

void MonitoringEngine::markAllRead() {
    try {
        store_->markAllRead();
    } catch (...) {
        logger().error("Events nicht als gelesen markiert: {}", currentErrorText());
    }
    refreshHistory();
    std::lock_guard lock(mutex_);
    broadcastLocked();
}

StateBroadcaster<MonitoringState>::Stream MonitoringEngine::states() {
    std::lock_guard lock(mutex_);
    return subscribers_.subscribe(state_);
}

MonitoringState MonitoringEngine::currentState() const {
    std::lock_guard lock(mutex_);
    return state_;
}

MonitoringEngine::Lifecycle MonitoringEngine::lifecycle() const {
    std::lock_guard lock(mutex_);
    return lifecycle_;
}

void MonitoringEngine::run(AsyncStream<ScanReason> reasons, std::stop_token stop) {
    // Scans run in the background of whatever the user does, the app's own window included: a scan
    // fills every core with its threads and tools, and everything it starts inherits this priority, so
    // the window's next turn does not wait behind it. On an idle machine the scan is no slower.
    velmora::support::runAtBackgroundPriority();
    // Holds one reason: what arrives during a scan replaces what waits, so a scan is followed by at
    // most one more, with the newest reason.
    auto [pending, sink] = AsyncStream<ScanReason>::make(StreamBuffering::newest);
    std::jthread forwarder([&reasons, sink = sink, stop] {
        // A stopped read ends the triggers' stream, which stops the triggers.
        runWorkerTurn(logger(), "Scan-Anlässe nicht weitergegeben", [&] {
            while (auto reason = reasons.next(stop)) {
                sink.yield(std::move(*reason));
            }
        });
        sink.finish();
    });
    while (const auto reason = pending.next(stop)) {
        if (stop.stop_requested()) {
            break;
        }
        // A scan that fails is one scan lost, not the monitoring: the next reason scans again.
        if (!runWorkerTurn(logger(), "Scan fehlgeschlagen", [&] { performScan(*reason, stop); })) {
            runWorkerTurn(logger(), "Scan fehlgeschlagen", [this] {
                std::lock_guard lock(mutex_);
                if (state_.isScanning) {
                    state_.isScanning = false;
                    broadcastLocked();
                }
            });
        }
        runWorkerTurn(logger(), "Scan-Ende nicht weitergegeben", [this] { triggers_->scanEnded(); });
    }
    forwarder.join();
}

void MonitoringEngine::performScan(const ScanReason& reason, std::stop_token stop) {
    // The home folder only shortens the log line: without it the scan runs all the same.
    std::string home;
    if (homeDirectory_) {
        runWorkerTurn(logger(), "Benutzerordner nicht ermittelt", [&] { home = homeDirectory_(); });
    }
    logger().notice("Scan: {}", reason.description(home));
    std::shared_ptr<const Snapshot> previous;
    {
        std::lock_guard lock(mutex_);
        state_.isScanning = true;
        broadcastLocked();
        previous = state_.snapshot;
    }
    std::shared_ptr<const Snapshot> snapshot;
    try {
        snapshot = std::make_shared<const Snapshot>(coordinator_.collect(previous.get(), stop));
    } catch (const velmora::support::CancellationError&) {
        std::lock_guard lock(mutex_);
        state_.isScanning = false;
        broadcastLocked();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        state_.snapshot = snapshot;
    }
    updateVerificationTargets(*snapshot);
    {
        std::lock_guard lock(mutex_);
        state_.findings = evaluator_.evaluate(*snapshot, signatureVerdicts_);
        state_.lastCheckedAt = snapshot->takenAt;
        // The rated result goes out before it is stored: writing the history takes a while on a large
        // Mac, and the screens need not wait for it. Still scanning: the scan ends once it is stored.
        broadcastLocked();
    }
    persist(*snapshot, previous.get());
    pruneIfNeeded();
    refreshHistory();
    std::lock_guard lock(mutex_);
    scheduleVerificationLocked();
    state_.isScanning = false;
    broadcastLocked();
}

void MonitoringEngine::updateVerificationTargets(const Snapshot& snapshot) {
    if (!deepVerifier_) {
        return;
    }
    const std::vector<std::string> targets = verificationTargetsOf(evaluator_, snapshot);
    // Without the remembered verdicts every target is checked anew.
    std::map<std::string, DeepSignatureVerdict> cached;
    runWorkerTurn(logger(), "Gespeicherte Signaturprüfungen nicht gelesen",
                  [&] { cached = deepVerifier_->cachedVerdicts(targets); });
    // All at once, so nothing sees a half-built queue.
    std::lock_guard lock(mutex_);
    verificationTargets_ = std::set<std::string>(targets.begin(), targets.end());
    pendingVerifications_.clear();
    for (const auto& target : targets) {
        if (!cached.contains(target)) {
            pendingVerifications_.push_back(target);
        }
    }
    signatureVerdicts_ = std::move(cached);
}

void MonitoringEngine::scheduleVerificationLocked() {
    if (!deepVerifier_ || verification_ || pendingVerifications_.empty() || lifecycle_ == Lifecycle::stopped) {
        return;
    }
    std::stop_source task;
    verification_ = task;
    verificationQueue_.post([this, token = task.get_token()] {
        // Hashing whole bundles right after a scan would otherwise compete with showing its result.
        velmora::support::runAtBackgroundPriority();
        if (!runWorkerTurn(logger(), "Signaturprüfung fehlgeschlagen", [&] { runVerification(token); })) {
            // Ended early: the next scan schedules the checks anew.
            std::lock_guard lock(mutex_);
            if (verification_ && verification_->get_token() == token) {
                verification_.reset();
            }
        }
    });
}

void MonitoringEngine::runVerification(std::stop_token stop) {
    // Only the task that is still the current one clears the handle.
    const auto finish = [this, &stop] {
        if (verification_ && verification_->get_token() == stop) {
            verification_.reset();
        }
    };
    for (;;) {
        std::string path;
        {
            std::lock_guard lock(mutex_);
            if (stop.stop_requested() || pendingVerifications_.empty()) {
                finish();
                return;
            }
            path = std::move(pendingVerifications_.front());
            pendingVerifications_.pop_front();
        }
        // One check that fails leaves the path without a verdict and the others to be checked.
        std::optional<DeepSignatureVerdict> verdict;
        runWorkerTurn(logger(), "Signaturprüfung fehlgeschlagen", [&] { verdict = deepVerifier_->verify(path); });
        std::lock_guard lock(mutex_);
        if (stop.stop_requested()) {
            finish();
            return;
        }
        if (verdict) {
            runWorkerTurn(logger(), "Signaturprüfung nicht ausgewertet", [&] { recordVerdictLocked(*verdict, path); });
        }
    }
}

void MonitoringEngine::recordVerdictLocked(const DeepSignatureVerdict& verdict, const std::string& path) {
    if (!verificationTargets_.contains(path) || !state_.snapshot) {
        return;
    }
    const auto replaced = signatureVerdicts_.find(path);
    const bool replacesAFinding =
        replaced != signatureVerdicts_.end() && evaluator_.canFindFrom(replaced->second);
    signatureVerdicts_.insert_or_assign(path, verdict);
    if (!replacesAFinding && !evaluator_.canFindFrom(verdict)) {
        // Most verdicts find a valid signature, and neither that nor what it replaces can change what the
        // rules find: rating the whole snapshot again, with its path tests, would cost a scan's rating each.
        return;
    }
    std::vector<RiskFinding> findings = evaluator_.evaluate(*state_.snapshot, signatureVerdicts_);
    if (findings == state_.findings) {
        return;
    }
    state_.findings = std::move(findings);
    broadcastLocked();
}

void MonitoringEngine::persist(const Snapshot& snapshot, const Snapshot* previous) {
    if (previous != nullptr && previous->hasSameContent(snapshot)) {
        try {
            store_->markChecked(snapshot.takenAt);
        } catch (...) {
            logger().error("Prüfzeitpunkt nicht gespeichert: {}", currentErrorText());
        }
        return;
    }
    const std::vector<ChangeEvent> events = differ_.diff(previous, snapshot);
    std::vector<HistoryEvent> stored;
    try {
        stored = store_->save(snapshot, events);
    } catch (...) {
        logger().error("Snapshot nicht gespeichert: {}", currentErrorText());
        // The user hears of the changes all the same.
        stored.clear();
        stored.reserve(events.size());
        for (const auto& event : events) {
            stored.push_back(HistoryEvent{velmora::support::UUID::random(), event, false});
        }
    }
    std::vector<HistoryEvent> notable;
    for (auto& event : stored) {
        if (notificationPolicy_.shouldNotify(event.event)) {
            notable.push_back(std::move(event));
        }
    }
    if (!notable.empty()) {
        notifier_->enqueue(std::move(notable)).wait();
    }
}

void MonitoringEngine::pruneIfNeeded() {
    const Date t = now_();
    {
        std::lock_guard lock(mutex_);
        if (lastPrunedAt_ && t.secondsSinceReferenceDate - lastPrunedAt_->secondsSinceReferenceDate < pruneInterval) {
            return;
        }
        // Before the deletion: a failed one is not retried until the next day.
        lastPrunedAt_ = t;
    }
    try {
        store_->deleteEvents(Date{t.secondsSinceReferenceDate - historyRetention});
    } catch (...) {
        logger().error("Verlauf nicht bereinigt: {}", currentErrorText());
    }
}

void MonitoringEngine::loadStoredSnapshot() {
    std::optional<Snapshot> stored;
    try {
        stored = store_->latestSnapshot();
    } catch (...) {
        logger().error("Gespeicherter Snapshot nicht geladen: {}", currentErrorText());
        refreshHistory();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        state_.snapshot = stored ? std::make_shared<const Snapshot>(std::move(*stored)) : nullptr;
        state_.findings =
            state_.snapshot ? evaluator_.evaluate(*state_.snapshot, signatureVerdicts_) : std::vector<RiskFinding>{};
    }
    try {
        const auto checkedAt = store_->lastCheckedAt();
        std::lock_guard lock(mutex_);
        state_.lastCheckedAt = checkedAt;
    } catch (...) {
        logger().error("Gespeicherter Snapshot nicht geladen: {}", currentErrorText());
    }
    refreshHistory();
}

void MonitoringEngine::refreshHistory() {
    std::vector<HistoryEvent> recent;
    try {
        recent = store_->events(recentEventLimit);
    } catch (...) {
        logger().error("Verlauf nicht geladen: {}", currentErrorText());
        return;
    }
    {
        std::lock_guard lock(mutex_);
        state_.recentEvents = std::move(recent);
    }
    try {
        const std::int64_t unread = store_->unreadCount();
        std::lock_guard lock(mutex_);
        state_.unreadCount = unread;
    } catch (...) {
        logger().error("Verlauf nicht geladen: {}", currentErrorText());
    }
}

void MonitoringEngine::broadcastLocked() {
    subscribers_.send(state_);
}

}  // namespace ostrakit
