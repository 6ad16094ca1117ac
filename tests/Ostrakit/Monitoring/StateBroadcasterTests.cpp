/*
 * Tests a broadcaster that hands each subscriber the newest state rather than a queue of all
 * states. Each subscription starts with its own initial value, and a later send replaces whatever
 * that subscriber has not yet read. A subscriber leaves when it is destroyed or when `next` sees a
 * stop request. `finish` ends every stream once its held value has been read. The tests also cover
 * a send racing a subscription, and equality of MonitoringState field by field, with snapshots
 * compared by content. `available` yields nullopt once nothing new is held.
 */
#include "Ostrakit/Monitoring/StateBroadcaster.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Ostrakit/Monitoring/MonitoringState.hpp"
#include "tests/Ostrakit/Monitoring/MonitoringFakes.hpp"

namespace ostrakit {
namespace {

using testing::available;

// Three sends before any read collapse into one. Both the fresh subscriber (initial 10) and the
// one that already read its 0 see only 3, so values are replaced, not queued.
TEST(StateBroadcasterTests, EachSubscriberStartsWithItsInitialValueAndThenReadsTheNewest) {
    StateBroadcaster<int> broadcaster;
    auto quiet = broadcaster.subscribe(0);
    EXPECT_EQ(available(quiet), 0);
    EXPECT_EQ(available(quiet), std::nullopt);

    auto slow = broadcaster.subscribe(10);
    for (int value : {1, 2, 3}) {
        broadcaster.send(value);
    }
    EXPECT_EQ(available(slow), 3);
    EXPECT_EQ(available(quiet), 3);
}

TEST(StateBroadcasterTests, ASubscriberThatLeavesIsRemovedAndMissesLaterValues) {
    StateBroadcaster<int> broadcaster;
    auto stays = broadcaster.subscribe(0);
    {
        auto discarded = broadcaster.subscribe(0);
        EXPECT_EQ(broadcaster.subscriberCount(), 2u);
    }
    auto cancelled = broadcaster.subscribe(0);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(cancelled.next(stop.get_token()), std::nullopt);
    // The count is 1 rather than 3. The discarded subscriber left at the end of its scope, and the
    // cancelled one left when `next` saw the stop already requested.
    EXPECT_EQ(broadcaster.subscriberCount(), 1u);
    broadcaster.send(5);
    // Once removed, the cancelled stream stays ended, even though a value was sent after it left.
    EXPECT_EQ(cancelled.next(), std::nullopt);
    EXPECT_EQ(stays.next(), 5);
}

// After `finish`, a stream that still holds an unread value delivers it and then ends. A stream
// already read ends at once, and the send that follows reaches nobody.
TEST(StateBroadcasterTests, FinishEndsEveryStreamAfterWhatItHoldsAndLaterSubscribersGetTheirInitialValue) {
    StateBroadcaster<int> broadcaster;
    auto pending = broadcaster.subscribe(0);
    auto read = broadcaster.subscribe(0);
    EXPECT_EQ(read.next(), 0);
    broadcaster.finish();
    broadcaster.send(9);
    EXPECT_EQ(pending.next(), 0);
    EXPECT_EQ(pending.next(), std::nullopt);
    EXPECT_EQ(read.next(), std::nullopt);
    EXPECT_EQ(broadcaster.subscriberCount(), 0u);

    // A subscriber joining after `finish` still gets its own initial value once, then the end,
    // because the broadcaster stays finished.
    auto late = broadcaster.subscribe(4);
    EXPECT_EQ(late.next(), 4);
    EXPECT_EQ(late.next(), std::nullopt);
}

// Copies made while sending tell the test that a send reached the subscriber.
struct Probe {
    // The flag is static and atomic so that the sender thread's copy can be seen from the test
    // thread without passing the Probe around.
    static inline std::atomic<bool> sentToSubscriber{false};
    int value = 0;
    Probe(int v) : value(v) {}
    Probe(const Probe& other) : value(other.value) { sentToSubscriber = true; }
    // Moves are defaulted and leave the flag alone, so only a copy counts as a delivery.
    Probe(Probe&&) noexcept = default;
    Probe& operator=(const Probe&) = default;
    Probe& operator=(Probe&&) noexcept = default;
};

// A send from another thread that reaches a new subscriber must not be overwritten by the older
// initial value: the subscriber would keep a stale state with nothing newer to come.
TEST(StateBroadcasterTests, ASendRacingASubscriptionIsNeverOverwrittenByTheInitialValue) {
    // The race window is small, so it is tried many times; each round builds a fresh broadcaster
    // and clears the flag.
    for (int round = 0; round < 2000; ++round) {
        StateBroadcaster<Probe> broadcaster;
        Probe::sentToSubscriber = false;
        std::atomic<bool> go{false};
        // The sender spins on `go` so that its send starts as close as possible to the
        // subscription on the test thread.
        std::jthread sender([&] {
            while (!go) {
            }
            broadcaster.send(Probe(1));
        });
        go = true;
        auto stream = broadcaster.subscribe(Probe(0));
        sender.join();
        int last = -1;
        // Draining every value without waiting leaves `last` at the final one the stream holds, or
        // -1 if it held none.
        while (auto value = available(stream)) {
            last = value->value;
        }
        // The check applies only in rounds where the send copied into the subscriber. Otherwise
        // the initial 0 alone is an acceptable result.
        if (Probe::sentToSubscriber) {
            ASSERT_EQ(last, 1) << "round " << round;
        }
    }
}

// A copy of `base` whose snapshot is a different pointer to an equal Snapshot must compare equal;
// each lambda then changes exactly one field, which must make the states unequal.
TEST(MonitoringStateTests, EqualityComparesEveryFieldAndSnapshotsByContent) {
    Snapshot taken;
    taken.takenAt = velmora::support::Date{100};
    MonitoringState base;
    base.snapshot = std::make_shared<const Snapshot>(taken);
    base.lastCheckedAt = velmora::support::Date{100};

    MonitoringState same = base;
    same.snapshot = std::make_shared<const Snapshot>(taken);
    EXPECT_EQ(base, same);

    std::vector<std::function<void(MonitoringState&)>> changes{
        [](MonitoringState& s) { s.snapshot = nullptr; },
        [&](MonitoringState& s) {
            Snapshot later = taken;
            later.takenAt = velmora::support::Date{101};
            s.snapshot = std::make_shared<const Snapshot>(later);
        },
        [](MonitoringState& s) { s.findings.push_back(RiskFinding{}); },
        [](MonitoringState& s) { s.lastCheckedAt.reset(); },
        [](MonitoringState& s) { s.isScanning = true; },
        [](MonitoringState& s) { s.unreadCount = 1; },
        [](MonitoringState& s) {
            s.recentEvents.push_back(HistoryEvent{
                velmora::support::UUID::random(),
                ChangeEvent(ChangeEvent::Kind::added, std::nullopt, ChangeSubject::installedApp(InstalledApp{}),
                            velmora::support::Date{100}),
                false});
        },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        MonitoringState changed = base;
        changes[i](changed);
        // The index is streamed so that a failure names the field that equality ignored.
        EXPECT_NE(base, changed) << i;
    }
    // Two defaults compare equal, so two null snapshots count as the same.
    EXPECT_EQ(MonitoringState{}, MonitoringState{});
}

}  // namespace
}  // namespace ostrakit
