#include "Ostrakit/Actions/OneShotSignal.hpp"

namespace ostrakit {

void OneShotSignal::fire() {
    {
        std::lock_guard lock(mutex_);
        isFired_ = true;
    }
    fired_.notify_all();
}

void OneShotSignal::wait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // The stop-aware wait registers its callback before it checks, so a stop in between is not lost.
    fired_.wait(lock, stop, [this] { return isFired_; });
}

bool OneShotSignal::isFired() const {
    std::lock_guard lock(mutex_);
    return isFired_;
}

}  // namespace ostrakit
