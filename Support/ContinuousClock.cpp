#include "Support/ContinuousClock.hpp"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "Support/DeadlineWait.hpp"

namespace velmora::support {

SleeperLink& SleeperLink::operator=(SleeperLink&& other) noexcept {
    if (this != &other) {
        if (unlink_) {
            unlink_();
        }
        unlink_ = std::exchange(other.unlink_, nullptr);
    }
    return *this;
}

SleeperLink::~SleeperLink() {
    if (unlink_) {
        unlink_();
    }
}

bool ContinuousClock::sleepUntil(ContinuousInstant deadline, std::stop_token stop) const {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    return waitUntil(cv, lock, deadline, *this, std::move(stop), [] { return false; }) !=
           WaitOutcome::cancelled;
}

namespace {

ContinuousInstant bootTimeNow() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return ContinuousInstant{std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)};
}

// The deadlines of every waiter on the system clock, served by one timerfd on CLOCK_BOOTTIME that is
// armed for the earliest of them and one thread that reads it. The thread sleeps in read() while
// nothing is due, so an idle process makes no wake-up; the kernel timer keeps counting through a
// suspend and fires at once on resume when its deadline passed meanwhile.
//
// Without a timerfd (the descriptor limit reached), the thread falls back to waiting on steady time
// in slices of a second, re-reading CLOCK_BOOTTIME after each.
class BootTimeAlarms {
  public:
    // Never destroyed: waiters on other threads may still unlink while the process exits.
    static BootTimeAlarms& instance() {
        static BootTimeAlarms* alarms = new BootTimeAlarms();
        return *alarms;
    }

    SleeperLink add(std::stop_source wake, ContinuousInstant deadline) {
        std::unique_lock lock(mutex_);
        const Key key{deadline, nextId_++};
        const bool earliest = alarms_.empty() || key < alarms_.begin()->first;
        if (spareNodes_.empty()) {
            alarms_.emplace(key, std::move(wake));
        } else {
            auto node = std::move(spareNodes_.back());
            spareNodes_.pop_back();
            node.key() = key;
            node.mapped() = std::move(wake);
            alarms_.insert(std::move(node));
        }
        if (earliest) {
            armLocked();
        }
        // Two plain values, small enough for std::function to keep without allocating.
        return SleeperLink([at = key.first, id = key.second] { instance().remove(Key{at, id}); });
    }

  private:
    using Key = std::pair<ContinuousInstant, std::uint64_t>;
    using Alarms = std::map<Key, std::stop_source>;

    // Nodes of removed alarms kept for the next ones: a guarded call links and unlinks one waiter
    // per call, and the allocation would cost as much as the rest of the bookkeeping.
    static constexpr std::size_t maximumSpareNodes = 16;

    BootTimeAlarms() : timer_(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC)) {
        spareNodes_.reserve(maximumSpareNodes);
        std::thread([this] { run(); }).detach();
    }

    // With the lock held.
    void eraseLocked(Alarms::iterator found) {
        auto node = alarms_.extract(found);
        if (spareNodes_.size() < maximumSpareNodes) {
            node.mapped() = std::stop_source(std::nostopstate);
            spareNodes_.push_back(std::move(node));
        }
    }

    void remove(const Key& key) {
        std::lock_guard lock(mutex_);
        const auto found = alarms_.find(key);
        if (found == alarms_.end()) {
            return;  // fired already
        }
        const bool wasEarliest = found == alarms_.begin();
        eraseLocked(found);
        if (wasEarliest) {
            // Re-armed (or disarmed) at once, so a wait that ended early leaves no wake-up behind.
            armLocked();
        }
    }

    // With the lock held: the timer set for the earliest deadline, or disarmed when none is left.
    void armLocked() {
        if (timer_ < 0) {
            changed_.notify_all();
            return;
        }
        itimerspec spec{};
        if (!alarms_.empty()) {
            const auto since = alarms_.begin()->first.first.sinceOrigin;
            const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
            spec.it_value.tv_sec = static_cast<time_t>(seconds.count());
            spec.it_value.tv_nsec = static_cast<long>((since - seconds).count());
            if (spec.it_value.tv_sec <= 0 && spec.it_value.tv_nsec <= 0) {
                spec.it_value.tv_nsec = 1;  // zero would disarm; any past instant fires at once
            }
        }
        ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &spec, nullptr);
    }

    void run() {
        for (;;) {
            if (timer_ >= 0) {
                std::uint64_t expirations = 0;
                if (::read(timer_, &expirations, sizeof expirations) < 0 && errno != EINTR &&
                    errno != EAGAIN) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            } else {
                std::unique_lock lock(mutex_);
                if (alarms_.empty()) {
                    changed_.wait(lock);
                } else {
                    const auto left = alarms_.begin()->first.first - bootTimeNow();
                    changed_.wait_for(lock,
                                      std::min<std::chrono::nanoseconds>(left, std::chrono::seconds(1)));
                }
            }
            fireDue();
        }
    }

    void fireDue() {
        std::vector<std::stop_source> due;
        {
            std::lock_guard lock(mutex_);
            const ContinuousInstant now = bootTimeNow();
            while (!alarms_.empty() && alarms_.begin()->first.first <= now) {
                due.push_back(std::move(alarms_.begin()->second));
                eraseLocked(alarms_.begin());
            }
            armLocked();
        }
        // Outside our lock: the stop callbacks take the waiters' condition-variable locks, and a woken
        // waiter unlinks under ours.
        for (auto& wake : due) {
            wake.request_stop();
        }
    }

    const int timer_;
    std::mutex mutex_;
    std::condition_variable changed_;  // only without a timerfd
    Alarms alarms_;
    std::vector<Alarms::node_type> spareNodes_;
    std::uint64_t nextId_ = 0;
};

}  // namespace

ContinuousInstant SystemContinuousClock::now() const {
    return bootTimeNow();
}

SleeperLink SystemContinuousClock::sleeperLink(std::stop_source wake, ContinuousInstant deadline) const {
    return BootTimeAlarms::instance().add(std::move(wake), deadline);
}

ContinuousInstant ManualContinuousClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualContinuousClock::advance(std::chrono::nanoseconds by) {
    if (by < std::chrono::nanoseconds::zero()) {
        throw std::invalid_argument("Eine stetige Uhr kann nicht zurückgestellt werden.");
    }
    std::vector<std::stop_source> toWake;
    {
        std::lock_guard lock(mutex_);
        now_ += by;
        toWake.reserve(sleepers_.size());
        for (const auto& [id, wake] : sleepers_) {
            toWake.push_back(wake);
        }
    }
    // Outside our lock: the stop callbacks take the waiters' condition-variable locks.
    for (auto& wake : toWake) {
        wake.request_stop();
    }
}

std::size_t ManualContinuousClock::sleeperCount() const {
    std::lock_guard lock(mutex_);
    return sleepers_.size();
}

bool ManualContinuousClock::waitForSleepers(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return sleepersChanged_.wait_for(lock, limit, [&] { return sleepers_.size() >= count; });
}

SleeperLink ManualContinuousClock::sleeperLink(std::stop_source wake, ContinuousInstant) const {
    std::lock_guard lock(mutex_);
    const std::size_t id = nextSleeper_++;
    sleepers_.emplace(id, std::move(wake));
    sleepersChanged_.notify_all();
    return SleeperLink([this, id] {
        std::lock_guard unlinkLock(mutex_);
        sleepers_.erase(id);
        sleepersChanged_.notify_all();
    });
}

}  // namespace velmora::support
