#include "Ostrakit/Monitoring/ScanTriggers.hpp"

#include <utility>

#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Support/DeadlineWait.hpp"
#include "Support/Log.hpp"
#include "Support/ThreadPriority.hpp"
#include "Support/WorkerTurn.hpp"

namespace ostrakit {

using velmora::support::AsyncStream;
using velmora::support::ContinuousInstant;
using velmora::support::runWorkerTurn;
using velmora::support::StreamBuffering;

namespace {

const velmora::support::Logger& logger() {
    static const velmora::support::Logger log(Ostrakit::subsystem(), "monitoring");
    return log;
}

// How long the timer thread waits after a failed turn before it looks at the timers again: long
// enough not to spin on a failure that lasts, short enough that no interval is missed for long.
constexpr std::chrono::seconds retryAfterFailure{1};

}  // namespace

ScanTriggers::ScanTriggers(std::shared_ptr<FileSystemWatching> watcher, std::vector<std::string> paths,
                           std::vector<std::string> files, std::vector<std::string> shallowPaths,
                           std::chrono::nanoseconds debounce, std::chrono::nanoseconds maxDelay,
                           std::chrono::nanoseconds interval,
                           std::shared_ptr<const velmora::support::ContinuousClock> clock)
    : watcher_(std::move(watcher)),
      paths_(std::move(paths)),
      files_(std::move(files)),
      shallowPaths_(std::move(shallowPaths)),
      debounce_(debounce),
      maxDelay_(maxDelay),
      interval_(interval),
      clock_(std::move(clock)) {}

ScanTriggers::~ScanTriggers() {
    stop();
    // The threads use the members; they end before any of them goes.
    if (timerThread_.joinable()) {
        timerThread_.join();
    }
    if (watchThread_.joinable()) {
        watchThread_.join();
    }
    if (folderWatchThread_.joinable()) {
        folderWatchThread_.join();
    }
}

AsyncStream<ScanReason> ScanTriggers::reasons() {
    auto [stream, continuation] = AsyncStream<ScanReason>::make(StreamBuffering::unbounded);
    std::lock_guard lock(mutex_);
    if (hasConsumer_) {
        continuation.finish();
        return std::move(stream);
    }
    hasConsumer_ = true;
    continuation_ = continuation;
    // The consumer's leaving reaches us weakly: the stream must not keep the triggers alive.
    continuation.onTermination([weak = weak_from_this()] {
        if (const auto triggers = weak.lock()) {
            triggers->stop();
        }
    });
    fireLocked(ScanReason::launch());
    timerThread_ = std::jthread([this](std::stop_token stop) { runTimers(std::move(stop)); });
    if (!paths_.empty() || !files_.empty()) {
        watchThread_ = std::jthread([this](std::stop_token stop) { runWatch(std::move(stop), false); });
    }
    if (!shallowPaths_.empty()) {
        folderWatchThread_ = std::jthread([this](std::stop_token stop) { runWatch(std::move(stop), true); });
    }
    return std::move(stream);
}

void ScanTriggers::requestScan() {
    std::lock_guard lock(mutex_);
    fireDueTimersLocked();
    fireLocked(ScanReason::manual());
}

ScanTriggers::Schedule ScanTriggers::schedule() {
    std::lock_guard lock(mutex_);
    fireDueTimersLocked();
    const auto due = [](const std::optional<Timer>& timer) {
        return timer ? std::optional(timer->deadline) : std::nullopt;
    };
    return Schedule{burstOrigin_, due(debounceTimer_), due(maxDelayTimer_), due(intervalTimer_), changesSeen_};
}

void ScanTriggers::scanEnded() {
    std::lock_guard lock(mutex_);
    scanEnded_ = true;
    scansChanged_.notify_all();
}

void ScanTriggers::stop() {
    std::optional<AsyncStream<ScanReason>::Continuation> detached;
    {
        std::lock_guard lock(mutex_);
        detached = std::exchange(continuation_, std::nullopt);
        cancelBurstLocked();
        intervalTimer_.reset();
        timersDirty_ = true;
        timersChanged_.notify_all();
    }
    // Joined by the destructor: stop() may run on any thread, the consumer's included.
    watchThread_.request_stop();
    folderWatchThread_.request_stop();
    timerThread_.request_stop();
    // Released outside the lock: the last continuation ends the stream, which may call back into us.
    detached.reset();
}

void ScanTriggers::fileChangedLocked(const std::string& path) {
    ++changesSeen_;
    if (!burstOrigin_) {
        burstOrigin_ = path;
    }
    const ContinuousInstant now = clock_->now();
    debounceTimer_ = timerLocked(now + debounce_, ScanReason::fileChange(*burstOrigin_));
    if (!maxDelayTimer_) {
        maxDelayTimer_ = timerLocked(now + maxDelay_, ScanReason::fileChange(*burstOrigin_));
    }
}

void ScanTriggers::fireLocked(const ScanReason& reason) {
    if (!continuation_) {
        return;
    }
    // The interval counts from the moment of firing, read before the consumer has the reason: once it
    // has, it may act at once (move a manual clock, or take long on a busy system), and a clock read
    // afterwards would push the next interval back by however long that took.
    const ContinuousInstant firedAt = clock_->now();
    continuation_->yield(reason);
    if (reason.is<ScanReason::FileChange>()) {
        cancelBurstLocked();
    }
    intervalTimer_ = timerLocked(firedAt + interval_, ScanReason::interval());
}

void ScanTriggers::cancelBurstLocked() {
    debounceTimer_.reset();
    maxDelayTimer_.reset();
    burstOrigin_.reset();
    timersDirty_ = true;
    timersChanged_.notify_all();
}

ScanTriggers::Timer ScanTriggers::timerLocked(ContinuousInstant deadline, ScanReason reason) {
    timersDirty_ = true;
    timersChanged_.notify_all();
    return Timer{deadline, std::move(reason), nextTimerOrder_++};
}

std::optional<ContinuousInstant> ScanTriggers::earliestDeadlineLocked() const {
    std::optional<ContinuousInstant> earliest;
    for (const auto* timer : {&debounceTimer_, &maxDelayTimer_, &intervalTimer_}) {
        if (*timer && (!earliest || (*timer)->deadline < *earliest)) {
            earliest = (*timer)->deadline;
        }
    }
    return earliest;
}

void ScanTriggers::fireDueTimersLocked() {
    for (;;) {
        const ContinuousInstant now = clock_->now();
        std::optional<Timer>* due = nullptr;
        for (auto* timer : {&debounceTimer_, &maxDelayTimer_, &intervalTimer_}) {
            if (*timer && (*timer)->deadline <= now &&
                (due == nullptr || std::pair((*timer)->deadline, (*timer)->order) <
                                       std::pair((*due)->deadline, (*due)->order))) {
                due = timer;
            }
        }
        if (due == nullptr) {
            return;
        }
        const ScanReason reason = std::move((*due)->reason);
        due->reset();
        fireLocked(reason);
    }
}

void ScanTriggers::runTimers(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        const bool turned = runWorkerTurn(logger(), "Zeitgeber der Scan-Auslöser fehlgeschlagen", [&] {
            fireDueTimersLocked();
            timersDirty_ = false;
            const auto deadline = earliestDeadlineLocked();
            if (!deadline) {
                timersChanged_.wait(lock, stop, [&] { return timersDirty_; });
                return;
            }
            velmora::support::waitUntil(timersChanged_, lock, *deadline, *clock_, stop,
                                        [&] { return timersDirty_; });
        });
        if (!turned) {
            // The lock is held again here: the condition variable takes it back before anything leaves it.
            timersChanged_.wait_for(lock, stop, retryAfterFailure, [] { return false; });
        }
    }
}

