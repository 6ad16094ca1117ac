/*
 * Holds the cleanup screen's search result and ticked entries, and ages the result out with a
 * single-shot timer. startSearch clears the old page, result and countdown, then hands the scan to
 * the CancellableSearch. Its completion callback builds the page, seeds the selection from it and
 * starts the countdown. plan turns the stored result and selection into a removal plan.
 */
#include "Velmora/Models/CleanupModel.hpp"

namespace velmora::app {

CleanupModel::CleanupModel(Scan scan, std::string home, CancellableSearch::Executor executor,
                           std::chrono::milliseconds lifetime, QObject* parent)
    : QObject(parent), scan_(std::move(scan)), home_(std::move(home)), search_(std::move(executor)) {
    // Single-shot, so each arriving result expires once; the next search stops and later restarts
    // it.
    expiry_.setSingleShot(true);
    expiry_.setInterval(lifetime);
    connect(&expiry_, &QTimer::timeout, this, [this] { setExpired(true); });
}

void CleanupModel::setSelection(ostrakit::RemovalSelection selection) {
    // An equal selection changes nothing and sends no selectionChanged.
    if (!(selection_ == selection)) {
        selection_ = std::move(selection);
        emit selectionChanged();
    }
}

void CleanupModel::setExpired(bool expired) {
    if (isExpired_ != expired) {
        isExpired_ = expired;
        emit expiredChanged();
    }
}

void CleanupModel::startSearch(std::shared_ptr<const ostrakit::Snapshot> snapshot) {
    if (presentation_) {
        presentation_.reset();
        emit presentationChanged();
    }
    result_.reset();
    // Stopping the old countdown keeps it from marking the new search's result expired.
    expiry_.stop();
    setExpired(false);
    search_.start<ostrakit::OrphanScanResult>([scan = scan_, snapshot = std::move(snapshot)](
                                                  std::stop_token stop) { return scan(*snapshot, stop); },
                                              [this](ostrakit::OrphanScanResult result) {
                                                  ostrakit::CleanupPresentation page(result, home_);
                                                  result_ = std::move(result);
                                                  // The selection is set while the page is still
                                                  // unset, so selectionChanged comes before
                                                  // presentationChanged.
                                                  setSelection(page.initialSelection);
                                                  presentation_ = std::move(page);
                                                  emit presentationChanged();
                                                  // The lifetime counts from the moment the result arrived,
                                                  // not from the start of the search.
                                                  expiry_.start();
                                              });
}

// Reads only the result and selection; the page and the expired flag play no part.
std::optional<ostrakit::RemovalPlan> CleanupModel::plan() const {
    if (!result_) {
        return std::nullopt;
    }
    return ostrakit::RemovalPlanning::cleanupPlan(*result_, selection_);
}

}  // namespace velmora::app
