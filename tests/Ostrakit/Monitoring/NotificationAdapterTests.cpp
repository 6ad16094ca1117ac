/*
 * Tests for the notification adapter on a simulated notification centre. They cover how
 * destinations turn into user-info text and back, the fixed content of a notification, and how
 * authorisation answers from simulated platform settings map to statuses and log lines. They also
 * cover how posts reach a desktop notification service. A fake service takes notifications,
 * numbers them, fails on demand, and replays clicks and closes to the centre's listener. The last
 * test runs ChangeNotifier through the adapter to check that record text reaches the body without
 * direction controls or line breaks. Errors are checked through captured log entries in the
 * notifications category.
 */
#include "Ostrakit/Monitoring/UNUserNotificationCenterNotifier.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "Ostrakit/Monitoring/ChangeNotifier.hpp"
#include "Simulator/NotificationSettings.hpp"
#include "Support/ContinuousClock.hpp"
#include "Support/Log.hpp"
#include "Support/UUID.hpp"
#include "tests/Ostrakit/Foundation/TempMac.hpp"
#include "tests/Ostrakit/Presentation/ChangeEventFixtures.hpp"

namespace ostrakit {
namespace {

using ostrakit::testing::TempMac;
using velmora::platform::DesktopNotification;
using velmora::platform::DesktopNotificationService;
using velmora::platform::NotificationResponse;
using velmora::platform::SimulatedNotificationCenter;
using velmora::sim::NotificationSettings;
using velmora::support::LogCapture;
using velmora::support::LogLevel;
using velmora::support::PlistValue;

// The app identifier under which each simulated centre and settings entry is kept.
const std::string app = "de.quenlid.Velmora";

// The desktop service as far as the centre's own logic needs it: it takes notifications, numbers
// them and can be made to fail, and lets the test play its signals.
class FakeDesktopService final : public DesktopNotificationService {
  public:
    // Setting this to false makes the centre find no service; E5 below records that no service is
    // reachable.
    bool available = true;
    // The default advertises body markup, so bodies arrive with entities; nullopt means the
    // service did not say.
    std::optional<std::vector<std::string>> serviceCapabilities =
        std::vector<std::string>{"body", "body-markup"};
    // When set, notify returns this text instead of an id and adds nothing to sent.
    std::optional<std::string> failure;
    std::vector<DesktopNotification> sent;

    bool isAvailable() override { return available; }
    std::optional<std::vector<std::string>> capabilities() override { return serviceCapabilities; }
    std::variant<std::uint32_t, std::string> notify(const DesktopNotification& notification) override {
        if (failure) {
            return *failure;
        }
        sent.push_back(notification);
        // Ids start at 41: after the first notification sent.size() is 1, so the id is 40 + 1, and
        // the second notification gets 42.
        return static_cast<std::uint32_t>(40 + sent.size());
    }
    // The centre installs its listener here. click and close call the listener under the same
    // mutex, so a signal cannot overlap the installation.
    void setListener(Listener listener) override {
        const std::lock_guard lock(mutex_);
        listener_ = std::move(listener);
    }
    void click(std::uint32_t id, const std::string& action = "default") {
        const std::lock_guard lock(mutex_);
        // A signal that arrives before any listener is set is dropped.
        if (listener_.actionInvoked) {
            listener_.actionInvoked(id, action);
        }
    }
    void close(std::uint32_t id) {
        const std::lock_guard lock(mutex_);
        if (listener_.closed) {
            listener_.closed(id);
        }
    }

