/*
 * Exercises ChangeNotifier, which gathers history events into a window opened by the first pending
 * event and then posts each one singly up to the individual limit, or one summary beyond it,
 * through a UserNotifying. A manual clock decides when windows end, and the Recorder fake records
 * posts and can hold or fail them, so each test steers timing by hand. An empty enqueue(...).get()
 * gives the notifier a turn before a check. flushNow() delivers at once, the destructor delivers
 * what is pending, and a failing clock sends events without a window.
 */
#include "Ostrakit/Monitoring/ChangeNotifier.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Ostrakit/History/ChangeDescription.hpp"
#include "Ostrakit/Monitoring/UNUserNotificationCenterNotifier.hpp"
#include "Support/Log.hpp"
#include "tests/Ostrakit/Monitoring/MonitoringFakes.hpp"
#include "tests/Ostrakit/Presentation/ChangeEventFixtures.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;
using namespace std::chrono_literals;
using velmora::support::LogCapture;
using velmora::support::LogLevel;
using velmora::support::ManualContinuousClock;
using velmora::support::UUID;
using D = NotificationDestination;

// One recorded post; the defaulted equality lets whole vectors of posts be compared.
struct Posted {
    std::string title;
    std::string body;
    std::string identifier;
    D destination;

    friend bool operator==(const Posted&, const Posted&) = default;
};

// Records every post. Can hold posts at a gate, to catch the notifier while it delivers, and can
// throw on one call.
class Recorder final : public UserNotifying {
  public:
    bool requestAuthorization() override { return true; }
    // Counts the call before the gate so a test can see that a delivery has begun while it is
    // held, then records the post and only afterwards throws, so the failing call still shows up
    // in posted().
    void post(const std::string& title, const std::string& body, const std::string& identifier,
              const D& destination) override {
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        posted_.push_back({title, body, identifier, destination});
        changed_.notify_all();
        // Call numbers start at 1 because the size is checked after the push; the default 0
        // therefore never throws.
        if (throwOnCall_ == posted_.size()) {
            throw std::runtime_error("Dienst weg");
        }
    }

    std::vector<Posted> posted() const {
        const std::lock_guard lock(mutex_);
        return posted_;
    }
    // Real time, as a bound only: the notifier's window never waits on it.
    bool waitForPosts(std::size_t count) const {
        std::unique_lock lock(mutex_);
        // Returns false after ten seconds instead of hanging, so ASSERT_TRUE fails the test when
        // the posts never come.
        return changed_.wait_for(lock, 10s, [&] { return posted_.size() >= count; });
    }
    bool waitForEntered(std::size_t count) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return entered_ >= count; });
    }
    // Waking all waiters releases any post() held at the gate once open_ is true.
    void setOpen(bool open) {
        const std::lock_guard lock(mutex_);
        open_ = open;
        changed_.notify_all();
    }
    void throwOn(std::size_t call) {
        const std::lock_guard lock(mutex_);
        throwOnCall_ = call;
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Posted> posted_;
    std::size_t entered_ = 0;
    std::size_t throwOnCall_ = 0;
    bool open_ = true;
};

HistoryEvent stored(ChangeEvent event) {
    return HistoryEvent{UUID::random(), std::move(event), false};
}

// Events of every kind of record, so that texts and destinations differ from one to the next.
std::vector<HistoryEvent> events(std::size_t count) {
    std::vector<HistoryEvent> list;
    for (std::size_t n = 0; n < count; ++n) {
        const std::string name = "App" + std::to_string(n);
        switch (n % 4) {
            case 0:
                list.push_back(stored(added(appOf(name, "1.0"))));
                break;
            case 1:
                list.push_back(stored(removed(itemOf("com.example." + name))));
                break;
            case 2:
                list.push_back(
                    stored(modified(checkOf(SecurityCheckKind::firewall, SecurityState::good),
                                    checkOf(SecurityCheckKind::firewall, SecurityState::critical))));
                break;
            default:
                list.push_back(stored(added(grantOf(name, "kTCCServiceCamera"))));
                break;
        }
    }
    return list;
}

