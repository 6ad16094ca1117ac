/*
 * Drives HistoryModel against fake stores and two manual queues to pin its paging, reloading,
 * receipt join and error handling. Loads are handed to the background queue, which calls
 * FakeStore::events and FakeReceipts::allEntries. Their results are applied through the main
 * queue, where the model updates its properties and notifies the observer with each changed
 * Property. Because both queues run only on request, tests can interleave loads, supersede them,
 * or destroy the model between the two steps. Events are newest first, and receipts join agent
 * removals by event id or by matching item and time within 600 seconds.
 */
#include "Ostrakit/History/HistoryModel.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "tests/Ostrakit/History/HistoryTestSupport.hpp"

namespace ostrakit {
namespace {

using testing::grantEvent;
using velmora::support::Date;
using velmora::support::UUID;
using Property = HistoryModel::Property;

// Work handed to a queue runs only when the test says so.
struct ManualQueue {
    // runAll checks for emptiness on every turn, so it also runs work queued by the work it is
    // draining.
    std::deque<std::function<void()>> items;
    HistoryModel::TaskQueue queue() {
        return [this](std::function<void()> work) { items.push_back(std::move(work)); };
    }
    void runAll() {
        while (!items.empty()) {
            auto work = std::move(items.front());
            items.pop_front();
            work();
        }
    }
};

// The removal of the user agent "c<n>" (from launchd, with its property list) detected at `at`.
ChangeEvent agentRemoval(int n, double at) {
    AutostartItem item = testing::autostartItem("c" + std::to_string(n));
    item.plistPath = "/Users/anna/Library/LaunchAgents/c" + std::to_string(n) + ".plist";
    return ChangeEvent(ChangeEvent::Kind::removed, ChangeSubject::autostartItem(std::move(item)),
                       std::nullopt, Date{at});
}

// Newest first, one second apart; every third event is a grant change, the others agent removals.
std::vector<HistoryEvent> makeEvents(int first, int count) {
    std::vector<HistoryEvent> events;
    for (int i = first; i < first + count; ++i) {
        const double at = 100'000 - i;
        events.push_back(
            HistoryEvent{UUID::random(), i % 3 == 2 ? grantEvent(i, at) : agentRemoval(i, at), false});
    }
    return events;
}

// Serves pages from a fixed newest-first list, or fails.
class FakeStore final : public SnapshotStore {
  public:
    // The whole history, newest first. A page is the run of events that follows the given one.
    std::vector<HistoryEvent> all;
    bool fails = false;
    struct Call {
        std::int64_t limit;
        std::optional<UUID> after;
    };
    // Every events call is recorded, including one that then throws, so tests can check the limits
    // and cursors asked for.
    std::vector<Call> calls;

    using SnapshotStore::events;
    std::optional<Snapshot> latestSnapshot() override { return std::nullopt; }
    std::vector<HistoryEvent> save(const Snapshot&, const std::vector<ChangeEvent>&) override { return {}; }
    void markChecked(Date) override {}
    std::optional<Date> lastCheckedAt() override { return std::nullopt; }
    std::vector<HistoryEvent> events(std::int64_t limit, const HistoryEvent* after) override {
        calls.push_back(Call{limit, after ? std::optional(after->id) : std::nullopt});
        if (fails) {
            throw std::runtime_error("Verlauf kaputt");
        }
        std::size_t start = 0;
        // The cursor is located by id and the page starts just after it. An id not in the list
        // leaves start past the end, which gives an empty page.
        if (after != nullptr) {
            while (start < all.size() && all[start].id != after->id) {
                ++start;
            }
            ++start;
        }
        std::vector<HistoryEvent> page;
        for (std::size_t i = start; i < all.size() && static_cast<std::int64_t>(page.size()) < limit; ++i) {
            page.push_back(all[i]);
        }
        return page;
    }
    std::int64_t unreadCount() override { return 0; }
    void markAllRead() override {}
    void deleteEvents(Date) override {}
};

class FakeReceipts final : public ReceiptReading {
  public:
    std::vector<ReceiptEntry> entries;
    bool fails = false;
    std::vector<ReceiptEntry> allEntries() override {
        if (fails) {
            throw std::runtime_error("Wiederherstellungsbelege nicht lesbar: kaputt");
        }
        return entries;
    }
};

// A receipt that names its event.
ReceiptEntry receiptFor(const HistoryEvent& event) {
    // Names its event's id, so it joins by id alone.
    return ReceiptEntry{UUID::random(), RemovalReceipt{"label", "/backup/x.plist", false, true, true},
                        "label", Date{1}, event.id};
}

// A receipt without event identifier for the agent "c<n>", removed `after` seconds after `event` was
// detected: joined only by comparing item and time.
ReceiptEntry unnamedReceipt(int n, const HistoryEvent& event, double after) {
    // Without an event id, this receipt can only be joined by comparing its label and time. Its
    // date lies `after` seconds past the event's detection.
    const std::string label = "c" + std::to_string(n);
    return ReceiptEntry{UUID::random(),
                        RemovalReceipt{label, "/Library/Velmora/Backups/ID/LaunchAgents/" + label + ".plist",
                                       false, true, true},
                        label, event.event.detectedAt().addingSeconds(after), std::nullopt};
}

struct HistoryModelTest : ::testing::Test {
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    std::shared_ptr<FakeReceipts> receipts = std::make_shared<FakeReceipts>();
    ManualQueue background;
    ManualQueue main;
    std::vector<Property> notified;
    // Declared after the fakes, queues and notified list, so all of them exist when this
    // initializer builds the model.
    std::unique_ptr<HistoryModel> model = makeModel(store);