void ScanTriggers::runWatch(std::stop_token stop, bool applicationFolders) {
    {
        std::unique_lock lock(mutex_);
        if (applicationFolders) {
            scansChanged_.wait(lock, stop, [&] { return scanEnded_ || !continuation_; });
        }
        if (stop.stop_requested() || !continuation_) {
            return;
        }
    }
    // Outside the lock: starting to watch a large Mac takes a while, and a request from the user's
    // thread must not wait for it. Without watching, the interval and the requests still bring scans.
    // The places are watched from the start on, beside the launch scan, so their start gives way to
    // it, as does the application folders' start to whatever scan follows. A change to a place meanwhile
    // is not lost: it is in what the scan reads, or comes once the folder is watched. These threads and
    // the event streams' threads started from them do nothing but watching from then on.
    velmora::support::runAtIdlePriority();
    AsyncStream<std::string> changes;
    if (!runWorkerTurn(logger(), "Überwachung der Ordner nicht gestartet", [&] {
            changes =
                applicationFolders ? watcher_->watch({}, {}, shallowPaths_) : watcher_->watch(paths_, files_);
        })) {
        return;
    }
    for (;;) {
        std::optional<std::string> path;
        if (!runWorkerTurn(logger(), "Ordneränderung nicht gelesen", [&] { path = changes.next(stop); })) {
            break;
        }
        if (!path) {
            break;
        }
        std::lock_guard lock(mutex_);
        if (!continuation_) {
            break;
        }
        runWorkerTurn(logger(), "Ordneränderung nicht verarbeitet", [&] {
            fireDueTimersLocked();
            fileChangedLocked(*path);
        });
    }
    // Leaving the stream here ends the watching.
}

}  // namespace ostrakit