// The post expected for one event on its own: its described title and body, its id as identifier
// and its event's destination.
Posted single(const HistoryEvent& event) {
    const auto text = ChangeDescription::of(event.event);
    return {text.title, text.body, event.id.uuidString(), D::forEvent(event.event)};
}

struct Fixture {
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<ManualContinuousClock> clock = std::make_shared<ManualContinuousClock>();
    // Uses the standard window and limit, which the tests below treat as ten seconds and three
    // events.
    ChangeNotifier notifier{recorder, ChangeNotifier::standardWindow, ChangeNotifier::standardIndividualLimit,
                            clock};
};

TEST(ChangeNotifierTests, UpToThreeSinglyMoreAsOneSummary) {
    // One nanosecond before the window's end nothing may be posted; at exactly ten seconds up to
    // three events go out singly and more go out as one summary.
    for (const std::size_t count : {1u, 2u, 3u, 4u, 7u}) {
        Fixture f;
        const auto batch = events(count);
        f.notifier.enqueue(batch).get();
        f.clock->advance(10s - 1ns);
        f.notifier.enqueue({}).get();
        EXPECT_TRUE(f.recorder->posted().empty()) << count;

        f.clock->advance(1ns);
        // For seven events one post is awaited: a summary titled "7 Änderungen", identified by the
        // first event's id and pointing to the history.
        ASSERT_TRUE(f.recorder->waitForPosts(count <= 3 ? count : 1)) << count;
        std::vector<Posted> expected;
        if (count <= 3) {
            for (const HistoryEvent& event : batch) {
                expected.push_back(single(event));
            }
        } else {
            std::vector<ChangeEvent> changes;
            for (const HistoryEvent& event : batch) {
                changes.push_back(event.event);
            }
            const auto summary = ChangeDescription::summarizing(changes);
            EXPECT_EQ(summary.title, std::to_string(count) + " Änderungen");
            expected.push_back(
                {summary.title, summary.body, "summary-" + batch.front().id.uuidString(), D{D::History{}}});
        }
        // flushNow() drains anything left, so a stray extra post would show up in the comparison.
        f.notifier.flushNow().get();
        EXPECT_EQ(f.recorder->posted(), expected) << count;
    }
}

// The window is fixed at the first event's arrival: an event at 9 s joins it without extending it,
// so both go out at 10 s.
TEST(ChangeNotifierTests, TheWindowOpensWithTheFirstEventAndDoesNotMove) {
    Fixture f;
    const auto first = events(1);
    const auto second = events(2);
    f.notifier.enqueue(first).get();
    f.clock->advance(9s);
    f.notifier.enqueue({second[1]}).get();
    f.clock->advance(1s - 1ns);
    f.notifier.enqueue({}).get();
    EXPECT_TRUE(f.recorder->posted().empty());

    // Hold the delivery: events that arrive while the batch is posted open a window of their own.
    f.recorder->setOpen(false);
    f.clock->advance(1ns);
    // Only once post() has been entered is the delivery under way, so the third event arrives
    // during it.
    ASSERT_TRUE(f.recorder->waitForEntered(1));
    const auto third = events(3);
    f.notifier.enqueue({third[2]}).get();
    f.recorder->setOpen(true);
    ASSERT_TRUE(f.recorder->waitForPosts(2));
    EXPECT_EQ(f.recorder->posted(), (std::vector<Posted>{single(first[0]), single(second[1])}));

    // The third event's window opened at clock 10 s, so it ends at 20 s; one nanosecond short of
    // that, only the first two are posted.
    f.clock->advance(10s - 1ns);
    f.notifier.enqueue({}).get();
    EXPECT_EQ(f.recorder->posted().size(), 2u);
    f.clock->advance(1ns);
    ASSERT_TRUE(f.recorder->waitForPosts(3));
    EXPECT_EQ(f.recorder->posted().back(), single(third[2]));
}

