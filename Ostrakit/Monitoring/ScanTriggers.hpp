#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Ostrakit/Monitoring/FileSystemWatching.hpp"
#include "Ostrakit/Monitoring/ScanTriggering.hpp"
#include "Support/ContinuousClock.hpp"

namespace ostrakit {

// Decides when the engine scans: at the start of monitoring, after changes in the watched places (a
// burst yields one reason `debounce` after its last change, at most `maxDelay` after its first, with the
// first change's path), `interval` after the last reason of any kind, and on request.
//
// State lives under one mutex. The three timers (debounce, maximum delay, interval) are deadlines on the
// clock that one thread of the triggers sleeps towards, the earliest first; it wakes only when a
// deadline comes or a timer changes, so idle monitoring costs one wake-up per interval. A timer that
// is due fires before any later request or change is handled, so what a caller sees after the clock
// has moved does not depend on that thread's timing. Another thread starts the watcher, outside the
// mutex (starting to watch a large Mac takes a while, and requests and changes must not wait for it),
// then reads its stream. The application folders (`shallowPaths`) are watched apart, by a third
// thread, from the end of the first scan on: on a large Mac they hold thousands of folders, and
// starting to watch them beside the launch scan slowed it by a tenth. No change to them is lost
// meanwhile where the watcher takes its starting point from what that scan read and reads again what
// the scan read before the watch ran (FSEventsWatcher given the inventory's reads, as the application
// builds it). What the watcher or the clock throws on these threads is logged: the timer thread tries
// again a second later, a watcher that cannot start leaves the interval and the requests.
//
// Serves one consumer in its lifetime: the first reasons() starts everything (the launch reason is
// its first element); later calls get a stream that has ended. When the consumer leaves its stream,
// timers and watching stop for good. Create with std::make_shared: the stream's end reaches the
// triggers through a weak reference.
class ScanTriggers final : public ScanTriggering, public std::enable_shared_from_this<ScanTriggers> {
  public:
    static constexpr std::chrono::seconds standardDebounce{2};
    static constexpr std::chrono::seconds standardMaxDelay{10};
    static constexpr std::chrono::seconds standardInterval{900};

    ScanTriggers(std::shared_ptr<FileSystemWatching> watcher, std::vector<std::string> paths,
                 std::vector<std::string> files, std::vector<std::string> shallowPaths,
                 std::chrono::nanoseconds debounce, std::chrono::nanoseconds maxDelay,
                 std::chrono::nanoseconds interval, std::shared_ptr<const velmora::support::ContinuousClock> clock);
    ~ScanTriggers() override;
    ScanTriggers(const ScanTriggers&) = delete;
    ScanTriggers& operator=(const ScanTriggers&) = delete;

    velmora::support::AsyncStream<ScanReason> reasons() override;
    void requestScan() override;
    void scanEnded() override;

    // Detaches the consumer and ends timers and watching; reasons are dropped from then on.
    void stop();

    // What is pending, after the timers that are due have fired.
    struct Schedule {
        std::optional<std::string> burstOrigin;
        std::optional<velmora::support::ContinuousInstant> debounceDue;
        std::optional<velmora::support::ContinuousInstant> maxDelayDue;
        std::optional<velmora::support::ContinuousInstant> intervalDue;
        // Changes the watcher has reported so far.
        std::uint64_t changesSeen = 0;

        friend bool operator==(const Schedule&, const Schedule&) = default;
    };
    Schedule schedule();

  private:
    struct Timer {
        velmora::support::ContinuousInstant deadline;
        ScanReason reason;
        std::uint64_t order = 0;
    };

    // All below with mutex_ held.
    void fileChangedLocked(const std::string& path);
    void fireLocked(const ScanReason& reason);
    void cancelBurstLocked();
    Timer timerLocked(velmora::support::ContinuousInstant deadline, ScanReason reason);
    void fireDueTimersLocked();
    std::optional<velmora::support::ContinuousInstant> earliestDeadlineLocked() const;

    void runTimers(std::stop_token stop);
    // Watches the places, or with `applicationFolders` the application folders once the first scan
    // has ended, and takes in what changes.
    void runWatch(std::stop_token stop, bool applicationFolders);

    const std::shared_ptr<FileSystemWatching> watcher_;
    const std::vector<std::string> paths_;
    const std::vector<std::string> files_;
    const std::vector<std::string> shallowPaths_;
    const std::chrono::nanoseconds debounce_;
    const std::chrono::nanoseconds maxDelay_;
    const std::chrono::nanoseconds interval_;
    const std::shared_ptr<const velmora::support::ContinuousClock> clock_;

    mutable std::mutex mutex_;
    std::condition_variable_any timersChanged_;
    bool timersDirty_ = false;
    std::optional<velmora::support::AsyncStream<ScanReason>::Continuation> continuation_;
    bool hasConsumer_ = false;
    std::optional<Timer> debounceTimer_;
    std::optional<Timer> maxDelayTimer_;
    std::optional<Timer> intervalTimer_;
    std::optional<std::string> burstOrigin_;
    std::uint64_t nextTimerOrder_ = 0;
    std::uint64_t changesSeen_ = 0;
    bool scanEnded_ = false;
    std::condition_variable_any scansChanged_;

    // Last: stopped and joined before the state they use goes.
    std::jthread watchThread_;
    std::jthread folderWatchThread_;
    std::jthread timerThread_;
};

}  // namespace ostrakit
