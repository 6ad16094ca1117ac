/*
 * Checks how the helper's listener delegate admits incoming XPC connections. A fixture wires the
 * delegate to three things: a service that answers only the protocol version, an idle monitor on a
 * manual clock, and an admin check that records each effective user ID it is asked about and
 * accepts only 501. A fake connection keeps whatever the delegate sets on it. Each test then
 * checks the acceptance wiring, the activity count and the single log line in the "xpc" category.
 */
#include "Helper/HelperListenerDelegate.hpp"

#include <gtest/gtest.h>

#include "Support/Log.hpp"

namespace velmora::helper {
namespace {

using namespace std::chrono_literals;

// Reports a fixed PID and EUID and keeps what the delegate hands it in public fields, so the tests
// can read the exported handler, invalidation handler and resume flag back directly.
class FakeConnection final : public platform::HelperListenerConnection {
  public:
    FakeConnection(pid_t pid, uid_t euid) : pid_(pid), euid_(euid) {}

    pid_t processIdentifier() const override { return pid_; }
    uid_t effectiveUserIdentifier() const override { return euid_; }
    void setExportedObject(std::shared_ptr<platform::HelperRequestHandler> handler) override {
        exported = std::move(handler);
    }
    // Stored so a test can simulate the connection ending by calling it; a refused connection must
    // leave it empty.
    void setInvalidationHandler(std::function<void()> handler) override {
        onInvalidation = std::move(handler);
    }
    void resume() override { resumed = true; }

    std::shared_ptr<platform::HelperRequestHandler> exported;
    std::function<void()> onInvalidation;
    bool resumed = false;

  private:
    pid_t pid_;
    uid_t euid_;
};

// Only the protocol version is asked of it here.
class VersionOnlyService final : public shared::VelmoraHelperXPC {
  public:
    // Replies 2, which the accepted-connection test expects back through the exported handler;
    // every other request returns without replying.
    void protocolVersion(VersionReply reply) override { reply(2); }
    void dumpBTM(ResultReply) override {}
    void setEnabled(const std::string&, bool, ErrorReply) override {}
    void bootout(const std::string&, ErrorReply) override {}
    void bootstrap(const std::string&, ErrorReply) override {}
    void removePlist(const std::string&, ResultReply) override {}
    void restorePlist(const std::string&, ResultReply) override {}
    void enableFirewall(ErrorReply) override {}
    void enableStealthMode(ErrorReply) override {}
    void enableGatekeeper(ErrorReply) override {}
    void enableAutomaticUpdates(ErrorReply) override {}
    void updateXProtect(ErrorReply) override {}
};

struct DelegateFixture {
    std::shared_ptr<support::ManualContinuousClock> clock =
        std::make_shared<support::ManualContinuousClock>();
    // A 300 s timeout on a manual clock with an empty callback: time never moves here, so the
    // monitor serves only as an activity counter.
    std::shared_ptr<shared::IdleMonitor> monitor = std::make_shared<shared::IdleMonitor>(300s, clock, [] {});
    std::vector<uid_t> asked;
    // Members initialize in declaration order, so monitor and asked exist before the delegate
    // takes them; the admin lambda captures this, so it points at this fixture object.
    HelperListenerDelegate delegate{std::make_shared<VersionOnlyService>(),
                                    [this](uid_t euid) {
                                        asked.push_back(euid);
                                        return euid == 501;
                                    },
                                    monitor};
};

// Keeps only "xpc" entries, so log lines of other categories written during the test do not affect
// the comparison.
std::vector<support::LogEntry> xpcEntries(const support::LogCapture& capture) {
    std::vector<support::LogEntry> entries;
    for (const auto& entry : capture.entries()) {
        if (entry.category == "xpc") {
            entries.push_back(entry);
        }
    }
    return entries;
}

TEST(HelperListenerDelegateTests, AnAdministratorIsServedAndKeepsTheHelperBusyWhileConnected) {
    DelegateFixture fixture;
    support::LogCapture capture;
    FakeConnection connection(4711, 501);
    EXPECT_TRUE(fixture.delegate.shouldAcceptNewConnection(connection));
    EXPECT_TRUE(connection.resumed);
    ASSERT_TRUE(connection.exported);
    std::optional<support::Json> reply;
    EXPECT_TRUE(connection.exported->handle("protocolVersionWithReply:", support::Json::array(),
                                            [&](support::Json values) { reply = values; }));
    EXPECT_EQ(reply, support::Json::array({2}));
    // One activity stays open while the connection lives; calling the stored invalidation handler
    // ends it, dropping the count from 1 to 0.
    EXPECT_EQ(fixture.monitor->activeCount(), 1);
    connection.onInvalidation();
    EXPECT_EQ(fixture.monitor->activeCount(), 0);
    EXPECT_EQ(xpcEntries(capture),
              (std::vector<support::LogEntry>{{support::LogLevel::notice, "de.quenlid.Velmora", "xpc",
                                               "XPC-Verbindung angenommen: PID 4711, EUID 501"}}));
}

TEST(HelperListenerDelegateTests, ANonAdministratorIsRefusedWithItsLogLineAndLeavesNoTrace) {
    DelegateFixture fixture;
    support::LogCapture capture;
    FakeConnection connection(4712, 502);
    // A refusal asks the admin check exactly once, with 502. It sets nothing on the connection,
    // opens no activity and logs one error-level line.
    EXPECT_FALSE(fixture.delegate.shouldAcceptNewConnection(connection));
    EXPECT_EQ(fixture.asked, std::vector<uid_t>{502});
    EXPECT_FALSE(connection.resumed);
    EXPECT_FALSE(connection.exported);
    EXPECT_FALSE(connection.onInvalidation);
    EXPECT_EQ(fixture.monitor->activeCount(), 0);
    EXPECT_EQ(xpcEntries(capture),
              (std::vector<support::LogEntry>{
                  {support::LogLevel::error, "de.quenlid.Velmora", "xpc",
                   "XPC-Verbindung abgelehnt, kein Administrator: PID 4712, EUID 502"}}));
}

}  // namespace
}  // namespace velmora::helper
