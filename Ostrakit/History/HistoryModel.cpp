/*
 * Runs the history model's loads. Each load takes a generation token, reads one page of events and
 * then all receipts on the background queue, and posts the collected result to the main queue,
 * where State::apply writes it into the state and tells the observer each property that changed.
 * The state sits behind a shared_ptr so that queued closures can hold it weakly while the model
 * keeps the strong reference. Failures of either store call are gathered as display messages
 * instead of ending the load.
 */
#include "Ostrakit/History/HistoryModel.hpp"

#include <utility>

#include "Shared/DisplayMessage.hpp"

namespace ostrakit {

namespace {

// page is absent when the events call threw; receipts is absent when that call threw or there is
// no receipt store. failures keeps the page's message before the receipts' message.
struct LoadResult {
    std::optional<std::vector<HistoryEvent>> page;
    std::optional<std::vector<ReceiptEntry>> receipts;
    std::vector<std::string> failures;
};

}  // namespace

struct HistoryModel::State {
    std::vector<HistoryEvent> events;
    std::vector<ReceiptEntry> receipts;
    ReceiptsByEvent receiptsByEvent;
    bool hasMore = false;
    bool isLoading = false;
    std::optional<std::string> loadError;

    std::shared_ptr<SnapshotStore> store;
    std::shared_ptr<ReceiptReading> receiptStore;
    TaskQueue background;
    TaskQueue main;
    RequestGeneration generation;
    std::function<void(Property)> observer;

    // Notifies only on a real change; a reload that returns the same events as before leaves the
    // events property silent.
    template <class T>
    void assign(T& field, T value, Property property) {
        if (field == value) {
            return;
        }
        field = std::move(value);
        if (observer) {
            observer(property);
        }
    }

    // One uninterrupted stretch on the main thread, so an observer never sees half a load.
    void apply(LoadResult& result, bool appends, std::int64_t limit) {
        assign(isLoading, false, Property::isLoading);
        if (result.page) {
            // A page that reached the limit means older events may remain: with a limit of 100,
            // 100 returned events set hasMore and 37 clear it. When exactly 100 remained, the next
            // loadMore gets an empty page, which then clears it.
            const bool full = result.page->size() == static_cast<std::size_t>(limit);
            if (appends) {
                // A page only ever adds older events: appending in place spares copying and comparing
                // every event already shown, which grew with each page.
                if (!result.page->empty()) {
                    events.insert(events.end(), std::make_move_iterator(result.page->begin()),
                                  std::make_move_iterator(result.page->end()));
                    if (observer) {
                        observer(Property::events);
                    }
                }
            } else {
                // A reload replaces the whole list, and assign's comparison keeps an unchanged
                // reload from notifying.
                assign(events, std::move(*result.page), Property::events);
            }
            // Only a loaded page touches hasMore; a failed page keeps the previous value.
            assign(hasMore, full, Property::hasMore);
        }
        if (result.receipts) {
            assign(receipts, std::move(*result.receipts), Property::receipts);
        }
        // Rejoined after every load because the matching uses both lists; when the page failed,
        // the new receipts are joined to the events already shown.
        ReceiptsByEvent joined = RestoreMatching::match(receipts, events, RestoreMatching::tolerance);
        assign(receiptsByEvent, std::move(joined), Property::receiptsByEvent);
        std::optional<std::string> error;
        // Messages are joined by newlines in order. With no failures, error stays empty, which
        // clears an earlier loadError.
        for (const std::string& failure : result.failures) {
            error = error ? *error + "\n" + failure : failure;
        }
        assign(loadError, std::move(error), Property::loadError);
    }
};

HistoryModel::HistoryModel(std::shared_ptr<SnapshotStore> store, std::shared_ptr<ReceiptReading> receiptStore,
                           TaskQueue background, TaskQueue main)
    : state_(std::make_shared<State>()) {
    state_->store = std::move(store);
    state_->receiptStore = std::move(receiptStore);
    state_->background = std::move(background);
    state_->main = std::move(main);
}

// A load still running holds the state only weakly: its result is dropped once the model is gone.
HistoryModel::~HistoryModel() = default;

void HistoryModel::setObserver(std::function<void(Property)> observer) {
    state_->observer = std::move(observer);
}

void HistoryModel::reload() {
    // After paging to, say, 250 events, a reload asks for 250 rather than 100, so the shown list
    // does not shrink.
    const auto shown = static_cast<std::int64_t>(state_->events.size());
    loadPage(shown > pageSize ? shown : pageSize, std::nullopt);
}

void HistoryModel::loadMore() {
    // The isLoading check keeps two appends from starting with the same cursor and adding one page
    // twice.
    if (!state_->hasMore || state_->isLoading || state_->events.empty()) {
        return;
    }
    // The oldest shown event is the cursor; the store returns the events that come after it in
    // paging order.
    loadPage(pageSize, state_->events.back());
}

void HistoryModel::loadPage(std::int64_t limit, std::optional<HistoryEvent> after) {
    State& state = *state_;
    // Without a store nothing starts, so isLoading never turns true and every property keeps its
    // initial value.
    if (!state.store) {
        return;
    }
    // Taking the token here makes any load started later, such as a reload during a loadMore, turn
    // this one stale.
    const RequestGeneration::Token token = state.generation.next();
    // Only apply of the current load sets this back to false; a stale load's result never does.
    state.assign(state.isLoading, true, Property::isLoading);

    std::weak_ptr<State> weakState = state_;
    // The store pointers and the main queue are captured by value so the background work never
    // reads State, which belongs to the main thread.
    state.background([weakState, store = state.store, receiptStore = state.receiptStore, main = state.main,
                      limit, after = std::move(after), token]() mutable {
        auto result = std::make_shared<LoadResult>();
        try {
            result->page = store->events(limit, after ? &*after : nullptr);
        } catch (...) {
            result->failures.push_back(velmora::shared::displayMessage(std::current_exception()));
        }
        try {
            // Receipts are read again on every load, appends included, so the join always sees the
            // receipt store's current list.
            if (receiptStore) {
                result->receipts = receiptStore->allEntries();
            }
        } catch (...) {
            result->failures.push_back(velmora::shared::displayMessage(std::current_exception()));
        }
        const bool appends = after.has_value();
        main([weakState, result, appends, limit, token] {
            const std::shared_ptr<State> state = weakState.lock();
            // A newer load started meanwhile: nothing of this one shows, not even its failures.
            if (!state || !state->generation.isCurrent(token)) {
                return;
            }
            state->apply(*result, appends, limit);
        });
    });
}

const std::vector<HistoryEvent>& HistoryModel::events() const {
    return state_->events;
}
const std::vector<ReceiptEntry>& HistoryModel::receipts() const {
    return state_->receipts;
}
const HistoryModel::ReceiptsByEvent& HistoryModel::receiptsByEvent() const {
    return state_->receiptsByEvent;
}
bool HistoryModel::hasMore() const {
    return state_->hasMore;
}
bool HistoryModel::isLoading() const {
    return state_->isLoading;
}
const std::optional<std::string>& HistoryModel::loadError() const {
    return state_->loadError;
}

}  // namespace ostrakit