    std::unique_ptr<HistoryModel> makeModel(std::shared_ptr<SnapshotStore> withStore) {
        auto made =
            std::make_unique<HistoryModel>(std::move(withStore), receipts, background.queue(), main.queue());
        made->setObserver([this](Property property) { notified.push_back(property); });
        return made;
    }
    // Background first, because the background work is what queues the results that the main queue
    // applies.
    void finishLoads() {
        background.runAll();
        main.runAll();
    }
};

TEST_F(HistoryModelTest, WithoutAStoreNothingEverChanges) {
    // With no store, reload and loadMore change nothing and send no notification.
    model = makeModel(nullptr);
    model->reload();
    model->loadMore();
    finishLoads();
    EXPECT_TRUE(model->events().empty());
    EXPECT_TRUE(model->receipts().empty());
    EXPECT_FALSE(model->isLoading());
    EXPECT_FALSE(model->hasMore());
    EXPECT_EQ(model->loadError(), std::nullopt);
    EXPECT_TRUE(notified.empty());
}

TEST_F(HistoryModelTest, PagesReloadsAndAppends) {
    store->all = makeEvents(0, 250);
    // One receipt names its event, one is joined by comparison, one lies beyond the tolerance, and one
    // names a grant change, which never takes a receipt.
    receipts->entries = {receiptFor(store->all[150]), unnamedReceipt(151, store->all[151], 600),
                         unnamedReceipt(153, store->all[153], 601), receiptFor(store->all[152])};

    model->reload();
    // A reload sets isLoading at once, before either queue runs.
    EXPECT_TRUE(model->isLoading());
    finishLoads();
    EXPECT_EQ(store->calls.back().limit, 100);
    EXPECT_EQ(model->events().size(), 100u);
    EXPECT_TRUE(model->hasMore());
    EXPECT_EQ(model->receipts(), receipts->entries);
    // The receipt's event is not loaded yet.
    EXPECT_TRUE(model->receiptsByEvent().empty());
    EXPECT_EQ(notified, (std::vector<Property>{Property::isLoading, Property::isLoading, Property::events,
                                               Property::hasMore, Property::receipts}));

    model->loadMore();
    finishLoads();
    EXPECT_EQ(store->calls.back().limit, 100);
    // loadMore passes the last shown event, index 99, as the cursor.
    EXPECT_EQ(store->calls.back().after, store->all[99].id);
    EXPECT_EQ(model->events().size(), 200u);
    // After the second page, 150 joins by id and 151 by time at 600 seconds. Event 153 at 601
    // seconds, and the receipt naming grant event 152, stay out.
    EXPECT_EQ(model->receiptsByEvent(),
              (HistoryModel::ReceiptsByEvent{{store->all[150].id, receipts->entries[0]},
                                             {store->all[151].id, receipts->entries[1]}}));

    model->loadMore();
    finishLoads();
    EXPECT_EQ(model->events().size(), 250u);
    EXPECT_FALSE(model->hasMore());
    const std::size_t callsBefore = store->calls.size();
    model->loadMore();
    // With hasMore false, loadMore makes no store call.
    EXPECT_EQ(store->calls.size(), callsBefore);

    // A reload asks for all that is shown; newer events push the oldest off the end.
    store->all.insert(store->all.begin(), HistoryEvent{UUID::random(), grantEvent(999, 5000), false});
    model->reload();
    finishLoads();
    // The reload asks from the top for as many events as are shown, 250. One new event pushes the
    // oldest out, and a full result sets hasMore again.
    EXPECT_EQ(store->calls.back().limit, 250);
    EXPECT_EQ(store->calls.back().after, std::nullopt);
    EXPECT_EQ(model->events().front(), store->all.front());
    EXPECT_EQ(model->events().size(), 250u);
    EXPECT_TRUE(model->hasMore());
}

// hasMore follows whether the last page came back full. Exactly 100 events leaves it true until an
// empty follow-up page comes back, while 99 ends it at once.
TEST_F(HistoryModelTest, AFullLastPageMayBeFollowedByAnEmptyOne) {
    store->all = makeEvents(0, 100);
    model->reload();
    finishLoads();
    EXPECT_TRUE(model->hasMore());
    model->loadMore();
    finishLoads();
    EXPECT_EQ(model->events().size(), 100u);
    EXPECT_FALSE(model->hasMore());

    store->all = makeEvents(0, 99);
    model->reload();
    finishLoads();
    EXPECT_FALSE(model->hasMore());
}

TEST_F(HistoryModelTest, OnlyTheNewestLoadIsApplied) {
    store->all = makeEvents(0, 150);
    model->reload();
    finishLoads();

    // A reload while a loadMore runs: the appended page is lost.
    model->loadMore();
    model->loadMore();  // ignored: a load is running
    store->all = makeEvents(500, 150);
    model->reload();
    // Nothing queued has reached the store yet, so the one call is the first reload's.
    EXPECT_EQ(store->calls.size(), 1u);
    background.runAll();
    EXPECT_EQ(store->calls.size(), 3u);
    // Each of the two background loads queued one main-queue item. Running only the older one
    // shows that a superseded result changes neither isLoading nor the events.
    ASSERT_EQ(main.items.size(), 2u);
    main.items.front()();
    main.items.pop_front();
    EXPECT_TRUE(model->isLoading()) << "the superseded load ended the loading state";
    EXPECT_EQ(model->events().size(), 100u);
    main.runAll();
    EXPECT_FALSE(model->isLoading());
    // The reload asked for the 100 events shown, and its page replaces them all.
    EXPECT_EQ(model->events(), std::vector<HistoryEvent>(store->all.begin(), store->all.begin() + 100));

    // A superseded failure is never shown.
    store->fails = true;
    // The failing reload is superseded before its result is applied, so its error never appears.
    model->reload();
    background.runAll();
    store->fails = false;
    model->reload();
    finishLoads();
    EXPECT_EQ(model->loadError(), std::nullopt);
}

TEST_F(HistoryModelTest, FailuresOfEitherStore) {
    store->all = makeEvents(0, 10);
    receipts->entries = {receiptFor(store->all[3])};
    model->reload();
    finishLoads();

    struct Case {
        bool storeFails;
        bool receiptsFail;
        std::optional<std::string> error;
    };
    // Each row reloads fresh data. A failing source keeps what was shown from it, the errors of
    // both are joined by a newline, and a clean reload clears the error.
    const Case cases[] = {
        {true, false, "Verlauf kaputt"},
        {false, true, "Wiederherstellungsbelege nicht lesbar: kaputt"},
        {true, true, "Verlauf kaputt\nWiederherstellungsbelege nicht lesbar: kaputt"},
        {false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto shownEvents = model->events();
        const auto shownReceipts = model->receipts();
        // What the stores would give now, when they answer.
        store->all = makeEvents(static_cast<int>(store->all.size()), 10);
        receipts->entries = {
            receiptFor(store->all[0].event.subject().is<AutostartItem>() ? store->all[0] : store->all[1])};
        store->fails = c.storeFails;
        receipts->fails = c.receiptsFail;
        model->reload();
        finishLoads();
        EXPECT_EQ(model->loadError(), c.error);
        EXPECT_EQ(model->events(), c.storeFails ? shownEvents : store->all);
        EXPECT_EQ(model->receipts(), c.receiptsFail ? shownReceipts : receipts->entries);
        // The join is made again from what the model holds now.
        EXPECT_EQ(model->receiptsByEvent(), RestoreMatching::match(model->receipts(), model->events(), 600));
        // In every error row here, the events and receipts shown come from different reloads, so
        // none of them pair up.
        EXPECT_EQ(model->receiptsByEvent().size(), c.error ? 0u : 1u);
    }
}

TEST_F(HistoryModelTest, AnUnchangedReloadOnlyTogglesLoading) {
    store->all = makeEvents(0, 20);
    receipts->entries = {receiptFor(store->all[1])};
    model->reload();
    finishLoads();
    notified.clear();
    model->reload();
    finishLoads();
    // Unchanged data notifies only the two isLoading changes, not events, hasMore or receipts.
    EXPECT_EQ(notified, (std::vector<Property>{Property::isLoading, Property::isLoading}));
}

TEST_F(HistoryModelTest, ALoadFinishingAfterTheModelIsGoneIsDropped) {
    // The model is destroyed while its result still waits on the main queue. Running that item
    // afterwards must not touch the destroyed model, and the test passes by not crashing.
    model->reload();
    background.runAll();
    model.reset();
    main.runAll();
    SUCCEED();
}

}  // namespace
}  // namespace ostrakit
