#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "Support/ContinuousClock.hpp"

namespace velmora::shared {

// Calls an idle action once nothing has been going on for a fixed time: the helper ends itself with it,
// the app's helper client closes its connection with it.
//
// The pending timer lives on one worker thread of the monitor; a timer acts only if no activity began
// and no newer timer was scheduled since it was armed (the generation count says so).
// The idle action runs on that worker while the monitor's lock is held: it must not call back into the
// same monitor (begin or end an activity, start, read the count), which would wait on that lock.
class IdleMonitor {
  public:
    static constexpr std::chrono::seconds defaultTimeout{300};

    class Activity;

    // Nothing is scheduled until start() is called or an activity ends.
    IdleMonitor(std::chrono::nanoseconds timeout, std::shared_ptr<const support::ContinuousClock> clock,
                std::function<void()> onIdle);
    // A pending timer is cancelled: a monitor that goes away never calls its idle action afterwards.
    ~IdleMonitor();
    IdleMonitor(const IdleMonitor&) = delete;
    IdleMonitor& operator=(const IdleMonitor&) = delete;

    // Arms the timer if no activity runs and none is pending.
    void start();
    // Keeps the monitor from going idle until the activity ends. Releasing an activity without end()
    // does not end it.
    std::shared_ptr<Activity> beginActivity();
    std::int64_t activeCount() const;

    struct Core;

  private:
    std::shared_ptr<Core> core_;
    std::thread timerThread_;
};

class IdleMonitor::Activity {
  public:
    explicit Activity(std::weak_ptr<Core> monitor) : monitor_(std::move(monitor)) {}
    Activity(const Activity&) = delete;
    Activity& operator=(const Activity&) = delete;

    // Only the first call has an effect; after the monitor is gone it has none.
    void end();

  private:
    std::mutex mutex_;
    bool ended_ = false;
    // Weak: an activity does not keep its monitor alive.
    std::weak_ptr<Core> monitor_;
};

}  // namespace velmora::shared
