/*
 * Decides at launch whether this process shows its interface or quits in favour of another running
 * copy. run first migrates data from the legacy app; if that app is running, it stops with an
 * alert, and migration errors are only logged. takeLock then tries the instance lock and keeps it
 * in lock_ when acquired. A lock held by a live copy leads to activating that copy and quitting. A
 * lock held by a terminating copy is waited for within terminatingHolderWait. When the lock cannot
 * be used at all, activateOtherCopy decides from the running copies alone.
 */
#include "Velmora/Shell/InstanceStartup.hpp"

#include <unistd.h>

#include "Ostrakit/Foundation/InstanceArbitration.hpp"
#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Ostrakit/Foundation/StorageLocation.hpp"
#include "Platform/MacPathText.hpp"
#include "Support/Log.hpp"

namespace velmora::app {

using ostrakit::InstanceArbitration;
using ostrakit::InstanceLock;

namespace {

support::Logger instanceLog() {
    return support::Logger(ostrakit::Ostrakit::subsystem(), "instance");
}

InstanceArbitration::Instance instanceOf(const platform::RunningApplication& app) {
    return {app.processIdentifier, app.launchDate};
}

}  // namespace

InstanceStartup::InstanceStartup(std::shared_ptr<const platform::SystemRoot> root,
                                 std::shared_ptr<platform::SimulatedWorkspace> workspace,
                                 std::shared_ptr<const support::ContinuousClock> clock)
    : root_(std::move(root)), workspace_(std::move(workspace)), clock_(std::move(clock)) {}

InstanceStartup::Decision InstanceStartup::run() {
    try {
        auto migration = ostrakit::LegacyDataMigration::standard(root_, workspace_);
        migration.clock = clock_;
        const auto outcome = migration.run();
        // The legacy app still runs: no lock is taken, and the caller shows the alert.
        if (outcome.kind == ostrakit::LegacyDataMigration::StorageOutcome::Kind::legacyAppRunning) {
            return Decision::showLegacyAppAlert;
        }
    } catch (const std::exception& error) {
        // No console user or no defaults suite: there is nothing to take over from.
        instanceLog().error("Übernahme der früheren Daten nicht möglich: {}",
                            platform::withMacPaths(*root_, error.what()));
    }
    return takeLock();
}

bool InstanceStartup::activateOtherCopy(bool fallBackToFirst) {
    const pid_t own = ::getpid();
    std::vector<platform::RunningApplication> others;
    std::optional<InstanceArbitration::Instance> current;
    for (const auto& copy : workspace_->ownProgramCopies()) {
        // Only this process's own entry supplies its launch date for the arbitration; terminated
        // copies are left out as candidates.
        if (copy.processIdentifier == own) {
            current = instanceOf(copy);
        } else if (!copy.isTerminated) {
            others.push_back(copy);
        }
    }
    if (!current) {
        // Without its own entry, this process takes part with no launch date.
        current = InstanceArbitration::Instance{own, std::nullopt};
    }
    std::vector<InstanceArbitration::Instance> instances;
    for (const auto& other : others) {
        instances.push_back(instanceOf(other));
    }
    // The chosen instance is matched back to its running application by process identifier.
    const auto older = InstanceArbitration::olderInstance(instances, *current);
    const platform::RunningApplication* target = nullptr;
    for (const auto& other : others) {
        if (older && other.processIdentifier == older->processIdentifier) {
            target = &other;
            break;
        }
    }
    // The fallback applies only when arbitration chose no copy at all. For example, a lock held by
    // a live copy while arbitration prefers this one still activates the first other copy.
    if (target == nullptr && !older && fallBackToFirst && !others.empty()) {
        target = &others.front();
    }
    if (target == nullptr) {
        return false;
    }
    instanceLog().notice("Velmora läuft bereits (PID {}); diese Instanz beendet sich",
                         target->processIdentifier);
    // A failed activation is only logged; true is still returned, so the caller quits.
    if (!workspace_->activate(*target)) {
        instanceLog().error("Laufende Instanz nicht aktiviert: {}", "keine Antwort auf die Aktivierung");
    }
    return true;
}

InstanceStartup::Decision InstanceStartup::takeLock() {
    const auto log = instanceLog();
    std::string lockFile;
    try {
        lockFile = ostrakit::StorageLocation::defaultLocation(*root_).instanceLockFile();
    } catch (const std::exception& error) {
        log.error("Instanzsperre nicht nutzbar: {}", platform::withMacPaths(*root_, error.what()));
        // With the lock unusable, this process quits only if another copy was activated; otherwise
        // it starts its interface without a lock.
        return activateOtherCopy(false) ? Decision::quit : Decision::startInterface;
    }

    InstanceLock::Acquisition attempt;
    try {
        attempt = InstanceLock::tryAcquire(*root_, lockFile);
    } catch (const ostrakit::InstanceLockError& error) {
        log.error("Instanzsperre nicht nutzbar: {}", platform::withMacPaths(*root_, error.what()));
        return activateOtherCopy(false) ? Decision::quit : Decision::startInterface;
    }
    if (auto* acquired = std::get_if<InstanceLock::Acquired>(&attempt)) {
        lock_ = acquired->lock;
        return Decision::startInterface;
    }
    // A live holder means quitting, whether or not a copy could be activated.
    if (!std::get<InstanceLock::Held>(attempt).byTerminatingInstance) {
        activateOtherCopy(true);
        return Decision::quit;
    }
    log.notice("Vorherige Instanz beendet sich noch; warte auf ihre Sperre");
    try {
        // A bounded wait. An empty result or a lock error both end in quitting.
        lock_ = InstanceLock::acquire(*root_, lockFile, terminatingHolderWait, *clock_);
    } catch (const ostrakit::InstanceLockError&) {
        return Decision::quit;
    }
    return lock_ ? Decision::startInterface : Decision::quit;
}

}  // namespace velmora::app
