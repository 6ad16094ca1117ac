#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QTimer>

#include "Ostrakit/Actions/RemovalPlan.hpp"
#include "Ostrakit/Actions/RunningApplications.hpp"
#include "Ostrakit/Leftovers/LeftoverScanner.hpp"
#include "Ostrakit/Presentation/RemovalReview.hpp"
#include "Ostrakit/Records/ActionPolicy.hpp"
#include "Ostrakit/Records/AppLinks.hpp"
#include "Velmora/Models/CancellableSearch.hpp"
#include "Velmora/Models/RemovalRequest.hpp"

namespace velmora::app {

// The removal sheet's state for one request: how the application can be removed, the search for what
// it left behind, the review and the ticked entries built from it, whether the application runs, and
// whether (and what) the removal may be confirmed. Lives on the GUI thread; the search runs off it.
// The snapshot, the route and the links are those of the moment the model was made or the search
// started: a scan that finishes while the sheet is open changes none of them.
class RemovalModel : public QObject {
    Q_OBJECT
  public:
    // What the model needs of the application around it.
    struct Environment {
        // The leftover search; runs off the GUI thread and never fails.
        std::function<ostrakit::LeftoverScanResult(
            const ostrakit::InstalledApp&, const std::vector<ostrakit::InstalledApp>&, std::stop_token)>
            scanLeftovers;
        std::shared_ptr<const ostrakit::RunningApplicationChecking> runningApps;
        std::shared_ptr<const ostrakit::ActionPolicy> policy;
        // The running user's home folder, for the texts of the review.
        std::string home;
        // This application, so it never offers to remove itself.
        std::string ownBundleID;
        std::string ownBundlePath;
        // Where the search runs; a thread per run when empty.
        CancellableSearch::Executor searchExecutor;
        // How often the running state is checked.
        std::chrono::milliseconds runningCheckInterval{1000};
    };

    RemovalModel(RemovalRequest request, std::shared_ptr<const ostrakit::Snapshot> snapshot,
                 Environment environment, QObject* parent = nullptr);

    const RemovalRequest& request() const { return request_; }
    const ostrakit::RemovalRoute& route() const { return route_; }
    CancellableSearch& search() { return search_; }
    const std::optional<ostrakit::RemovalReview>& review() const { return review_; }
    const ostrakit::RemovalSelection& selection() const { return selection_; }
    void setSelection(ostrakit::RemovalSelection selection);
    bool isAppRunning() const { return isAppRunning_; }
    bool quitFailed() const { return quitFailed_; }
    void setQuitFailed(bool failed);

    // A search is possible only for a removable application with a snapshot.
    bool canSearch() const;
    // Clears the review, keeps the selection until a new result replaces it, and searches anew.
    void startSearch();
    // The plan for the current selection; none until a search has delivered.
    std::optional<ostrakit::RemovalPlan> plan() const;
    bool canConfirm(bool actionsAvailable) const;

    // Checks whether the application runs now and then every interval, until stopped.
    void startWatchingRunningState();
    void stopWatchingRunningState();
    bool isWatching() const { return watch_.isActive(); }

  signals:
    void reviewChanged();
    void selectionChanged();
    void appRunningChanged();
    void quitFailedChanged();

  private:
    void checkRunning();

    RemovalRequest request_;
    std::shared_ptr<const ostrakit::Snapshot> snapshot_;
    Environment environment_;
    ostrakit::RemovalRoute route_;
    CancellableSearch search_;
    std::optional<ostrakit::RemovalReview> review_;
    ostrakit::RemovalSelection selection_;
    bool isAppRunning_ = false;
    bool quitFailed_ = false;
    std::optional<ostrakit::LeftoverScanResult> leftovers_;
    QTimer watch_;
};

}  // namespace velmora::app
