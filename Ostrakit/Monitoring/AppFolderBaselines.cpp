#include "Ostrakit/Monitoring/AppFolderBaselines.hpp"

#include <algorithm>
#include <utility>

#include "Support/SerialExecutor.hpp"
#include "Support/ThreadPriority.hpp"

namespace ostrakit {

class AppFolderBaselines::ScanRead final : public AppFolderReadObserver::Read {
  public:
    explicit ScanRead(std::shared_ptr<AppFolderBaselines> hub) : hub_(std::move(hub)) {}
    ~ScanRead() override {
        if (!done_) {
            hub_->end(nullptr);
        }
    }

    std::uint64_t moment() const override { return hub_->now(); }

    void finished(std::vector<AppFolderRead> folders) override {
        if (std::exchange(done_, true)) {
            return;
        }
        hub_->end(std::make_shared<const std::vector<AppFolderRead>>(std::move(folders)));
    }

  private:
    std::shared_ptr<AppFolderBaselines> hub_;
    bool done_ = false;
};

AppFolderBaselines::AppFolderBaselines(Run run) : run_(std::move(run)) {
    if (!run_) {
        executor_ = std::make_unique<velmora::support::SerialExecutor>();
        // Reading parts again is background work: it must not compete with showing the scan's result.
        executor_->post([] { velmora::support::runAtBackgroundPriority(); });
        run_ = [executor = executor_.get()](std::function<void()> work) { executor->post(std::move(work)); };
    }
}

// The executor drains what is queued before the hub's fields go.
AppFolderBaselines::~AppFolderBaselines() = default;

void AppFolderBaselines::attach(const std::shared_ptr<Watch>& watch) {
    std::lock_guard lock(mutex_);
    // After the stream started, before any read can take this moment: what is read from now on, the
    // watch sees change.
    const std::uint64_t since = clock_.fetch_add(1) + 1;
    std::erase_if(watches_, [](const std::weak_ptr<Watch>& each) { return each.expired(); });
    watches_.push_back(watch);
    // The last read counts as one more under way that ends at once, in order with any later one.
    watch->attached(since, readsUnderWay_ + (lastRead_ ? 1 : 0));
    if (lastRead_) {
        run_([weak = std::weak_ptr<Watch>(watch), last = lastRead_] {
            if (const auto attached = weak.lock()) {
                attached->readFinished(*last);
            }
        });
    }
}

std::unique_ptr<AppFolderReadObserver::Read> AppFolderBaselines::readBegins() {
    std::lock_guard lock(mutex_);
    ++readsUnderWay_;
    for (const auto& each : watches_) {
        if (const auto watch = each.lock()) {
            watch->readBegun();
        }
    }
    return std::make_unique<ScanRead>(shared_from_this());
}

void AppFolderBaselines::end(std::shared_ptr<const std::vector<AppFolderRead>> folders) {
    std::lock_guard lock(mutex_);
    --readsUnderWay_;
    if (folders) {
        lastRead_ = folders;
    }
    // Queued under the lock, so a watch attaching meanwhile hears of the reads in the order they ended.
    run_([watches = watches_, folders = std::move(folders)] {
        for (const auto& each : watches) {
            if (const auto watch = each.lock()) {
                if (folders) {
                    watch->readFinished(*folders);
                } else {
                    watch->readAbandoned();
                }
            }
        }
    });
}

}  // namespace ostrakit
