#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "Ostrakit/Actions/ActionCoordinator.hpp"
#include "Ostrakit/Actions/ActionRunner.hpp"
#include "Ostrakit/Actions/OneShotSignal.hpp"
#include "Ostrakit/HelperClient/HelperActivityLock.hpp"

namespace velmora::app::testing {

// Hands work to the GUI thread as the app does: a queued invocation on the application object.
inline std::function<void(std::function<void()>)> guiQueue() {
    return [](std::function<void()> work) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
    };
}

// Answers every action with `outcome` (removals with `report`) and remembers what it was asked; holds
// each action until `proceed` fires while `gated` is set, so a test can look at the running state.
class ScriptedCoordinator final : public ostrakit::ActionPerforming {
  public:
    ostrakit::ActionOutcome resetPermission(const ostrakit::PermissionGrant&) override { return answer(); }
    ostrakit::ActionOutcome changeAutostart(const ostrakit::AutostartItem&, bool) override { return answer(); }
    ostrakit::ActionOutcome removeAutostart(const ostrakit::AutostartItem&) override { return answer(); }
    ostrakit::ActionOutcome restore(const velmora::support::UUID& receiptID) override {
        {
            std::lock_guard lock(mutex);
            restored.push_back(receiptID);
        }
        return answer();
    }
    ostrakit::ActionOutcome fixSecurity(ostrakit::SecurityAction) override { return answer(); }
    ostrakit::RemovalReport removeApp(const ostrakit::RemovalPlan& plan,
                                      std::function<void(const ostrakit::RemovalReport&)> onExecuted) override {
        {
            std::lock_guard lock(mutex);
            plans.push_back(plan);
        }
        answer();
        onExecuted(report);
        return report;
    }
    void drain() override {}

    std::atomic<bool> gated{false};
    ostrakit::OneShotSignal proceed;
    ostrakit::ActionOutcome outcome = ostrakit::ActionOutcome::done();
    ostrakit::RemovalReport report;
    std::mutex mutex;
    std::vector<velmora::support::UUID> restored;
    std::vector<ostrakit::RemovalPlan> plans;

  private:
    ostrakit::ActionOutcome answer() {
        if (gated) {
            proceed.wait();
        }
        return outcome;
    }
};

// A real runner over the scripted coordinator, answering on the GUI thread.
struct ScreenActionRig {
    std::shared_ptr<ScriptedCoordinator> coordinator = std::make_shared<ScriptedCoordinator>();
    std::shared_ptr<ostrakit::HelperActivityLock> lock = std::make_shared<ostrakit::HelperActivityLock>();
    ostrakit::ActionRunner runner{coordinator, lock, guiQueue(), "/Users/anna"};
};

}  // namespace velmora::app::testing
