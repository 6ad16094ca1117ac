#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Ostrakit/Foundation/RequestGeneration.hpp"
#include "Ostrakit/History/HistoryEvent.hpp"
#include "Ostrakit/History/ReceiptEntry.hpp"
#include "Ostrakit/History/ReceiptReading.hpp"
#include "Ostrakit/History/RestoreMatching.hpp"
#include "Ostrakit/History/SnapshotStore.hpp"
#include "Support/UUID.hpp"

namespace ostrakit {

// The history screen's model: pages the stored history newest first, loads the removal receipts and
// joins each receipt to the event of its removal (RestoreMatching, after every load). Keeps no history of its
// own; every load asks both stores again.
//
// Lives on the main thread: reload(), loadMore(), the getters and the observer all run there. A load
// runs the two blocking store calls one after the other on `background` and hands its result to
// `main`, which applies it in one go; only the newest started load is applied. The app passes a
// queued invocation onto the GUI thread as `main`; tests pass queues they run by hand.
class HistoryModel {
  public:
    enum class Property { events, receipts, receiptsByEvent, hasMore, isLoading, loadError };

    using ReceiptsByEvent = RestoreMatching::ReceiptsByEvent;
    using TaskQueue = std::function<void(std::function<void()>)>;

    static constexpr std::int64_t pageSize = 100;

    // `store` is null when the app could open no history store; the model then stays empty for good.
    HistoryModel(std::shared_ptr<SnapshotStore> store, std::shared_ptr<ReceiptReading> receiptStore,
                 TaskQueue background, TaskQueue main);
    ~HistoryModel();
    HistoryModel(const HistoryModel&) = delete;
    HistoryModel& operator=(const HistoryModel&) = delete;

    // Told after a property changed, only when its value really differs.
    void setObserver(std::function<void(Property)> observer);

    // The newest events again, as many as are shown but at least one page, and the receipts.
    void reload();
    // The next page after the last shown event, appended; nothing while a load runs, when no older
    // events are known to exist, or when nothing is shown.
    void loadMore();

    const std::vector<HistoryEvent>& events() const;
    const std::vector<ReceiptEntry>& receipts() const;
    const ReceiptsByEvent& receiptsByEvent() const;
    bool hasMore() const;
    bool isLoading() const;
    const std::optional<std::string>& loadError() const;

  private:
    struct State;

    void loadPage(std::int64_t limit, std::optional<HistoryEvent> after);

    std::shared_ptr<State> state_;
};

}  // namespace ostrakit
