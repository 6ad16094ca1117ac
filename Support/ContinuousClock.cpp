#include "Support/ContinuousClock.hpp"

#include <algorithm>
#include <ctime>
#include <stdexcept>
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

SleeperLink ContinuousClock::sleeperLink(std::stop_source) const {
    return SleeperLink{};
}

ContinuousInstant SystemContinuousClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return ContinuousInstant{std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)};
}

std::optional<std::chrono::nanoseconds> SystemContinuousClock::longestRealWait(
    std::chrono::nanoseconds remaining) const {
    return std::min(remaining, waitSlice);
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

std::optional<std::chrono::nanoseconds> ManualContinuousClock::longestRealWait(
    std::chrono::nanoseconds) const {
    return std::nullopt;
}

SleeperLink ManualContinuousClock::sleeperLink(std::stop_source wake) const {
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
