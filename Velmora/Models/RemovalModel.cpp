/*
 * Drives the removal sheet for one request. The constructor fixes the route from the app and this
 * application's own ID and path. startSearch runs the leftover scan through CancellableSearch, and
 * its callback builds the review and the initial selection and stores the scan result. plan
 * combines that result, the snapshot, the selection and the policy, and canConfirm adds checks for
 * preview, route, running state, search phase and the caller's flag. A timer polls whether the app
 * runs.
 */
#include "Velmora/Models/RemovalModel.hpp"

namespace velmora::app {

// route_ reads request_ and environment_, which are declared before it; reordering the fields
// would make it read members that are not yet set.
RemovalModel::RemovalModel(RemovalRequest request, std::shared_ptr<const ostrakit::Snapshot> snapshot,
                           Environment environment, QObject* parent)
    : QObject(parent),
      request_(std::move(request)),
      snapshot_(std::move(snapshot)),
      environment_(std::move(environment)),
      route_(ostrakit::RemovalPlanning::route(request_.app, environment_.ownBundleID,
                                              environment_.ownBundlePath)),
      search_(environment_.searchExecutor) {
    // The timer only gets its interval here; polling begins with startWatchingRunningState.
    watch_.setInterval(environment_.runningCheckInterval);
    connect(&watch_, &QTimer::timeout, this, &RemovalModel::checkRunning);
}

void RemovalModel::setSelection(ostrakit::RemovalSelection selection) {
    if (!(selection_ == selection)) {
        selection_ = std::move(selection);
        emit selectionChanged();
    }
}

void RemovalModel::setQuitFailed(bool failed) {
    if (quitFailed_ != failed) {
        quitFailed_ = failed;
        emit quitFailedChanged();
    }
}

bool RemovalModel::canSearch() const {
    return route_ == ostrakit::RemovalRoute::removable() && snapshot_ != nullptr;
}

void RemovalModel::startSearch() {
    if (!canSearch()) {
        return;
    }
    // The links come from the snapshot before the search and are shared with the callback, so the
    // review sees the grants and items of this moment.
    auto links =
        std::make_shared<const ostrakit::AppLinks>(ostrakit::AppLinks::forApp(request_.app, *snapshot_));
    if (review_) {
        review_.reset();
        emit reviewChanged();
    }
    // With leftovers_ empty, plan() yields none until the new result arrives.
    leftovers_.reset();
    search_.start<ostrakit::LeftoverScanResult>(
        [scan = environment_.scanLeftovers, app = request_.app, snapshot = snapshot_](std::stop_token stop) {
            return scan(app, snapshot->installedApps, stop);
        },
        [this, links](ostrakit::LeftoverScanResult result) {
            ostrakit::RemovalReview review(result,
                                           std::vector<ostrakit::PermissionGrant>(links->grants.begin(),
                                                                                  links->grants.end()),
                                           std::vector<ostrakit::AutostartItem>(links->autostartItems.begin(),
                                                                                links->autostartItems.end()),
                                           environment_.home,
                                           *environment_.policy);
            ostrakit::RemovalSelection selection = review.initialSelection;
            // For example, in leftovers mode the app's path, each grant's ID and each autostart
            // item's ID are unticked, and every other entry keeps its initial tick.
            if (request_.mode == RemovalRequest::Mode::leftovers) {
                // Only the files it left behind stay ticked: the application keeps its rights and items.
                selection.set(request_.app.path, false);
                for (const ostrakit::PermissionGrant& grant : links->grants) {
                    selection.set(std::string(grant.id()), false);
                }
                for (const ostrakit::AutostartItem& item : links->autostartItems) {
                    selection.set(std::string(item.id()), false);
                }
            }
            // plan() also needs review_, so during selectionChanged it still yields none; a plan
            // exists only once review_ is stored just before reviewChanged.
            leftovers_ = std::move(result);
            setSelection(std::move(selection));
            review_ = std::move(review);
            emit reviewChanged();
        });
}

std::optional<ostrakit::RemovalPlan> RemovalModel::plan() const {
    if (!leftovers_ || !snapshot_ || !review_) {
        return std::nullopt;
    }
    return ostrakit::RemovalPlanning::plan(request_.app, *leftovers_, *snapshot_, selection_,
                                           *environment_.policy);
}

bool RemovalModel::canConfirm(bool actionsAvailable) const {
    // Any one of these blocks confirmation; otherwise a non-empty plan must exist.
    if (request_.isPreview || !(route_ == ostrakit::RemovalRoute::removable()) || isAppRunning_ ||
        search_.phase() != CancellableSearch::Phase::finished || !actionsAvailable) {
        return false;
    }
    const auto current = plan();
    return current && !current->isEmpty();
}

void RemovalModel::startWatchingRunningState() {
    // Checks at once, so the state is current before the first interval passes.
    checkRunning();
    watch_.start();
}

void RemovalModel::stopWatchingRunningState() {
    watch_.stop();
}

void RemovalModel::checkRunning() {
    // Without a checker, the app counts as not running.
    const bool running = environment_.runningApps && environment_.runningApps->isRunning(request_.app);
    if (running != isAppRunning_) {
        isAppRunning_ = running;
        emit appRunningChanged();
    }
}

}  // namespace velmora::app
