#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Ostrakit/Actions/ActionCoordinator.hpp"
#include "Ostrakit/Actions/OneShotSignal.hpp"
#include "Ostrakit/HelperClient/HelperActivityLock.hpp"
#include "Ostrakit/Presentation/ActionRunner.hpp"

namespace velmora::app::testing {

// Hands work to the GUI thread as the app does: a queued invocation on the application object.
inline std::function<void(std::function<void()>)> guiQueue() {
    return [](std::function<void()> work) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
    };
}

// Stands in for the action coordinator where a screen test needs only to see which action was asked
// for: it records each call, answers with `outcome` (removals with `report`, also handed to the
// caller's callback) and, while gated, holds each action until the test lets it go.
class RecordingCoordinator final : public ostrakit::ActionPerforming {
  public:
    ostrakit::ActionOutcome resetPermission(const ostrakit::PermissionGrant& grant) override {
        return answer("reset " + grant.id());
    }
    ostrakit::ActionOutcome changeAutostart(const ostrakit::AutostartItem& item, bool enabled) override {
        return answer((enabled ? "enable " : "disable ") + item.id());
    }
    ostrakit::ActionOutcome removeAutostart(const ostrakit::AutostartItem& item) override {
        return answer("remove " + item.id());
    }
    ostrakit::ActionOutcome restore(const velmora::support::UUID& receiptID) override {
        {
            std::lock_guard lock(mutex);
            restored.push_back(receiptID);
        }
        return answer("restore");
    }
    ostrakit::ActionOutcome fixSecurity(ostrakit::SecurityAction action) override {
        return answer("fix " + ostrakit::ActionRunner::recordID(action));
    }
    ostrakit::RemovalReport removeApp(
        const ostrakit::RemovalPlan& plan,
        std::function<void(const ostrakit::RemovalReport&)> onExecuted) override {
        {
            std::lock_guard lock(mutex);
            plans.push_back(plan);
        }
        answer("removeApp");
        if (onExecuted) {
            onExecuted(report);
        }
        return report;
    }
    void drain() override {}

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex);
        return calls_;
    }

    std::atomic<bool> gated{false};
    ostrakit::OneShotSignal proceed;
    ostrakit::ActionOutcome outcome = ostrakit::ActionOutcome::done();
    ostrakit::RemovalReport report;
    mutable std::mutex mutex;
    std::vector<velmora::support::UUID> restored;
    std::vector<ostrakit::RemovalPlan> plans;

  private:
    ostrakit::ActionOutcome answer(std::string call) {
        {
            std::lock_guard lock(mutex);
            calls_.push_back(std::move(call));
        }
        if (gated) {
            proceed.wait();
        }
        return outcome;
    }

    std::vector<std::string> calls_;
};

// A real action runner over the recording coordinator, answering on the GUI thread's event queue as in
// the app; `observe` tells about every change of its properties or of its activity lock.
struct ActionRunnerRig {
    std::shared_ptr<RecordingCoordinator> coordinator = std::make_shared<RecordingCoordinator>();
    std::shared_ptr<ostrakit::HelperActivityLock> lock = std::make_shared<ostrakit::HelperActivityLock>();
    ostrakit::ActionRunner runner{coordinator, lock, guiQueue(), "/Users/anna"};

    // A test that ends while an action is held must not leave the runner's worker waiting.
    ~ActionRunnerRig() { coordinator->proceed.fire(); }

    void observe(std::function<void()> changed) {
        runner.setObserver([changed](ostrakit::ActionRunner::Property) { changed(); });
        lock->observe(changed);
    }
};

}  // namespace velmora::app::testing
