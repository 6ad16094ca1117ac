#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "Ostrakit/Actions/ActionCoordinator.hpp"
#include "Ostrakit/History/SnapshotStore.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace velmora::app {

// Where the history is kept for this run: the file store, else a store in memory, else none, with the
// text that tells the user why the history is not kept (none when the file opened).
struct HistoryStoreOpening {
    std::shared_ptr<ostrakit::SnapshotStore> store;
    std::optional<std::string> error;

    // Blocking: creating a new file writes its schema. `inMemory` is tried when the file fails; only the
    // file's error is named, never the in-memory store's.
    static HistoryStoreOpening open(const velmora::platform::SystemRoot& root, const std::string& directory,
                                    const std::function<std::shared_ptr<ostrakit::SnapshotStore>()>& inMemory);

    // Runs `open` on a thread of its own; the result is ready once it returns.
    static std::shared_future<HistoryStoreOpening> start(std::function<HistoryStoreOpening()> open);
};

// The history store while it is being opened, so the graph can be built and the window shown without
// the GUI thread waiting for the file. Every operation waits for the opening (all callers of a store
// run off the GUI thread) and then goes to the store that opened; when none did, it fails as an
// unavailable store.
class PendingSnapshotStore final : public ostrakit::SnapshotStore {
  public:
    explicit PendingSnapshotStore(std::shared_future<HistoryStoreOpening> opening) : opening_(std::move(opening)) {}

    using SnapshotStore::events;
    std::optional<ostrakit::Snapshot> latestSnapshot() override { return opened().latestSnapshot(); }
    std::vector<ostrakit::HistoryEvent> save(const ostrakit::Snapshot& snapshot,
                                             const std::vector<ostrakit::ChangeEvent>& events) override {
        return opened().save(snapshot, events);
    }
    void markChecked(velmora::support::Date at) override { opened().markChecked(at); }
    std::optional<velmora::support::Date> lastCheckedAt() override { return opened().lastCheckedAt(); }
    std::vector<ostrakit::HistoryEvent> events(std::int64_t limit, const ostrakit::HistoryEvent* after) override {
        return opened().events(limit, after);
    }
    std::int64_t unreadCount() override { return opened().unreadCount(); }
    void markAllRead() override { opened().markAllRead(); }
    void deleteEvents(velmora::support::Date before) override { opened().deleteEvents(before); }

  private:
    ostrakit::SnapshotStore& opened();

    std::shared_future<HistoryStoreOpening> opening_;
};

// The actions' coordinator while it is not known whether the history, and so the monitoring, is there:
// each action waits for the opening on its own worker and then runs on the coordinator, or, without a
// store, fails as the runner fails every action without monitoring.
class PendingActionPerformer final : public ostrakit::ActionPerforming {
  public:
    PendingActionPerformer(std::shared_future<HistoryStoreOpening> opening,
                           std::shared_ptr<ostrakit::ActionPerforming> coordinator)
        : opening_(std::move(opening)), coordinator_(std::move(coordinator)) {}

    ostrakit::ActionOutcome resetPermission(const ostrakit::PermissionGrant& grant) override;
    ostrakit::ActionOutcome changeAutostart(const ostrakit::AutostartItem& item, bool enabled) override;
    ostrakit::ActionOutcome removeAutostart(const ostrakit::AutostartItem& item) override;
    ostrakit::ActionOutcome restore(const velmora::support::UUID& receiptID) override;
    ostrakit::ActionOutcome fixSecurity(ostrakit::SecurityAction action) override;
    ostrakit::RemovalReport removeApp(const ostrakit::RemovalPlan& plan,
                                      std::function<void(const ostrakit::RemovalReport&)> onExecuted) override;
    void drain() override;

  private:
    bool monitors() const { return opening_.get().store != nullptr; }

    std::shared_future<HistoryStoreOpening> opening_;
    std::shared_ptr<ostrakit::ActionPerforming> coordinator_;
};

}  // namespace velmora::app
