#pragma once

#include <memory>

#include "Ostrakit/Foundation/InstanceLock.hpp"
#include "Ostrakit/Foundation/LegacyDataMigration.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/Workspace.hpp"
#include "Support/ContinuousClock.hpp"

namespace velmora::app {

// The start-up steps that run before any window exists: the takeover of the earlier product's data,
// then the storage directory and the single-instance lock with the hand-over to an older copy.
class InstanceStartup {
  public:
    static constexpr std::chrono::seconds terminatingHolderWait{60};

    enum class Decision {
        // Start the user interface (with the lock, or without one when the lock file is unusable).
        startInterface,
        // The earlier app still runs: show the alert and end.
        showLegacyAppAlert,
        // Another copy runs (and was activated when one was found), or the lock never came free: end.
        quit,
    };

    InstanceStartup(std::shared_ptr<const platform::SystemRoot> root,
                    std::shared_ptr<platform::SimulatedWorkspace> workspace,
                    std::shared_ptr<const support::ContinuousClock> clock);

    // Runs the migration, then takes the lock. Never throws.
    Decision run();

    // The lock this process holds; nullptr when it runs without one.
    const std::shared_ptr<ostrakit::InstanceLock>& lock() const { return lock_; }

  private:
    Decision takeLock();
    // Activates the older copy, or (when `fallBackToFirst`) the first other copy; true when one was asked.
    bool activateOtherCopy(bool fallBackToFirst);

    std::shared_ptr<const platform::SystemRoot> root_;
    std::shared_ptr<platform::SimulatedWorkspace> workspace_;
    std::shared_ptr<const support::ContinuousClock> clock_;
    std::shared_ptr<ostrakit::InstanceLock> lock_;
};

}  // namespace velmora::app
