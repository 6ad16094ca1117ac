/*
 * Tests FreshScanRequests::freshSnapshot against FakeEngine, an in-memory ScanStateFeed. Each
 * subscription of the fake holds at most one pending state, guarded by the engine's mutex and
 * condition variable. freshSnapshot must request one scan and return the first idle state that has
 * a snapshot and a last-check time at or after the given date, the current state included. It must
 * also drop its subscription before returning. The cases cover states sent during requestScan, an
 * engine that has already finished, and a stop token that ends the wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Ostrakit/Actions/ScanRequesting.hpp"

namespace ostrakit {
namespace {

using velmora::support::Date;

// The engine's broadcast as the request sees it: each subscription buffers only the newest state not
// yet taken; finish() ends every stream after what it holds.
class FakeEngine final : public ScanStateFeed {
  public:
    class Subscription final : public ScanStateSubscription {
      public:
        // The engine's current state starts out pending, so the first next() yields it at once.
        Subscription(FakeEngine& engine, ScanStateView initial) : engine_(engine), pending_(std::move(initial)) {}
        // Unregisters under the engine's lock, so later sends never write into a destroyed
        // subscription and subscriberCount drops back to zero.
        ~Subscription() override {
            std::lock_guard lock(engine_.mutex_);
            std::erase(engine_.subscriptions_, this);
        }
        std::optional<ScanStateView> next(std::stop_token stop) override {
            std::unique_lock lock(engine_.mutex_);
            // Returns on a pending state, on finish or on a stop. Anything pending is handed out
            // even after finish; otherwise next() returns nullopt.
            engine_.changed_.wait(lock, stop, [&] { return pending_ || engine_.finished_; });
            if (!pending_) {
                return std::nullopt;
            }
            // Taking the state empties the slot. A newer send overwrites a state nobody has taken
            // yet, so states in between can be lost.
            return std::exchange(pending_, std::nullopt);
        }

      private:
        friend class FakeEngine;
        FakeEngine& engine_;
        std::optional<ScanStateView> pending_;
    };

    std::unique_ptr<ScanStateSubscription> subscribe() override {
        std::lock_guard lock(mutex_);
        auto subscription = std::make_unique<Subscription>(*this, current_);
        // A subscription made after finish is not registered. It yields only its initial state and
        // then nullopt.
        if (!finished_) {
            subscriptions_.push_back(subscription.get());
        }
        return subscription;
    }
    void requestScan() override {
        std::lock_guard lock(mutex_);
        ++scanRequests;
        // Runs with the mutex held, so onRequest must use sendLocked. Calling send would lock the
        // non-recursive mutex a second time.
        if (onRequest) {
            onRequest();
        }
    }

    // Callable under the engine's lock (from onRequest) or from outside.
    void sendLocked(ScanStateView state) {
        current_ = state;
        for (Subscription* subscription : subscriptions_) {
            subscription->pending_ = state;
        }
        changed_.notify_all();
    }
    void send(ScanStateView state) {
        std::lock_guard lock(mutex_);
        sendLocked(std::move(state));
    }
    // Clearing the list means later sends reach no one. The notify wakes every waiter so it can
    // take what it holds and end.
    void finish() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        subscriptions_.clear();
        changed_.notify_all();
    }
    std::size_t subscriberCount() {
        std::lock_guard lock(mutex_);
        return subscriptions_.size();
    }

    std::atomic<int> scanRequests = 0;
    std::function<void()> onRequest;

  private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    ScanStateView current_;
    std::vector<Subscription*> subscriptions_;
    bool finished_ = false;
};

// Without checkedAt the last-check time stays unset. takenAt only marks which state freshSnapshot
// picked.
ScanStateView idle(std::optional<double> checkedAt, bool withSnapshot = true, double takenAt = 0) {
    ScanStateView state;
    if (checkedAt) {
        state.lastCheckedAt = Date{*checkedAt};
    }
    if (withSnapshot) {
        auto snapshot = std::make_shared<Snapshot>();
        snapshot->takenAt = Date{takenAt};
        state.snapshot = snapshot;
    }
    return state;
}

TEST(FreshScanRequestsTests, TakesTheFirstIdleStateCheckedAtOrAfterSinceWithASnapshot) {
    struct Case {
        const char* name;
        ScanStateView current;
        std::vector<ScanStateView> broadcast;
        std::optional<double> expectedTakenAt;
    };
    // Checked at 200, after the since date of 100, and with a snapshot, so only isScanning can
    // disqualify it.
    ScanStateView scanning = idle(200, true, 7);
    scanning.isScanning = true;
    const std::vector<Case> cases{
        {"current state passes at once", idle(150, true, 1), {}, 1},
        {"equal to since passes", idle(100, true, 2), {}, 2},
        {"older state waits for the scan", idle(99, true, 3), {idle(120, true, 4)}, 4},
        {"scanning is skipped, whatever its time", idle(50), {scanning, idle(130, true, 5)}, 5},
        {"idle without snapshot is skipped", idle(50), {idle(140, false), idle(141, true, 6)}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = std::make_shared<FakeEngine>();
        engine->send(c.current);
        // The requested scan's states arrive while the request is being made: none may pass unseen.
        engine->onRequest = [&engine, &c] {
            for (const ScanStateView& state : c.broadcast) {
                engine->sendLocked(state);
            }
        };
        FreshScanRequests requests(engine);
        // Every case uses the since date 100. The boundary case at 100 shows that an equal time
        // passes.
        const auto snapshot = requests.freshSnapshot(Date{100});
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->takenAt, Date{*c.expectedTakenAt});
        // Exactly one scan is requested, even when the current state already qualifies.
        EXPECT_EQ(engine->scanRequests, 1);
        EXPECT_EQ(engine->subscriberCount(), 0u);
    }
}

TEST(FreshScanRequestsTests, AStoppedEngineAnswersWithoutWaiting) {
    // On a finished engine only the current state can answer. 150 passes and 50 does not, and the
    // scan is still requested once.
    for (const auto& [current, found] : std::vector<std::pair<ScanStateView, bool>>{{idle(150), true}, {idle(50), false}}) {
        auto engine = std::make_shared<FakeEngine>();
        engine->send(current);
        engine->finish();
        FreshScanRequests requests(engine);
        EXPECT_EQ(requests.freshSnapshot(Date{100}).has_value(), found);
        EXPECT_EQ(engine->scanRequests, 1);
    }
}

TEST(FreshScanRequestsTests, AStopEndsTheWaitWithNothingAndEndsTheSubscription) {
    auto engine = std::make_shared<FakeEngine>();
    engine->send(idle(50));
    FreshScanRequests requests(engine);
    // Starts with a value, so the check below proves the stop wrote nullopt into it.
    std::optional<Snapshot> result = Snapshot();
    std::jthread waiter([&](std::stop_token stop) { result = requests.freshSnapshot(Date{100}, stop); });
    // Spins until the waiter has requested the scan and subscribed, so the stop lands inside the
    // wait.
    while (engine->scanRequests == 0 || engine->subscriberCount() == 0) {
        std::this_thread::yield();
    }
    waiter.request_stop();
    waiter.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(engine->subscriberCount(), 0u);
}

}  // namespace
}  // namespace ostrakit
