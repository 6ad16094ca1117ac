/*
 * Tests HelperClient against FakeHelperConnection. Every connection the client opens is a fake,
 * kept in connections and backed by one shared HelperScript, whose behaviour map decides how each
 * operation answers. Manual clocks let a test move the time limits, the cooldown stopwatch and the
 * 60 s idle monitor one at a time. The tests cover the message order after one probe, the mapping
 * of replies to results or HelperClientError, cooldowns after failed probes, dropped connections,
 * time-outs, cancellation, the idle close and invalidation.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "FakeHelperConnection.hpp"
#include "Ostrakit/HelperClient/BTMSourceError.hpp"
#include "Ostrakit/HelperClient/HelperClient.hpp"
#include "Shared/DisplayMessage.hpp"
#include "Support/CancellationError.hpp"
#include "Support/Log.hpp"

namespace ostrakit {
namespace {

using namespace std::chrono_literals;
using testing::FakeHelperConnection;
using testing::HelperScript;
using velmora::shared::SecurityHardening;
using velmora::support::CancellationError;
using velmora::support::LogCapture;
using velmora::support::LogLevel;
using velmora::support::ManualContinuousClock;

// The client with three test clocks: time limits, the cool-down's stopwatch and the idle monitor each
// run on their own, so each can be moved without waking the others.
class HelperClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto configuration = HelperClient::Configuration::standard(
            [this] {
                // Calls from std::async threads may open connections too, hence the mutex around
                // the list.
                auto connection = std::make_shared<FakeHelperConnection>(script);
                std::lock_guard lock(connectionsMutex);
                connections.push_back(connection);
                return connection;
            },
            limits);
        // Each stopwatch measures from the stopwatch clock's time at its start, so advancing that
        // clock ages every running cooldown.
        configuration.startStopwatch = [this]() -> HelperClient::Stopwatch {
            const auto start = stopwatch->now();
            return [this, start] { return stopwatch->now() - start; };
        };
        // Every idle monitor waits 60 s on the idle clock.
        configuration.makeIdleMonitor = [this](std::function<void()> onIdle) {
            return std::make_shared<velmora::shared::IdleMonitor>(60s, idle, std::move(onIdle));
        };
        client = HelperClient::make(std::move(configuration));
    }

    std::shared_ptr<FakeHelperConnection> connection(std::size_t index) {
        std::lock_guard lock(connectionsMutex);
        // Null when the client has not made that many connections.
        return index < connections.size() ? connections[index] : nullptr;
    }

    std::vector<std::string> messagesAt(LogLevel level) const {
        std::vector<std::string> result;
        for (const auto& entry : capture.entries()) {
            // Only the client's own category at the requested level counts.
            if (entry.category == "helper-client" && entry.level == level) {
                result.push_back(entry.message);
            }
        }
        return result;
    }

    // Lets a probe fail as an unreachable helper does.
    void failProbe(const std::string& reason = "Dienst nicht registriert") {
        // "fail:" reaches the proxy's error handler, as an unreachable helper would; the entry is
        // then removed so later calls succeed.
        script->behaviour["protocolVersion"] = "fail:" + reason;
        EXPECT_THROW(client->probe(), HelperClientError);
        script->behaviour.erase("protocolVersion");
    }

    template <class F>
    static bool eventually(F condition) {
        // Polls up to 2000 times with 1 ms sleeps, at least two seconds, and then gives up without
        // a last check.
        for (int i = 0; i < 2000; ++i) {
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    LogCapture capture;
    std::shared_ptr<HelperScript> script = std::make_shared<HelperScript>();
    std::shared_ptr<ManualContinuousClock> limits = std::make_shared<ManualContinuousClock>();
    std::shared_ptr<ManualContinuousClock> stopwatch = std::make_shared<ManualContinuousClock>();
    std::shared_ptr<ManualContinuousClock> idle = std::make_shared<ManualContinuousClock>();
    std::mutex connectionsMutex;
    std::vector<std::shared_ptr<FakeHelperConnection>> connections;
    std::shared_ptr<HelperClient> client;
};

template <class F>
HelperClientError clientErrorOf(F call) {
    try {
        call();
    } catch (const HelperClientError& error) {
        return error;
    }
    ADD_FAILURE() << "no HelperClientError";
    return HelperClientError::rejected("");
}

TEST_F(HelperClientTest, EachOperationSendsItsMessageAfterOneProbeAndReturnsTheReply) {
    client->setEnabled("/Library/LaunchDaemons/a.plist", false);
    client->bootout("/Library/LaunchDaemons/a.plist");
    client->bootstrap("/Library/LaunchDaemons/a.plist");
    EXPECT_EQ(client->removePlist("/Library/LaunchDaemons/a.plist"), "removePlist-Ergebnis");
    EXPECT_EQ(client->restorePlist("/Backups/a.plist"), "restorePlist-Ergebnis");
    EXPECT_EQ(client->dumpBTM(), "dumpBTM-Ergebnis");
    for (auto hardening : velmora::support::allCases<SecurityHardening>()) {
        client->harden(hardening);
    }
    // This protocolVersion is a call of its own, sent after the probe that preceded setEnabled.
    EXPECT_EQ(client->protocolVersion(), 2);

    // One probe precedes all operations, and the hardenings appear as the five enable/update
    // messages in the order allCases gives.
    EXPECT_EQ(script->sentMessages(), (std::vector<std::string>{
                                          "protocolVersion",
                                          "setEnabled /Library/LaunchDaemons/a.plist false",
                                          "bootout /Library/LaunchDaemons/a.plist",
                                          "bootstrap /Library/LaunchDaemons/a.plist",
                                          "removePlist /Library/LaunchDaemons/a.plist",
                                          "restorePlist /Backups/a.plist",
                                          "dumpBTM",
                                          "enableFirewall",
                                          "enableStealthMode",
                                          "enableGatekeeper",
                                          "enableAutomaticUpdates",
                                          "updateXProtect",
                                          "protocolVersion",
                                      }));
    // All calls went over one connection.
    EXPECT_EQ(script->connectionsMade, 1);
    ASSERT_TRUE(connection(0));
    EXPECT_TRUE(connection(0)->isResumed());
    EXPECT_TRUE(client->connectionIsReachable());
}

TEST_F(HelperClientTest, RepliesBecomeResultsOrRejections) {
    struct Case {
        std::optional<std::string> value, error;
        std::variant<std::string, HelperClientError> expected;
    };
    // An error text wins over a value, a value alone is a result, and neither gives the
    // empty-reply rejection.
    const std::vector<Case> cases{
        {"/Backups/x.plist", std::nullopt, std::string("/Backups/x.plist")},
        {"/Backups/x.plist", "kaputt", HelperClientError::rejected("kaputt")},
        {std::nullopt, "kaputt", HelperClientError::rejected("kaputt")},
        {std::nullopt, std::nullopt, HelperClientError::rejected("Leere Antwort des Helpers")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HelperClient::replyResult(c.value, c.error), c.expected);
    }

    script->behaviour["bootout"] = "reject:Pfad ist für diese Aktion nicht erlaubt: /x";
    const auto error = clientErrorOf([&] { client->bootout("/x"); });
    EXPECT_EQ(error, HelperClientError::rejected("Pfad ist für diese Aktion nicht erlaubt: /x"));
    // A rejection's what() is the bare text, while an unavailable error gets the prefix "Helper
    // nicht erreichbar: ".
    EXPECT_STREQ(error.what(), "Pfad ist für diese Aktion nicht erlaubt: /x");
    script->behaviour["removePlist"] = "neither";
    EXPECT_EQ(clientErrorOf([&] { client->removePlist("/x"); }),
              HelperClientError::rejected("Leere Antwort des Helpers"));
    EXPECT_STREQ(HelperClientError::unavailable("Zeitüberschreitung nach 5 s").what(),
                 "Helper nicht erreichbar: Zeitüberschreitung nach 5 s");
}

TEST_F(HelperClientTest, ARejectionKeepsTheReachableConnection) {
    script->behaviour["bootout"] = "reject:nein";
    EXPECT_THROW(client->bootout("/a"), HelperClientError);
    EXPECT_THROW(client->bootout("/a"), HelperClientError);
    // Rejections cost neither a new probe nor a new connection.
    EXPECT_EQ(script->count("protocolVersion"), 1);
    EXPECT_EQ(script->connectionsMade, 1);
    EXPECT_TRUE(client->connectionIsReachable());
    EXPECT_FALSE(client->cooldown());
}

TEST_F(HelperClientTest, AFailedProbeStartsACooldownInWhichOperationsFailAtOnce) {
    failProbe("Dienst nicht registriert");
    ASSERT_TRUE(client->cooldown());
    EXPECT_EQ(client->cooldown()->reason, "Dienst nicht registriert");
    // Two error lines: the failure itself, and the notice of the 60 s cooldown.
    EXPECT_EQ(messagesAt(LogLevel::error),
              (std::vector<std::string>{"Helper-Verbindung gescheitert: Dienst nicht registriert",
                                        "Helper nicht erreichbar, nächster Versuch frühestens in 60 s"}));
    const auto sentBefore = script->sentMessages().size();

    // 10 s into the 60 s cooldown, operations fail with the probe's reason and send nothing.
    stopwatch->advance(10s);
    EXPECT_EQ(clientErrorOf([&] { client->setEnabled("/a", true); }),
              HelperClientError::unavailable("Dienst nicht registriert"));
    EXPECT_EQ(script->sentMessages().size(), sentBefore);
    // The dump speaks the background-task source's language.
    EXPECT_THROW(
        {
            try {
                client->dumpBTM();
            } catch (const BTMSourceError& error) {
                EXPECT_EQ(error, BTMSourceError::helperUnavailable());
                throw;
            }
        },
        BTMSourceError);
    EXPECT_EQ(script->sentMessages().size(), sentBefore);

    // At 60 s in all the cooldown is over: the next call probes again and then sends, hence two
    // more messages.
    stopwatch->advance(50s);
    client->setEnabled("/a", true);
    EXPECT_FALSE(client->cooldown());
    EXPECT_EQ(script->sentMessages().size(), sentBefore + 2);
    EXPECT_EQ(script->sentMessages().at(sentBefore), "protocolVersion");
}

TEST_F(HelperClientTest, ProbesAndVersionQueriesReachTheHelperDuringACooldownAndEndIt) {
    // protocolVersion() is the probe: it starts a cool-down too.
    script->behaviour["protocolVersion"] = "fail:weg";
    EXPECT_THROW(client->protocolVersion(), HelperClientError);
    ASSERT_TRUE(client->cooldown());
    script->behaviour.clear();

    // A successful version query ends the cooldown and logs one recovery line.
    EXPECT_EQ(client->protocolVersion(), 2);
    EXPECT_FALSE(client->cooldown());
    EXPECT_EQ(client->probe(), 2);
    EXPECT_EQ(messagesAt(LogLevel::info), std::vector<std::string>{"Helper wieder erreichbar"});

    // Without a cooldown, endCooldown logs nothing.
    client->endCooldown();
    EXPECT_EQ(messagesAt(LogLevel::info).size(), 1u);
    failProbe();
    // Ending a real cooldown logs its own line.
    client->endCooldown();
    EXPECT_FALSE(client->cooldown());
    EXPECT_EQ(messagesAt(LogLevel::info).back(), "Abklingzeit nach erneuter Registrierung beendet");
}

TEST_F(HelperClientTest, AnUnavailableOperationDropsTheConnectionButStartsNoCooldown) {
    // This first call opens connection 0.
    client->bootout("/a");
    script->behaviour["bootout"] = "fail:Verbindung zum Helper beendet";
    // A "fail:" on an operation rather than on the probe drops and invalidates the connection, but
    // sets no cooldown.
    EXPECT_EQ(clientErrorOf([&] { client->bootout("/a"); }),
              HelperClientError::unavailable("Verbindung zum Helper beendet"));
    EXPECT_FALSE(client->cooldown());
    EXPECT_FALSE(client->hasConnection());
    EXPECT_TRUE(connection(0)->isInvalidated());

    script->behaviour.clear();
    client->bootout("/a");
    // The next call opens a second connection and probes it again.
    EXPECT_EQ(script->connectionsMade, 2);
    EXPECT_EQ(script->count("protocolVersion"), 2);
}

TEST_F(HelperClientTest, NoReplyWithinTheLimitIsATimeOutAndALateReplyIsDropped) {
    client->probe();
    script->behaviour["bootout"] = "hang";
    auto call = std::async(std::launch::async, [&] { return clientErrorOf([&] { client->bootout("/a"); }); });
    // Waits until the call sleeps on the limits clock, so that advancing the clock reaches its
    // timer.
    ASSERT_TRUE(limits->waitForSleepers(1));
    // 44 s is one second short of the 45 s limit; the next second times the call out.
    limits->advance(44s);
    EXPECT_EQ(call.wait_for(50ms), std::future_status::timeout);
    limits->advance(1s);
    EXPECT_EQ(call.get(), HelperClientError::unavailable("Zeitüberschreitung nach 45 s"));
    EXPECT_FALSE(client->hasConnection());
    // The held success reply runs only after the time-out.
    script->release();

    // A hardening step waits for the helper's own budget plus 15 s.
    const auto budget =
        velmora::shared::SecurityHardeningSteps::timeout(SecurityHardening::updateXProtect) + 15s;
    script->behaviour = {{"updateXProtect", "hang"}};
    auto hardening = std::async(std::launch::async, [&] {
        return clientErrorOf([&] { client->harden(SecurityHardening::updateXProtect); });
    });
    // The message must be held and the call asleep on the limits clock before the advance, or the
    // advance could come before the timer starts.
    ASSERT_TRUE(eventually([&] { return script->heldCount() == 1; }));
    ASSERT_TRUE(limits->waitForSleepers(1));
    limits->advance(budget);
    // The time-out message names the whole budget.
    EXPECT_EQ(hardening.get(), HelperClientError::unavailable("Zeitüberschreitung nach " +
                                                              velmora::shared::formattedSeconds(budget)));
    script->release();
}

TEST_F(HelperClientTest, CancellingEndsTheCallAtOnceAndKeepsTheConnection) {
    client->probe();
    std::stop_source stop;
    stop.request_stop();
    // A stop requested beforehand ends the call before anything is sent.
    EXPECT_THROW(client->bootout("/a", stop.get_token()), CancellationError);
    EXPECT_EQ(script->count("bootout"), 0);

    script->behaviour["bootout"] = "hang";
    std::stop_source later;
    auto call = std::async(std::launch::async, [&] { client->bootout("/a", later.get_token()); });
    ASSERT_TRUE(eventually([&] { return script->heldCount() == 1; }));
    // Stopping while the helper holds the reply ends the waiting call.
    later.request_stop();
    EXPECT_THROW(call.get(), CancellationError);
    script->release();
    // Cancelling is no failure: the connection stays, and nothing is logged as an error.
    EXPECT_TRUE(client->hasConnection());
    EXPECT_TRUE(client->connectionIsReachable());
    EXPECT_TRUE(messagesAt(LogLevel::error).empty());
}

TEST_F(HelperClientTest, AProxyOfAnotherTypeIsUnavailable) {
    script->proxyOfOtherType = true;
    EXPECT_EQ(clientErrorOf([&] { client->probe(); }),
              HelperClientError::unavailable("Unerwarteter Proxy-Typ"));
    // Without a usable proxy not even the probe is sent.
    EXPECT_TRUE(script->sentMessages().empty());
}

TEST_F(HelperClientTest, TheDumpReportsInTheTermsOfItsSource) {
    // For the dump, a result that comes with an error text is a failure, and the text becomes
    // dumpFailed.
    script->behaviour["dumpBTM"] = "both:sfltool fehlgeschlagen (Exit 1)";
    try {
        client->dumpBTM();
        ADD_FAILURE();
    } catch (const BTMSourceError& error) {
        EXPECT_EQ(error, BTMSourceError::dumpFailed("sfltool fehlgeschlagen (Exit 1)"));
        EXPECT_STREQ(error.what(), "Hintergrund-Items nicht lesbar: sfltool fehlgeschlagen (Exit 1)");
    }
    // "fail:" makes the helper unavailable, which the dump reports as helperUnavailable.
    script->behaviour["dumpBTM"] = "fail:weg";
    try {
        client->dumpBTM();
        ADD_FAILURE();
    } catch (const BTMSourceError& error) {
        EXPECT_EQ(error, BTMSourceError::helperUnavailable());
    }
}

TEST_F(HelperClientTest, TheConnectionClosesSixtySecondsAfterTheLastCallEnded) {
    client->probe();
    // The probe's end sets the idle monitor sleeping.
    ASSERT_TRUE(idle->waitForSleepers(1));
    // 59 s is one second short of the limit.
    idle->advance(59s);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(client->hasConnection());

    // A call that runs keeps it open however long it takes.
    script->behaviour["bootout"] = "hang";
    auto call = std::async(std::launch::async, [&] { client->bootout("/a"); });
    ASSERT_TRUE(eventually([&] { return script->heldCount() == 1; }));
    // While a call runs, even 120 s of idle time close nothing.
    idle->advance(120s);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(client->hasConnection());
    script->behaviour.clear();
    script->release();
    call.get();

    // The call's end starts a new idle wait; a full 60 s then invalidates and closes the
    // connection.
    ASSERT_TRUE(idle->waitForSleepers(1));
    idle->advance(60s);
    EXPECT_TRUE(eventually([&] { return !client->hasConnection(); }));
    EXPECT_TRUE(connection(0)->isInvalidated());
    EXPECT_EQ(messagesAt(LogLevel::info),
              std::vector<std::string>{"Helper-Verbindung nach Leerlauf geschlossen"});

    // A later call opens a second connection.
    client->bootout("/a");
    EXPECT_EQ(script->connectionsMade, 2);
}

TEST_F(HelperClientTest, OnlyTheCachedConnectionIsForgottenOnInvalidation) {
    client->probe();
    script->behaviour["bootout"] = "fail:weg";
    // The failure drops connection 0, and the following probe opens connection 1.
    EXPECT_THROW(client->bootout("/a"), HelperClientError);
    script->behaviour.clear();
    client->probe();
    ASSERT_TRUE(connection(1));
    // A late notice about the first connection must not drop the second.
    connection(0)->invalidateFromOutside();
    // Gives a wrongly handled notice time to drop the connection before the checks.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(client->hasConnection());
    EXPECT_TRUE(client->connectionIsReachable());

    // A notice about the cached connection does drop it.
    connection(1)->invalidateFromOutside();
    EXPECT_TRUE(eventually([&] { return !client->hasConnection(); }));
    EXPECT_FALSE(client->connectionIsReachable());
}

TEST_F(HelperClientTest, TearingDownTheClientInvalidatesItsConnection) {
    client->probe();
    auto made = connection(0);
    // Destroying the client invalidates the connection it held, seen through the shared_ptr the
    // test kept.
    client.reset();
    EXPECT_TRUE(made->isInvalidated());
}

}  // namespace
}  // namespace ostrakit
