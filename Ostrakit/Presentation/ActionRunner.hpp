#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Ostrakit/Actions/ActionCoordinator.hpp"
#include "Ostrakit/Actions/OneShotSignal.hpp"
#include "Ostrakit/Actions/RemovalPlan.hpp"
#include "Ostrakit/Actions/RemovalReport.hpp"
#include "Ostrakit/Actions/SecurityAction.hpp"
#include "Ostrakit/HelperClient/HelperActivityLock.hpp"
#include "Ostrakit/History/ReceiptEntry.hpp"
#include "Ostrakit/Presentation/ActionOutcomePresentation.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"

namespace ostrakit {

// The screen area that started an action and shows its result.
enum class ActionContext { permissions, autostart, security, history, apps, cleanup };

// Through which every screen starts a user action: at most one at a time, none while helper
// maintenance holds the shared lock; the action goes to the coordinator, its outcome becomes the last
// result, tagged with the area that started it.
//
// Lives on the main thread: every entry, getter and the observer run there. The blocking coordinator
// call runs on a thread of its own per action; its value comes back through `main`, the queue the app
// fills with queued invocations onto the GUI thread (tests pass a queue they run by hand). A second
// thread per action waits for the abandonment request; whichever of the two comes first is shown, the
// other is dropped. Neither is ever cancelled: an abandoned action finishes inside the coordinator,
// and an action started afterwards waits there behind it.
class ActionRunner {
  public:
    enum class Property { runningRecordID, lastResult, onRemovalExecuted, abandonment };

    struct Result {
        ActionContext context;
        ActionOutcomePresentation presentation;
        friend bool operator==(const Result&, const Result&) = default;
    };

    // The two signals of the running action, new for each.
    struct Abandonment {
        // Fired to end the runner's wait for the action.
        std::shared_ptr<OneShotSignal> requested;
        // Fired as the last step of winding the action up.
        std::shared_ptr<OneShotSignal> finished;
    };

    using TaskQueue = std::function<void(std::function<void()>)>;
    using Completion = std::function<void()>;
    using RemovalCallback = std::function<void(const RemovalReport&)>;

    static constexpr const char* unavailableText =
        "Aktionen sind nicht verfügbar, weil die Überwachung nicht läuft.";

    // `coordinator` is null when monitoring cannot run. `home`: the user's home folder, for the paths
    // in removal results.
    ActionRunner(std::shared_ptr<ActionPerforming> coordinator,
                 std::shared_ptr<HelperActivityLock> helperActivity, TaskQueue main, std::string home);
    ~ActionRunner();
    ActionRunner(const ActionRunner&) = delete;
    ActionRunner& operator=(const ActionRunner&) = delete;

    // Told after a property was written: runningRecordID and lastResult only when the value changed,
    // the other two on every write. canStartAction follows the lock, which has observers of its own.
    void setObserver(std::function<void(Property)> observer);

    const std::optional<std::string>& runningRecordID() const;
    const std::optional<Result>& lastResult() const;
    const std::optional<Abandonment>& abandonment() const;
    bool canStartAction() const;
    // The last result's presentation when the area started it.
    std::optional<ActionOutcomePresentation> result(ActionContext context) const;
    void dismissResult();

    // Gets the report of every executed removal, also of one whose wait was abandoned.
    const RemovalCallback& onRemovalExecuted() const;
    void setOnRemovalExecuted(RemovalCallback callback);

    // Each starts the action unless one runs or helper maintenance holds the lock (then nothing
    // changes and `whenFinished` is not called); `whenFinished` runs on the main thread once the result
    // was stored. removeApp says whether the run took place.
    void resetPermission(const PermissionGrant& grant, ActionContext context, Completion whenFinished = {});
    void changeAutostart(const AutostartItem& item, bool enabled, ActionContext context,
                         Completion whenFinished = {});
    void removeAutostart(const AutostartItem& item, ActionContext context, Completion whenFinished = {});
    void restore(const ReceiptEntry& entry, ActionContext context, Completion whenFinished = {});
    void fixSecurity(SecurityAction action, ActionContext context, Completion whenFinished = {});
    bool removeApp(const RemovalPlan& plan, ActionContext context, Completion whenFinished = {});

    // Stops waiting for the running action; `whenWoundUp` runs once the runner has wound it up (the lock
    // is free then), at once when no action runs.
    void abandonRunningAction(Completion whenWoundUp);
    // Drains the coordinator off the main thread; `whenDrained` runs on the main thread afterwards, at
    // once without a coordinator.
    void prepareForTermination(Completion whenDrained);

    // The record identifier a security fix runs under: the raw value of its check.
    static std::string recordID(SecurityAction action);

  private:
    struct State;

    template <class T>
    bool run(std::string recordID, ActionContext context, std::function<T()> unavailable,
             std::function<T(ActionPerforming&)> operation,
             std::function<ActionOutcomePresentation(const T&)> present, Completion whenFinished);

    std::shared_ptr<State> state_;
};

}  // namespace ostrakit
