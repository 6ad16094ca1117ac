#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>

#include "Ostrakit/AppMetadata/AppDetailsLoader.hpp"
#include "Ostrakit/Records/InstalledApp.hpp"
#include "Ostrakit/Records/SharedRecords.hpp"

namespace velmora::app {

// Sizes and last-use dates of the installed applications for the apps screen, loaded lazily, one
// application at a time: rows on screen first, then, while the list is sorted by size or last use,
// every other application. An application is known by its path; its details count as loaded for the
// version it had when they were loaded, so an update makes them load again.
//
// Lives on the GUI thread. The loading itself is the loader's: it is handed a path and a completion,
// and must call the completion later on the GUI thread (never from within the call).
class AppDetailsModel : public QObject {
    Q_OBJECT
  public:
    using Completion = std::function<void(ostrakit::AppUsageDetails)>;
    using Load = std::function<void(const std::string& path, Completion completion)>;

    explicit AppDetailsModel(Load load, QObject* parent = nullptr);

    // The loader's blocking load on a thread of its own per request, the answer queued back to `context`'s
    // thread (dropped when `context` is gone by then).
    static Load loading(std::shared_ptr<ostrakit::AppDetailsLoader> loader, QObject* context);

    const std::map<std::string, ostrakit::AppUsageDetails>& details() const { return details_; }

    // Takes over the applications of a new snapshot.
    void update(const std::vector<ostrakit::SharedInstalledApp>& apps);
    void startWorkerIfNeeded();
    // A row came on screen: its path goes to the end of the visible list, and loading starts if needed.
    void markVisible(const std::string& path);
    // A row left the screen: the first entry of its path leaves the visible list; nothing starts.
    void markHidden(const std::string& path);
    // On: every listed application is loaded after the visible ones, in path order. Off: only rows.
    void setBackgroundLoading(bool on);
    // The screen was hidden: background loading stops.
    void stopBackgroundLoading();
    // Every loaded application becomes stale and loads again; its old details stay until then.
    void refresh();

    std::optional<std::string> nextPendingID() const;
    bool needsLoad(const std::string& path) const;

    const std::vector<std::string>& visible() const { return visible_; }
    const std::vector<std::string>& background() const { return background_; }
    bool isWorking() const { return working_; }

  signals:
    void detailsChanged();

  private:
    void loadNext();

    Load load_;
    std::map<std::string, ostrakit::AppUsageDetails> details_;
    std::map<std::string, std::string> currentKeys_;
    std::map<std::string, std::string> loadedKeys_;
    std::set<std::string> fresh_;
    std::vector<std::string> visible_;
    std::vector<std::string> background_;
    // The background entries before this one were loaded when last looked at.
    mutable std::size_t backgroundChecked_ = 0;
    bool working_ = false;
};

}  // namespace velmora::app