// flushNow() with nothing pending and an empty enqueue post nothing, even an hour later; a flushed
// batch goes out at 3 s, and its cancelled window adds nothing when it would have ended.
TEST(ChangeNotifierTests, FlushNowDeliversAtOnceAndTheCancelledWindowStaysSilent) {
    Fixture f;
    f.notifier.flushNow().get();
    f.notifier.enqueue({}).get();
    f.clock->advance(1h);
    f.notifier.flushNow().get();
    EXPECT_TRUE(f.recorder->posted().empty());

    const auto batch = events(2);
    f.notifier.enqueue(batch).get();
    f.clock->advance(3s);
    f.notifier.flushNow().get();
    EXPECT_EQ(f.recorder->posted(), (std::vector<Posted>{single(batch[0]), single(batch[1])}));

    f.clock->advance(1h);
    f.notifier.enqueue({}).get();
    f.notifier.flushNow().get();
    EXPECT_EQ(f.recorder->posted().size(), 2u);
}

TEST(ChangeNotifierTests, AWindowThatEndsAsFlushNowRunsDeliversOnce) {
    // The window's end and flushNow() race; whichever order they take, the batch goes out once.
    for (int round = 0; round < 25; ++round) {
        Fixture f;
        const auto batch = events(4);
        f.notifier.enqueue(batch).get();
        // The clock reaches exactly ten seconds, ending the window, and flushNow() is called
        // straight after; the 25 rounds give both orders a chance.
        f.clock->advance(10s);
        f.notifier.flushNow().get();
        f.clock->advance(1h);
        f.notifier.flushNow().get();
        // Four events exceed the limit of three, so the single post is the summary.
        ASSERT_EQ(f.recorder->posted().size(), 1u) << round;
        EXPECT_EQ(f.recorder->posted()[0].identifier, "summary-" + batch[0].id.uuidString());
    }
}

TEST(ChangeNotifierTests, ABurstOfAThousandEventsGivesOneSummary) {
    Fixture f;
    const auto burst = events(1000);
    for (const HistoryEvent& event : burst) {
        // Only the last future is waited on; the test expects every earlier enqueue to have been
        // taken in by then.
        f.notifier.enqueue({event});
    }
    f.notifier.enqueue({}).get();
    f.clock->advance(10s);
    ASSERT_TRUE(f.recorder->waitForPosts(1));
    f.notifier.flushNow().get();
    const auto posted = f.recorder->posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].title, "1000 Änderungen");
    EXPECT_EQ(posted[0].identifier, "summary-" + burst[0].id.uuidString());
    EXPECT_EQ(posted[0].destination, D{D::History{}});
    // The summary body lists the first events' lines and ends with an ellipsis; here two lines are
    // shown.
    EXPECT_EQ(posted[0].body,
              "App installiert: App0 1.0 (Nicht prüfbar).\n"
              "Autostart-Eintrag entfernt: com.example.App1 (LaunchAgent).\n…");
}

// The platform's centre, failing the second request.
class FailingCentre final : public velmora::platform::NotificationCenter {
  public:
    // Identifiers of every request passed to add(), in call order.
    std::vector<std::string> added;

    void setNotificationCategories(const std::set<std::string>&) override {}
    velmora::platform::NotificationAuthorizationAnswer requestAuthorization(unsigned) override {
        return {true, {}};
    }
    std::int64_t authorizationStatus() override { return authorized; }
    // Returns an error text for the second request and nullopt for all others.
    std::optional<std::string> add(const velmora::platform::NotificationRequest& request) override {
        added.push_back(request.identifier);
        if (added.size() == 2) {
            return "Kein Benachrichtigungsdienst erreichbar";
        }
        return std::nullopt;
    }
    void setResponseHandler(std::function<void(const velmora::platform::NotificationResponse&)>) override {}
};

