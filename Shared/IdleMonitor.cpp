/*
 * Runs an action once the number of open activities has stayed at zero for a timeout, on a worker
 * thread of its own. Core holds the shared state under one mutex: start() and the end of the last
 * Activity schedule a timer, beginActivity() cancels it, and runTimers() waits out each deadline
 * and fires only if nothing began meanwhile. Every begin and every schedule bumps a generation
 * number, which lets the worker tell a stale deadline from the current one. Activities reach the
 * core through monitor_.lock(), and once the monitor is gone, ending one changes nothing.
 */
#include "Shared/IdleMonitor.hpp"

#include <condition_variable>
#include <string>

#include "Shared/VelmoraIdentity.hpp"
#include "Support/DeadlineWait.hpp"
#include "Support/Log.hpp"
#include "Support/WorkerTurn.hpp"

namespace velmora::shared {

namespace {

const support::Logger& idleLog() {
    static const support::Logger logger(std::string(VelmoraIdentity::subsystem), "idle");
    return logger;
}

}  // namespace

struct IdleMonitor::Core {
    Core(std::chrono::nanoseconds timeout, std::shared_ptr<const support::ContinuousClock> clock,
         std::function<void()> onIdle)
        : timeout(timeout), clock(std::move(clock)), onIdle(std::move(onIdle)) {}

    const std::chrono::nanoseconds timeout;
    const std::shared_ptr<const support::ContinuousClock> clock;
    const std::function<void()> onIdle;

    std::mutex mutex;
    std::condition_variable_any changed;
    // Activities begun and not yet ended; the timer is scheduled only when this drops to zero.
    std::int64_t active = 0;
    // Bumped by every begin and every schedule; a timer fires only while this still equals the
    // generation it was scheduled with.
    std::int64_t generation = 0;
    // The pending timer: its deadline and the generation it was scheduled with.
    bool timerPending = false;
    std::int64_t timerGeneration = 0;
    support::ContinuousInstant timerDeadline;
    bool gone = false;

    // With the lock held. The deadline is fixed now, not when the worker gets round to it.
    void scheduleTimer() {
        ++generation;
        timerGeneration = generation;
        timerDeadline = clock->now() + timeout;
        timerPending = true;
        changed.notify_all();
    }

    void endActivity() {
        std::lock_guard lock(mutex);
        if (gone) {
            return;
        }
        --active;
        // With a 30 s timeout: start at t=0 sets deadline 30; an activity from t=10 to t=20
        // cancels it, and its end here reschedules for t=50.
        if (active == 0) {
            scheduleTimer();
        }
    }

    void runTimers() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return timerPending || gone; });
            if (gone) {
                return;
            }
            // Copied before waiting, because the wait releases the lock and these fields may be
            // rewritten meanwhile.
            const std::int64_t scheduled = timerGeneration;
            const support::ContinuousInstant deadline = timerDeadline;
            // Ends early when the monitor goes or the timer is cancelled or rescheduled; only a
            // real time-out can lead to the action.
            const auto outcome = support::waitUntil(changed, lock, deadline, *clock, {}, [&] {
                return gone || !timerPending || timerGeneration != scheduled;
            });
            // Checked again under the lock, since a begin just before the time-out raised
            // generation or active.
            if (outcome == support::WaitOutcome::timedOut && generation == scheduled && active == 0) {
                timerPending = false;
                // The monitor keeps counting: the next idle time calls the action again.
                support::runWorkerTurn(idleLog(), "Leerlauf-Aktion fehlgeschlagen", onIdle);
            }
        }
    }
};

IdleMonitor::IdleMonitor(std::chrono::nanoseconds timeout,
                         std::shared_ptr<const support::ContinuousClock> clock, std::function<void()> onIdle)
    : core_(std::make_shared<Core>(timeout, std::move(clock), std::move(onIdle))) {
    // The thread holds its own reference to the core, so the core lives on until the worker has
    // finished.
    timerThread_ = std::thread([core = core_] { core->runTimers(); });
}

IdleMonitor::~IdleMonitor() {
    {
        std::lock_guard lock(core_->mutex);
        // Setting gone turns later ends of activities into no-ops and lets the worker return when
        // woken.
        core_->gone = true;
        core_->timerPending = false;
        core_->changed.notify_all();
    }
    // The idle action may drop the last owner of its monitor; the worker cannot join itself and
    // finishes on its own, holding the core.
    if (timerThread_.get_id() == std::this_thread::get_id()) {
        timerThread_.detach();
    } else {
        timerThread_.join();
    }
}

void IdleMonitor::start() {
    std::lock_guard lock(core_->mutex);
    // No reschedule while a timer is pending, so a second start() does not push the deadline back.
    if (core_->active == 0 && !core_->timerPending) {
        core_->scheduleTimer();
    }
}

std::shared_ptr<IdleMonitor::Activity> IdleMonitor::beginActivity() {
    {
        std::lock_guard lock(core_->mutex);
        ++core_->active;
        ++core_->generation;
        // Wakes the worker so it drops the deadline it is waiting for.
        if (core_->timerPending) {
            core_->timerPending = false;
            core_->changed.notify_all();
        }
    }
    return std::make_shared<Activity>(core_);
}

std::int64_t IdleMonitor::activeCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->active;
}

void IdleMonitor::Activity::end() {
    bool endedBefore;
    {
        std::lock_guard lock(mutex_);
        // Only the first end() counts; a repeated call returns below without decrementing again.
        endedBefore = ended_;
        ended_ = true;
    }
    if (endedBefore) {
        return;
    }
    if (auto monitor = monitor_.lock()) {
        monitor->endActivity();
    }
}

}  // namespace velmora::shared