  private:
    std::mutex mutex_;
    Listener listener_;
};

// Only error-level entries in the notifications category count, and each one is also expected to
// carry the app's subsystem.
std::vector<std::string> errorLines(const LogCapture& capture) {
    std::vector<std::string> lines;
    for (const auto& entry : capture.entries()) {
        if (entry.level == LogLevel::error && entry.category == "notifications") {
            EXPECT_EQ(entry.subsystem, "de.quenlid.Velmora");
            lines.push_back(entry.message);
        }
    }
    return lines;
}

TEST(NotificationDestinationTests, TextFormsRoundTripAndStrangersParseToNone) {
    // Each destination kind with its text form. The text must come back unchanged through
    // userInfoValue, userInfo and fromUserInfo, spaces included.
    const std::vector<std::pair<NotificationDestination, std::string>> forms{
        {{NotificationDestination::History{}}, "history"},
        {{NotificationDestination::SecurityCheck{SecurityCheckKind::firewall}}, "securityCheck:firewall"},
        {{NotificationDestination::InstalledApp{"/Applications/A b.app"}},
         "installedApp:/Applications/A b.app"},
    };
    for (const auto& [destination, text] : forms) {
        EXPECT_EQ(destination.userInfoValue(), text);
        EXPECT_EQ(destination.userInfo(), (PlistValue::Dictionary{{"destination", PlistValue(text)}}));
        EXPECT_EQ(NotificationDestination::fromUserInfo(destination.userInfo()), destination) << text;
    }
    // No key, the wrong key, the wrong case, a non-string value, an unknown check kind, an empty
    // payload and an unknown scheme all parse to nullopt rather than to some default destination.
    const std::vector<PlistValue::Dictionary> strangers{
        {},
        {{"destination", PlistValue("History")}},
        {{"destination", PlistValue("")}},
        {{"destination", PlistValue(42)}},
        {{"destination", PlistValue("securityCheck:Firewall")}},
        {{"destination", PlistValue("securityCheck:")}},
        {{"destination", PlistValue("installedApp:")}},
        {{"destination", PlistValue("file:///Applications/A.app")}},
        {{"other", PlistValue("history")}},
    };
    for (const auto& userInfo : strangers) {
        EXPECT_EQ(NotificationDestination::fromUserInfo(userInfo), std::nullopt);
    }
}

TEST(NotificationAdapterTests, ContentAndFixedValues) {
    // Only the title, the body and the destination come from the arguments; the category, the
    // thread and the default sound are fixed.
    const auto content = UNUserNotificationCenterNotifier::makeContent(
        "App aktualisiert", "Tool 2.0",
        NotificationDestination{NotificationDestination::InstalledApp{"/Applications/Tool.app"}});
    EXPECT_EQ(content.title, "App aktualisiert");
    EXPECT_EQ(content.body, "Tool 2.0");
    EXPECT_EQ(content.categoryIdentifier, "changes");
    EXPECT_EQ(content.threadIdentifier, "de.quenlid.Velmora.changes");
    EXPECT_EQ(content.userInfo,
              (PlistValue::Dictionary{{"destination", PlistValue("installedApp:/Applications/Tool.app")}}));
    EXPECT_TRUE(content.defaultSound);
    EXPECT_EQ(UNUserNotificationCenterNotifier::settingsURL(),
              "x-apple.systempreferences:com.apple.Notifications-Settings.extension?id=de.quenlid.Velmora");
}

TEST(NotificationAdapterTests, AuthorisationFromTheSimulatedMac) {
    // One row per platform state: the stored status if any, the simulated user's answer and an
    // injected request error. Then come the expected status before a request, the grant result,
    // the status after it, and the error lines.
    struct Case {
        const char* name;
        std::optional<std::int64_t> status;  // none: never decided
        bool userAllows;
        std::optional<std::string> platformError;
        NotificationAuthorization before;
        bool granted;
        NotificationAuthorization after;
        std::vector<std::string> logged;
    };
    using A = NotificationAuthorization;
    const std::vector<Case> cases{
        {"asked, allows", std::nullopt, true, std::nullopt, A::notDetermined, true, A::authorized, {}},
        {"asked, refuses: no log line",
         std::nullopt,
         false,
         std::nullopt,
         A::notDetermined,
         false,
         A::denied,
         {}},
        {"denied before", 1, true, std::nullopt, A::denied, false, A::denied, {}},
        {"authorised before", 2, false, std::nullopt, A::authorized, true, A::authorized, {}},
        {"provisional", 3, false, std::nullopt, A::authorized, true, A::authorized, {}},
        {"ephemeral", 4, false, std::nullopt, A::authorized, true, A::authorized, {}},
        {"a status the platform may add", 5, true, std::nullopt, A::denied, false, A::denied, {}},
        {"platform error",
         std::nullopt,
         true,
         "Der Dienst ist beschäftigt",
         A::notDetermined,
         false,
         A::notDetermined,
         {"Benachrichtigungen nicht erlaubt: Der Dienst ist beschäftigt"}},
    };
    for (const Case& c : cases) {
        // A fresh simulated Mac for each case, so settings and request counts never carry over.
        TempMac mac;
        const auto host = mac.root().hostRoot();
        // With no stored status the platform has never asked, which the first two rows expect as
        // notDetermined.
        if (c.status) {
            NotificationSettings::setStatus(host, app, *c.status);
        }
        NotificationSettings::setAnswer(host, app, c.userAllows);
        NotificationSettings::setRequestError(host, app, c.platformError);
        UNUserNotificationCenterNotifier notifier(
            std::make_shared<SimulatedNotificationCenter>(mac.sharedRoot(), app, "Velmora", nullptr));

        // Capture starts after the setup, so only lines from the status reads and the first
        // request are compared.
        const LogCapture capture;
        EXPECT_EQ(notifier.authorizationStatus(), c.before) << c.name;
        EXPECT_EQ(notifier.requestAuthorization(), c.granted) << c.name;
        EXPECT_EQ(notifier.authorizationStatus(), c.after) << c.name;
        EXPECT_EQ(errorLines(capture), c.logged) << c.name;

        // Every request registers the one category and asks for alerts, sounds and badges again.
        EXPECT_EQ(notifier.requestAuthorization(), c.granted) << c.name;
        const auto entry = NotificationSettings::app(host, app);
        EXPECT_EQ(entry["categories"], nlohmann::ordered_json::array({"changes"})) << c.name;
        // Two, because each case requests twice whatever the answer or error.
        EXPECT_EQ(entry["requests"], 2) << c.name;
        EXPECT_EQ(entry["requestedOptions"], 7) << c.name;
    }
}

TEST(NotificationAdapterTests, PostsThroughTheServiceAndRecordsEveryRequest) {
    TempMac mac;
    auto service = std::make_shared<FakeDesktopService>();
    auto center = std::make_shared<SimulatedNotificationCenter>(mac.sharedRoot(), app, "Velmora", service);
    std::vector<NotificationResponse> clicks;
    // Keeps what the centre reports as clicked, for the click checks at the end.
    center->setResponseHandler([&](const NotificationResponse& response) { clicks.push_back(response); });
    UNUserNotificationCenterNotifier notifier(center);
    const LogCapture capture;

    const NotificationDestination tool{
        NotificationDestination::InstalledApp{"/Applications/Tom & Jerry <1>.app"}};
    // Five posts with the service changed between them: full markup, body only, no capability
    // list, a service error, then no service at all.
    notifier.post("Neue App", "Tom & Jerry <1> wurde installiert", "E1", tool);
    service->serviceCapabilities = std::vector<std::string>{"body"};
    notifier.post("Neue App", "Tom & Jerry <2>", "E2", tool);
    service->serviceCapabilities.reset();
    notifier.post("Neue App", "Tom & Jerry <3>", "E3", tool);
    service->failure = "Der Benachrichtigungsdienst meldet einen Fehler: x: y";
    notifier.post("Neue App", "vier", "E4", NotificationDestination{NotificationDestination::History{}});
    service->available = false;
    notifier.post("Neue App", "fünf", "E5", NotificationDestination{NotificationDestination::History{}});

    // Only the first three reach the service; E4 and E5 fail before anything is added to sent.
    ASSERT_EQ(service->sent.size(), 3u);
    // The app name comes from the centre, the default action has an empty label, and the category
    // and thread travel as extra entries next to the sound name.
    EXPECT_EQ(service->sent[0], (DesktopNotification{"Velmora",
                                                     "Neue App",
                                                     "Tom &amp; Jerry &lt;1&gt; wurde installiert",
                                                     {"default", ""},
                                                     {{"sound-name", "message-new-instant"},
                                                      {"x-velmora-category", "changes"},
                                                      {"x-velmora-thread", "de.quenlid.Velmora.changes"}}}));
    // A service that reads no markup gets the text as it is; one that did not say gets entities.
    EXPECT_EQ(service->sent[1].body, "Tom & Jerry <2>");
    EXPECT_EQ(service->sent[2].body, "Tom &amp; Jerry &lt;3&gt;");
    EXPECT_EQ(errorLines(capture),
              (std::vector<std::string>{
                  "Benachrichtigung nicht zugestellt: Der Benachrichtigungsdienst meldet einen Fehler: x: y",
                  "Benachrichtigung nicht zugestellt: Kein Benachrichtigungsdienst erreichbar"}));

    // The centre records every request, delivered or not, with the unescaped body and the id the
    // service gave.
    const auto records = NotificationSettings::records(mac.root().hostRoot());
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0],
              nlohmann::json::parse(
                  R"({"identifier":"E1","title":"Neue App","body":"Tom & Jerry <1> wurde installiert",
                 "categoryIdentifier":"changes","threadIdentifier":"de.quenlid.Velmora.changes",
                 "userInfo":{"destination":"installedApp:/Applications/Tom & Jerry <1>.app"},"sound":"default",
                 "delivered":41})"));
    // A failed post records no id, only the error text.
    EXPECT_EQ(records[3]["delivered"], nullptr);
    EXPECT_EQ(records[3]["error"], "Der Benachrichtigungsdienst meldet einen Fehler: x: y");
    EXPECT_EQ(records[4]["error"], "Kein Benachrichtigungsdienst erreichbar");
    EXPECT_EQ(records[4]["userInfo"], nlohmann::json::parse(R"({"destination":"history"})"));