TEST(ChangeNotifierTests, AFailedDeliveryDoesNotStopTheBatch) {
    const auto batch = events(3);
    std::vector<std::string> ids;
    for (const HistoryEvent& event : batch) {
        ids.push_back(event.id.uuidString());
    }
    {
        // Through the real adapter: it logs the failure and returns.
        auto centre = std::make_shared<FailingCentre>();
        const LogCapture capture;
        // Window of 10 s and limit of 3, so the three events go out singly, in order.
        ChangeNotifier notifier(std::make_shared<UNUserNotificationCenterNotifier>(centre), 10s, 3,
                                std::make_shared<ManualContinuousClock>());
        notifier.enqueue(batch).get();
        notifier.flushNow().get();
        // All three identifiers reach the centre even though the second fails, and exactly one
        // error is logged.
        EXPECT_EQ(centre->added, ids);
        std::size_t errors = 0;
        for (const auto& entry : capture.entries()) {
            errors += entry.level == LogLevel::error ? 1 : 0;
        }
        EXPECT_EQ(errors, 1u);
    }
    {
        // A notifier that throws against its promise does not stop the batch either.
        Fixture f;
        // The second post throws after it has been recorded; the third must still be posted, and
        // the failure is the last log entry.
        f.recorder->throwOn(2);
        const LogCapture capture;
        f.notifier.enqueue(batch).get();
        f.notifier.flushNow().get();
        EXPECT_EQ(f.recorder->posted().size(), 3u);
        ASSERT_FALSE(capture.entries().empty());
        EXPECT_EQ(capture.entries().back().message, "Benachrichtigung nicht zugestellt: Dienst weg");
    }
}

TEST(ChangeNotifierTests, DestroyingTheNotifierDeliversWhatIsPending) {
    auto recorder = std::make_shared<Recorder>();
    const auto batch = events(2);
    {
        ChangeNotifier notifier(recorder, 10s, 3, std::make_shared<ManualContinuousClock>());
        notifier.enqueue(batch).get();
    }
    // Both events were posted by the time the scope closed, although the clock never moved and
    // flushNow() was never called.
    EXPECT_EQ(recorder->posted(), (std::vector<Posted>{single(batch[0]), single(batch[1])}));
}

TEST(ChangeNotifierTests, AClockThatFailsSendsTheEventsAtOnceAndTheNextWindowWorks) {
    struct Case {
        const char* seam;
        // Whether the clock fails already when the window opens, or only while it is waited out.
        bool failsOnOpening;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"opening the window", true, "Sammelfenster nicht geöffnet: Uhr kaputt"},
        {"waiting out the window", false, "Sammelfenster nicht abgewartet: Uhr kaputt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seam);
        const LogCapture capture;
        auto recorder = std::make_shared<Recorder>();
        // BreakableClock wraps a manual clock as inner and fails while failing is set.
        auto clock = std::make_shared<testing::BreakableClock>();
        ChangeNotifier notifier(recorder, 10s, 3, clock);
        const auto batch = events(2);
        clock->failing = c.failsOnOpening;
        notifier.enqueue({batch[0]}).get();
        if (!c.failsOnOpening) {
            // Waits until the notifier sleeps on the clock, then breaks it and wakes it with 1 s,
            // less than the window, so the failure meets the wait itself.
            ASSERT_TRUE(clock->inner.waitForSleepers(1));
            clock->failing = true;
            clock->inner.advance(1s);
        }
        // No flush asked for: the event goes out without its window.
        ASSERT_TRUE(recorder->waitForPosts(1));
        EXPECT_EQ(recorder->posted(), std::vector<Posted>{single(batch[0])});
        bool logged = false;
        for (const auto& entry : capture.entries()) {
            logged = logged || (entry.level == LogLevel::error && entry.message == c.logged);
        }
        EXPECT_TRUE(logged) << c.logged;

        // Mended, the next event waits for its window as ever.
        clock->failing = false;
        notifier.enqueue({batch[1]}).get();
        // The next event sleeps again, and until the full ten seconds pass only the earlier post
        // exists.
        ASSERT_TRUE(clock->inner.waitForSleepers(1));
        EXPECT_EQ(recorder->posted().size(), 1u);
        clock->inner.advance(10s);
        ASSERT_TRUE(recorder->waitForPosts(2));
        EXPECT_EQ(recorder->posted().back(), single(batch[1]));
    }
}

}  // namespace
}  // namespace ostrakit
