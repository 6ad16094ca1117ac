#include "Ostrakit/HelperClient/HelperActivityLock.hpp"

#include <vector>

namespace ostrakit {

// Records which activity holds the lock, notifies the registered observers on each change, and
// decides from the holder and the helper's state whether maintenance may proceed.
void HelperActivityLock::setCurrent(std::optional<Activity> activity) {
    // An equal write returns here, so observers hear only real changes.
    if (current_ == activity) {
        return;
    }
    current_ = activity;
    // A copy: an observer may add or remove observers while it is told.
    std::vector<Observer> toNotify;
    for (const auto& [token, observer] : observers_) {
        toNotify.push_back(observer);
    }
    for (const auto& observer : toNotify) {
        observer();
    }
}

bool HelperActivityLock::tryAcquire(Activity activity) {
    // Any holder refuses, including the same activity asking again.
    if (current_) {
        return false;
    }
    setCurrent(activity);
    return true;
}

void HelperActivityLock::release(Activity activity) {
    if (current_ == activity) {
        setCurrent(std::nullopt);
    }
}

HelperActivityLock::MaintenanceAccess HelperActivityLock::maintenanceAccess(
    const std::optional<HelperState>& helperState) const {
    if (!current_) {
        return MaintenanceAccess::free;
    }
    // Maintenance already holding the lock blocks a second maintenance.
    if (*current_ == Activity::helperMaintenance) {
        return MaintenanceAccess::blocked;
    }
    // With no known helper state, a running action blocks maintenance.
    if (helperState && std::holds_alternative<HelperState::Unreachable>(helperState->value)) {
        return MaintenanceAccess::afterAbandoningAction;
    }
    return MaintenanceAccess::blocked;
}

HelperActivityLock::ObserverToken HelperActivityLock::observe(Observer observer) {
    // Tokens start at 1 and only grow, so a removed token is never handed out again.
    const ObserverToken token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void HelperActivityLock::removeObserver(ObserverToken token) {
    observers_.erase(token);
}

}  // namespace ostrakit
