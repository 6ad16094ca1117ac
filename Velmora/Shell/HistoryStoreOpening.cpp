/*
 * Picks where this run keeps its history and lets the rest of the app use it before that choice is
 * made. The opening tries the file store in the resolved folder, then an in-memory store, then
 * settles for none, and each fallback's text is built from the file store's error. start runs an
 * opening on a detached thread and hands out a shared future. PendingSnapshotStore and
 * PendingActionPerformer hold that future, block on it at every call, and then forward to the
 * opened store or the coordinator. Without a store, they fail the way an unavailable store or an
 * action without monitoring fails.
 */
#include "Velmora/Shell/HistoryStoreOpening.hpp"

#include <exception>
#include <thread>
#include <utility>

#include "Ostrakit/Actions/RemovalPlan.hpp"
#include "Ostrakit/Actions/RemovalReport.hpp"
#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Ostrakit/History/SQLiteSnapshotStore.hpp"
#include "Ostrakit/History/SnapshotStoreError.hpp"
#include "Ostrakit/Presentation/ActionRunner.hpp"
#include "Platform/MacPathText.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/Log.hpp"

namespace velmora::app {

namespace {

// A function-local static, so it is built once on first use, and that first construction is
// thread-safe even when called from the opening thread.
const support::Logger& logger() {
    static const support::Logger instance(ostrakit::Ostrakit::subsystem(), "app");
    return instance;
}

}  // namespace

HistoryStoreOpening HistoryStoreOpening::open(
    const velmora::platform::SystemRoot& root, const std::string& directory,
    const std::function<std::shared_ptr<ostrakit::SnapshotStore>()>& inMemory) {
    // Keeps the file store's error with host paths rewritten as Mac paths. Both fallback texts
    // append it, so whatever the in-memory attempt says never reaches the user.
    std::string firstError;
    try {
        const auto folder = root.resolve(directory);
        // An unresolvable folder throws into the same catch as a failed open, so it gets the same
        // logging and fallback.
        if (!folder) {
            throw ostrakit::SnapshotStoreError::storeUnavailable(directory + "/History.store",
                                                                 "Der Pfad lässt sich nicht auflösen.");
        }
        return {ostrakit::SQLiteSnapshotStore::open(*folder), std::nullopt};
    } catch (const std::exception& error) {
        // The store names the folder it was given, a host path here; the user knows it by its Mac path.
        firstError = velmora::platform::withMacPaths(root, error.what());
    }
    logger().error("Verlauf nicht geöffnet: {}", firstError);
    try {
        // A caller-supplied factory takes precedence; an empty function falls back to SQLite's own
        // in-memory store.
        auto store = inMemory ? inMemory() : ostrakit::SQLiteSnapshotStore::inMemory();
        return {std::move(store), "Verlauf wird nicht gespeichert: " + firstError};
    } catch (const std::exception& error) {
        // Only the file store's error tells the user anything about their history.
        logger().error("Verlauf auch im Speicher nicht verfügbar: {}", error.what());
    }
    // Reached only when both attempts threw. The null store makes the pending wrappers below
    // refuse every call.
    return {nullptr, "Überwachung nicht verfügbar: " + firstError};
}

std::shared_future<HistoryStoreOpening> HistoryStoreOpening::start(std::function<HistoryStoreOpening()> open) {
    // The promise is shared with the thread so it outlives this call, and the returned future
    // stays valid after the thread ends.
    auto promise = std::make_shared<std::promise<HistoryStoreOpening>>();
    std::shared_future<HistoryStoreOpening> opening = promise->get_future().share();
    std::thread([promise, open = std::move(open)] {
        try {
            promise->set_value(open());
        } catch (...) {
            promise->set_value({nullptr, "Überwachung nicht verfügbar: " + std::string("unbekannter Fehler")});
        }
    }).detach();
    return opening;
}

ostrakit::SnapshotStore& PendingSnapshotStore::opened() {
    // Blocks until the opening thread has set its value; later calls return the same result at
    // once.
    const HistoryStoreOpening& opening = opening_.get();
    if (!opening.store) {
        // Without a store, every forwarded operation throws storeUnavailable carrying the
        // opening's text, or an empty text if there was none.
        throw ostrakit::SnapshotStoreError::storeUnavailable("History.store", opening.error.value_or(std::string()));
    }
    return *opening.store;
}

ostrakit::ActionOutcome PendingActionPerformer::resetPermission(const ostrakit::PermissionGrant& grant) {
    // monitors() also waits for the opening. When no store opened, every action returns the
    // runner's unavailable text instead of reaching the coordinator.
    return monitors() ? coordinator_->resetPermission(grant)
                      : ostrakit::ActionOutcome::failed(ostrakit::ActionRunner::unavailableText);
}

ostrakit::ActionOutcome PendingActionPerformer::changeAutostart(const ostrakit::AutostartItem& item, bool enabled) {
    return monitors() ? coordinator_->changeAutostart(item, enabled)
                      : ostrakit::ActionOutcome::failed(ostrakit::ActionRunner::unavailableText);
}

ostrakit::ActionOutcome PendingActionPerformer::removeAutostart(const ostrakit::AutostartItem& item) {
    return monitors() ? coordinator_->removeAutostart(item)
                      : ostrakit::ActionOutcome::failed(ostrakit::ActionRunner::unavailableText);
}

ostrakit::ActionOutcome PendingActionPerformer::restore(const velmora::support::UUID& receiptID) {
    return monitors() ? coordinator_->restore(receiptID)
                      : ostrakit::ActionOutcome::failed(ostrakit::ActionRunner::unavailableText);
}

ostrakit::ActionOutcome PendingActionPerformer::fixSecurity(ostrakit::SecurityAction action) {
    return monitors() ? coordinator_->fixSecurity(action)
                      : ostrakit::ActionOutcome::failed(ostrakit::ActionRunner::unavailableText);
}

ostrakit::RemovalReport PendingActionPerformer::removeApp(
    const ostrakit::RemovalPlan& plan, std::function<void(const ostrakit::RemovalReport&)> onExecuted) {
    // A removal without a store is reported as skipped rather than thrown, and onExecuted is not
    // passed on.
    return monitors() ? coordinator_->removeApp(plan, std::move(onExecuted))
                      : ostrakit::skippedReport(plan, ostrakit::ActionRunner::unavailableText, false);
}

void PendingActionPerformer::drain() {
    // Without a store there is nothing to drain.
    if (monitors()) {
        coordinator_->drain();
    }
}

}  // namespace velmora::app
