#include "Velmora/Models/AppDetailsModel.hpp"

#include <QPointer>

#include <memory>

#include "Support/NewThread.hpp"

namespace velmora::app {

AppDetailsModel::AppDetailsModel(Load load, QObject* parent) : QObject(parent), load_(std::move(load)) {}

AppDetailsModel::Load AppDetailsModel::loading(std::shared_ptr<ostrakit::AppDetailsLoader> loader,
                                               QObject* context) {
    return [loader = std::move(loader), guard = QPointer<QObject>(context)](const std::string& path,
                                                                            Completion completion) {
        // The loader starts a thread of its own for a new path: not from the GUI thread either.
        support::runOnNewThread([loader, path, guard, completion = std::move(completion)]() mutable {
            const ostrakit::AppUsageDetails details = loader->details(path).get();
            if (QObject* target = guard.data()) {
                QMetaObject::invokeMethod(
                    target,
                    [guard, completion = std::move(completion), details] {
                        if (guard) {
                            completion(details);
                        }
                    },
                    Qt::QueuedConnection);
            }
        });
    };
}

void AppDetailsModel::update(const std::vector<ostrakit::SharedInstalledApp>& apps) {
    currentKeys_.clear();
    backgroundChecked_ = 0;
    for (const ostrakit::InstalledApp& app : apps) {
        currentKeys_.try_emplace(app.path, app.versionText().value_or(std::string()));
    }
    bool removed = false;
    for (auto it = details_.begin(); it != details_.end();) {
        const auto loaded = loadedKeys_.find(it->first);
        const auto current = currentKeys_.find(it->first);
        const bool same =
            loaded != loadedKeys_.end() && current != currentKeys_.end() && loaded->second == current->second;
        if (same) {
            ++it;
            continue;
        }
        loadedKeys_.erase(it->first);
        fresh_.erase(it->first);
        it = details_.erase(it);
        removed = true;
    }
    if (removed) {
        emit detailsChanged();
    }
    if (!background_.empty()) {
        background_.clear();
        for (const ostrakit::InstalledApp& app : apps) {
            background_.push_back(app.path);
        }
    }
    startWorkerIfNeeded();
}

void AppDetailsModel::startWorkerIfNeeded() {
    if (working_ || !nextPendingID()) {
        return;
    }
    working_ = true;
    loadNext();
}

void AppDetailsModel::markVisible(const std::string& path) {
    visible_.push_back(path);
    startWorkerIfNeeded();
}

void AppDetailsModel::markHidden(const std::string& path) {
    const auto found = std::find(visible_.begin(), visible_.end(), path);
    if (found != visible_.end()) {
        visible_.erase(found);
    }
}

void AppDetailsModel::setBackgroundLoading(bool on) {
    background_.clear();
    backgroundChecked_ = 0;
    if (on) {
        // The keys of a map are already in ascending byte order.
        for (const auto& [path, key] : currentKeys_) {
            background_.push_back(path);
        }
    }
    startWorkerIfNeeded();
}

void AppDetailsModel::stopBackgroundLoading() {
    background_.clear();
    backgroundChecked_ = 0;
    startWorkerIfNeeded();
}

void AppDetailsModel::refresh() {
    fresh_.clear();
    backgroundChecked_ = 0;
    startWorkerIfNeeded();
}

std::optional<std::string> AppDetailsModel::nextPendingID() const {
    for (const auto& path : visible_) {
        if (needsLoad(path)) {
            return path;
        }
    }
    // A background entry found loaded stays loaded until update() or refresh(), which start the scan
    // over: without the mark every arrival and every row coming on screen looked through the whole list
    // again, milliseconds each on the main thread with a thousand applications.
    for (; backgroundChecked_ < background_.size(); ++backgroundChecked_) {
        if (needsLoad(background_[backgroundChecked_])) {
            return background_[backgroundChecked_];
        }
    }
    return std::nullopt;
}

bool AppDetailsModel::needsLoad(const std::string& path) const {
    const auto current = currentKeys_.find(path);
    if (current == currentKeys_.end()) {
        return false;
    }
    const auto loaded = loadedKeys_.find(path);
    if (loaded == loadedKeys_.end() || loaded->second != current->second) {
        return true;
    }
    return !fresh_.contains(path);
}

void AppDetailsModel::loadNext() {
    const auto path = nextPendingID();
    if (!path) {
        working_ = false;
        return;
    }
    // Only listed applications are chosen, so the path has a key now; it may lose it while loading.
    const std::string noted = currentKeys_.at(*path);
    QPointer<AppDetailsModel> self(this);
    load_(*path, [self, path = *path, noted](ostrakit::AppUsageDetails details) {
        if (!self) {
            return;
        }
        // The application was updated or left the snapshot while loading: the result belongs to nobody.
        const auto current = self->currentKeys_.find(path);
        if (current != self->currentKeys_.end() && current->second == noted) {
            self->details_[path] = details;
            self->loadedKeys_[path] = noted;
            self->fresh_.insert(path);
            emit self->detailsChanged();
        }
        self->loadNext();
    });
}

}  // namespace velmora::app