    // Clicks count for our own ids only, with the default action, until the service closed them.
    service->click(99);
    service->click(42, "other");
    service->click(42);
    service->close(41);
    service->click(41);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].requestIdentifier, "E2");
    // The response carries the posted user info, so it parses back to the same destination.
    EXPECT_EQ(NotificationDestination::fromUserInfo(clicks[0].userInfo), tool);
}

// A record's text reaches the notification's body in its true order and on one line: the controls that
// would turn it, or the words after it, around are gone, and right-to-left letters stand in an isolate.
TEST(NotificationAdapterTests, RecordTextsReachTheBodyWithoutDirectionControlsOrLineBreaks) {
    TempMac mac;
    auto service = std::make_shared<FakeDesktopService>();
    // Body only, so the expected strings compare against text without entities.
    service->serviceCapabilities = std::vector<std::string>{"body"};
    auto center = std::make_shared<SimulatedNotificationCenter>(mac.sharedRoot(), app, "Velmora", service);
    // The manual clock is never advanced here; flushNow sends the queue without waiting for the
    // window.
    ChangeNotifier notifier(std::make_shared<UNUserNotificationCenterNotifier>(center),
                            ChangeNotifier::standardWindow, ChangeNotifier::standardIndividualLimit,
                            std::make_shared<velmora::support::ManualContinuousClock>());
    struct Case {
        ChangeEvent event;
        // What the body starts with.
        std::string body;
    };
    const std::vector<Case> cases{
        {testing::added(testing::itemOf("Rechnung\u202Efdp.exe\u202A\nZeile 2")),
         "Rechnungfdp.exe Zeile 2 (LaunchAgent)."},
        {testing::added(testing::appOf("Tasten\u2067בר\u2069 2\u202E")), "\u2068Tastenבר 2\u2069 ("},
        {testing::added(testing::grantOf("\u202Dx\u2066y\r\nz", "kTCCServiceCamera")), "xy z darf jetzt "},
    };
    std::vector<HistoryEvent> events;
    for (const Case& c : cases) {
        // Each event gets a fresh random id.
        events.push_back({velmora::support::UUID::random(), c.event, false});
    }
    // Both calls return futures; get() waits, so sent is complete before the checks.
    notifier.enqueue(events).get();
    notifier.flushNow().get();

    ASSERT_EQ(service->sent.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string& body = service->sent[i].body;
        SCOPED_TRACE(body);
        EXPECT_TRUE(body.starts_with(cases[i].body));
        EXPECT_EQ(body.find('\n'), std::string::npos);
        // U+2068 and U+2069 are left out of this list because the wrapper from the second case
        // must stay.
        for (const char* control : {"\u202A", "\u202D", "\u202E", "\u2066", "\u2067"}) {
            EXPECT_EQ(body.find(control), std::string::npos) << control;
        }
    }
}

}  // namespace
}  // namespace ostrakit
