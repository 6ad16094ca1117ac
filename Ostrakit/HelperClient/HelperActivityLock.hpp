#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "Ostrakit/HelperClient/HelperState.hpp"
#include "Support/RawValueEnum.hpp"

namespace ostrakit {

// Keeps a running user action and maintenance of the privileged helper apart: at most one of the two
// holds the lock, and maintenance can ask whether it may go ahead, must first abandon a running action,
// or must wait. No thread lock: the app uses it on its GUI thread only, and observers (the app's views
// and models) are told when it changes.
class HelperActivityLock {
  public:
    enum class Activity { action, helperMaintenance };
    enum class MaintenanceAccess { free, afterAbandoningAction, blocked };

    using Observer = std::function<void()>;
    using ObserverToken = std::uint64_t;

    HelperActivityLock() = default;
    HelperActivityLock(const HelperActivityLock&) = delete;
    HelperActivityLock& operator=(const HelperActivityLock&) = delete;

    // nullopt: free.
    std::optional<Activity> current() const { return current_; }
    // Writing the value already held notifies nobody; any other write notifies every observer.
    void setCurrent(std::optional<Activity> activity);
    bool isFree() const { return !current_.has_value(); }

    // Takes the lock when it is free.
    bool tryAcquire(Activity activity);
    // Frees the lock only when `activity` holds it, so one side cannot free the other's hold.
    void release(Activity activity);

    // free when nothing holds the lock; afterAbandoningAction while an action runs and the helper is
    // unreachable; blocked otherwise.
    MaintenanceAccess maintenanceAccess(const std::optional<HelperState>& helperState) const;

    // Runs an asynchronous operation under the lock, when it is free: `operation` gets a `finish`
    // callback to call once, on the GUI thread, with its value. `completion` receives that value, or
    // nullopt at once when the lock was busy and the operation was not started. At the end the lock is
    // freed only when the hold is still this one.
    template <class T>
    void run(Activity activity, std::function<void(std::function<void(T)> finish)> operation,
             std::function<void(std::optional<T>)> completion) {
        if (current_) {
            completion(std::nullopt);
            return;
        }
        setCurrent(activity);
        operation([this, activity, completion = std::move(completion)](T value) {
            if (current_ == activity) {
                setCurrent(std::nullopt);
            }
            completion(std::move(value));
        });
    }

    ObserverToken observe(Observer observer);
    void removeObserver(ObserverToken token);

  private:
    std::optional<Activity> current_;
    std::map<ObserverToken, Observer> observers_;
    ObserverToken nextToken_ = 1;
};

}  // namespace ostrakit

template <>
struct velmora::support::RawValueTraits<ostrakit::HelperActivityLock::Activity> {
    using A = ostrakit::HelperActivityLock::Activity;
    static constexpr std::string_view typeName = "HelperActivityLock.Activity";
    static constexpr std::array cases{
        std::pair{A::action, std::string_view{"action"}},
        std::pair{A::helperMaintenance, std::string_view{"helperMaintenance"}},
    };
};

template <>
struct velmora::support::RawValueTraits<ostrakit::HelperActivityLock::MaintenanceAccess> {
    using M = ostrakit::HelperActivityLock::MaintenanceAccess;
    static constexpr std::string_view typeName = "HelperActivityLock.MaintenanceAccess";
    static constexpr std::array cases{
        std::pair{M::free, std::string_view{"free"}},
        std::pair{M::afterAbandoningAction, std::string_view{"afterAbandoningAction"}},
        std::pair{M::blocked, std::string_view{"blocked"}},
    };
};
