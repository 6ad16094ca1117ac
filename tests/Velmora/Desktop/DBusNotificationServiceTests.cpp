/*
 * Tests the D-Bus notification service end to end. Each test starts a private dbus-daemon, puts a
 * recording notification server on one connection and a SimulatedNotificationCenter backed by
 * DBusNotificationService on another, and posts through UNUserNotificationCenterNotifier. The
 * Notify calls the server recorded and the notification records kept in the fixture's simulated
 * Mac are then compared with what was posted. Signals from the server, and forged ones from a
 * third connection, decide which clicks reach the center's response handler. The failure test
 * shows which log line and record each kind of undeliverable post leaves behind.
 */
#include "Velmora/Desktop/DBusNotificationService.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTest>
#include <QThread>
#include "../QtTestApp.hpp"

#include <fstream>
#include <mutex>

#include "Ostrakit/Monitoring/UNUserNotificationCenterNotifier.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Simulator/NotificationSettings.hpp"
#include "Support/Log.hpp"
#include "tests/Ostrakit/Foundation/TempMac.hpp"
#include "tests/Simulator/TemporaryFolder.hpp"

namespace velmora::app {
namespace {

using ostrakit::NotificationDestination;
using ostrakit::UNUserNotificationCenterNotifier;
using platform::NotificationResponse;
using platform::SimulatedNotificationCenter;

// The bundle identifier every center is created with; the thread hint expected in the first test
// starts with it.
constexpr const char* bundleID = "de.quenlid.Velmora";

// The test program's one application object, shared with the widget tests.
QCoreApplication& application() {
    return testing::application();
}

// A session bus of the test's own, so nothing on the machine answers in the service's place: no
// service files, so nothing is started on demand.
class TestBus {
  public:
    TestBus() {
        // The config file lives in the temporary folder, which is also the directory for the
        // listening socket; the policy lets any connection own names and send anywhere, as the
        // server, the client and the intruder all need.
        const auto config = folder_ / "bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir="
            << folder_.path().string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        // --nofork keeps the daemon the QProcess child so it can be stopped, and --print-address
        // writes the bus address to standard output, where it is read below.
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + QString::fromStdString(config.string()),
                       QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!daemon_.waitForStarted(10000)) {
            throw std::runtime_error("dbus-daemon startet nicht (Paket dbus-daemon)");
        }
        // Waits until a whole line has arrived or 10 seconds pass without output; an empty address
        // after that means the daemon announced none.
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        if (address_.isEmpty()) {
            throw std::runtime_error("dbus-daemon nennt keine Adresse");
        }
    }
    // Named connections are dropped before the daemon stops, so none stays registered for a dead
    // bus; kill follows if the daemon has not ended 5 seconds after terminate.
    ~TestBus() {
        for (const QString& name : names_) {
            QDBusConnection::disconnectFromBus(name);
        }
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }

    // Connection names are per process, and a name in use gives back its old connection: each bus
    // makes names of its own.
    QDBusConnection connect(const QString& name) {
        // Shared by all TestBus objects and raised on a bus's first connection, so the second
        // bus's "server" becomes "bus2-server" and never gets the first bus's connection back.
        static int buses = 0;
        if (names_.empty()) {
            ++buses;
        }
        names_.push_back(QStringLiteral("bus%1-%2").arg(buses).arg(name));
        return QDBusConnection::connectToBus(address_, names_.back());
    }

  private:
    TemporaryFolder folder_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

// A notification server that records what it is asked. It runs on a thread of its own, so that it
// answers while the test's thread waits in a blocking call.
class NotificationServer final : public QDBusVirtualObject {
  public:
    // One recorded Notify call, with its eight arguments in the order the call carries them.
    struct Notify {
        QString appName;
        uint replacesID;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };

    // The object is moved to the thread before it is registered, so incoming calls for it are
    // handled on that thread.
    explicit NotificationServer(QDBusConnection connection) : connection_(std::move(connection)) {
        thread_.start();
        moveToThread(&thread_);
        connection_.registerVirtualObject(QString::fromLatin1(DBusNotificationService::objectPath), this);
        connection_.registerService(QString::fromLatin1(DBusNotificationService::serviceName));
    }
    // Unregisters before the thread stops, so no message is handled by an object whose thread has
    // ended.
    ~NotificationServer() override {
        connection_.unregisterService(QString::fromLatin1(DBusNotificationService::serviceName));
        connection_.unregisterObject(QString::fromLatin1(DBusNotificationService::objectPath));
        thread_.quit();
        thread_.wait();
    }

    // The setters take the mutex because handleMessage reads these values on the server's thread.
    void setCapabilities(QStringList capabilities) {
        const std::lock_guard lock(mutex_);
        capabilities_ = std::move(capabilities);
    }
    void setFailing(bool failing) {
        const std::lock_guard lock(mutex_);
        failing_ = failing;
    }
    // Returns a copy under the lock, so the test can inspect it while the server keeps recording.
    std::vector<Notify> calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

    // Signals leave from the server's own connection, the one that owns the service name, unlike
    // the intruder's forged signal.
    void emitSignal(const QString& name, uint id, const QVariant& second) {
        QDBusMessage signal =
            QDBusMessage::createSignal(QString::fromLatin1(DBusNotificationService::objectPath),
                                       QString::fromLatin1(DBusNotificationService::interfaceName), name);
        signal << id << second;
        connection_.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }

    // Messages for other interfaces return false and stay unhandled; the lock covers reading the
    // settings as well as appending calls.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String(DBusNotificationService::interfaceName)) {
            return false;
        }
        const std::lock_guard lock(mutex_);
        if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QVariant(capabilities_)));
            return true;
        }
        if (message.member() == QLatin1String("Notify")) {
            if (failing_) {
                connection.send(
                    message.createErrorReply(QStringLiteral("org.example.Busy"), QStringLiteral("Zu viel")));
                return true;
            }
            const QVariantList args = message.arguments();
            // The actions array may still be wrapped in a QDBusArgument or already be a string
            // list, so both forms are read.
            const auto actions = args.value(5).userType() == qMetaTypeId<QDBusArgument>()
                                     ? qdbus_cast<QStringList>(args.value(5))
                                     : args.value(5).toStringList();
            calls_.push_back({args.value(0).toString(), args.value(1).toUInt(), args.value(2).toString(),
                              args.value(3).toString(), args.value(4).toString(), actions,
                              qdbus_cast<QVariantMap>(args.value(6)), args.value(7).toInt()});
            // The id is 100 plus the number of recorded calls: the first notification gets 101 and
            // the second 102, the ids the tests' signals use.
            connection.send(message.createReply(QVariant::fromValue(uint(100 + calls_.size()))));
            return true;
        }
        return false;
    }

  private:
    QDBusConnection connection_;
    QThread thread_;
    mutable std::mutex mutex_;
    QStringList capabilities_{QStringLiteral("body"), QStringLiteral("body-markup"),
                              QStringLiteral("actions")};
    bool failing_ = false;
    std::vector<Notify> calls_;
};

class DBusNotificationServiceTest : public ::testing::Test {
  protected:
    // Every test needs the application object before any D-Bus or Qt work.
    void SetUp() override { application(); }

    // Every center writes into the fixture's one simulated Mac, so its records collect all posts
    // made during a test; "Velmora" is the app name the server later sees.
    std::shared_ptr<SimulatedNotificationCenter> centerOn(QDBusConnection connection) {
        auto service = std::make_shared<DBusNotificationService>(std::move(connection));
        return std::make_shared<SimulatedNotificationCenter>(mac_.sharedRoot(), bundleID, "Velmora", service);
    }

    ostrakit::testing::TempMac mac_;
};

TEST_F(DBusNotificationServiceTest, PostsPlainTextAndAcceptsClicksOnItsOwnNotificationsOnly) {
    TestBus bus;
    NotificationServer server(bus.connect(QStringLiteral("server")));
    auto center = centerOn(bus.connect(QStringLiteral("client")));
    std::vector<NotificationResponse> clicks;
    center->setResponseHandler([&](const NotificationResponse& response) { clicks.push_back(response); });
    UNUserNotificationCenterNotifier notifier(center);

    // The path holds markup characters, to show they come back unchanged through the click's
    // userInfo.
    const NotificationDestination app{
        NotificationDestination::InstalledApp{"/Applications/<b>Tom & Jerry</b>.app"}};
    notifier.post("Neue App", "<b>Tom & Jerry</b> wurde installiert", "E1", app);

    auto calls = server.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].appName, "Velmora");
    EXPECT_EQ(calls[0].replacesID, 0u);
    EXPECT_EQ(calls[0].icon, "");
    EXPECT_EQ(calls[0].summary, "Neue App");
    // The server advertised body-markup, so markup characters in the body are escaped as entities
    // and show as text.
    EXPECT_EQ(calls[0].body, "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; wurde installiert");
    // The single action, "default", has an empty label, so a click on the notification itself
    // comes back as ActionInvoked with "default".
    EXPECT_EQ(calls[0].actions, (QStringList{"default", ""}));
    EXPECT_EQ(calls[0].hints, (QVariantMap{{"x-velmora-category", "changes"},
                                           {"x-velmora-thread", "de.quenlid.Velmora.changes"},
                                           {"sound-name", "message-new-instant"}}));
    EXPECT_EQ(calls[0].timeout, -1);
    const auto records = sim::NotificationSettings::records(mac_.root().hostRoot());
    ASSERT_EQ(records.size(), 1u);
    // The id the server returned for this first call, 101, is stored as the delivered id.
    EXPECT_EQ(records[0]["delivered"], 101);

    // Another client on the bus sends the same signal for our id: not the service, so no click.
    QDBusConnection intruder = bus.connect(QStringLiteral("intruder"));
    QDBusMessage fake = QDBusMessage::createSignal(
        QString::fromLatin1(DBusNotificationService::objectPath),
        QString::fromLatin1(DBusNotificationService::interfaceName), QStringLiteral("ActionInvoked"));
    fake << uint(101) << QStringLiteral("default");
    intruder.send(fake);
    // A round trip from the intruder makes sure the bus has passed its signal on first.
    intruder.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "GetId"));
    // Id 999 was never handed out, so only the following signal for 101 may become a click.
    server.emitSignal(QStringLiteral("ActionInvoked"), 999, QStringLiteral("default"));
    server.emitSignal(QStringLiteral("ActionInvoked"), 101, QStringLiteral("default"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clicks.empty(); }, 10000));
    // The short wait after the first click gives any unwanted second click time to arrive before
    // the count is checked.
    QTest::qWait(50);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].requestIdentifier, "E1");
    EXPECT_EQ(NotificationDestination::fromUserInfo(clicks[0].userInfo), app);

    // Once closed, the id is no longer ours; the next notification's click still comes through.
    server.emitSignal(QStringLiteral("NotificationClosed"), 101, uint(2));
    server.emitSignal(QStringLiteral("ActionInvoked"), 101, QStringLiteral("default"));
    notifier.post("Sicherheit verschlechtert", "Firewall", "E2",
                  NotificationDestination{
                      NotificationDestination::SecurityCheck{ostrakit::SecurityCheckKind::firewall}});
    server.emitSignal(QStringLiteral("ActionInvoked"), 102, QStringLiteral("default"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicks.size() >= 2; }, 10000));
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[1].requestIdentifier, "E2");
}

// A server listing only "body" gets the body unescaped, markup characters and all.
TEST_F(DBusNotificationServiceTest, BodyAsItIsForAServerWithoutMarkup) {
    TestBus bus;
    NotificationServer server(bus.connect(QStringLiteral("server")));
    server.setCapabilities({QStringLiteral("body")});
    UNUserNotificationCenterNotifier notifier(centerOn(bus.connect(QStringLiteral("client"))));
    notifier.post("Neue App", "Tom & Jerry <1>", "E1",
                  NotificationDestination{NotificationDestination::History{}});
    const auto calls = server.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].body, "Tom & Jerry <1>");
}

// Three ways delivery fails: a bus that cannot be reached, a bus where nobody owns the service
// name, and a server that answers Notify with an error. Each must log exactly one line and still
// write a record with the error and no delivered id.
TEST_F(DBusNotificationServiceTest, WithoutServiceTheRequestIsRecordedAndLogged) {
    TestBus bus;
    struct Case {
        const char* name;
        QDBusConnection connection;
        bool serverFails;
        std::string error;
    };
    std::vector<Case> cases;
    // Nothing listens at this path, so the connection is never made.
    cases.push_back({"no bus",
                     QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/velmora-bus"),
                                                   QStringLiteral("nobus")),
                     false, "Kein Benachrichtigungsdienst erreichbar"});
    cases.push_back({"bus without notification service", bus.connect(QStringLiteral("lonely")), false,
                     "Kein Benachrichtigungsdienst erreichbar"});
    cases.push_back({"service refuses", bus.connect(QStringLiteral("refused")), true,
                     "Der Benachrichtigungsdienst meldet einen Fehler: org.example.Busy: Zu viel"});
    std::size_t recorded = 0;
    for (Case& c : cases) {
        // Only the refusing case needs a server; the optional removes it, and its service name,
        // when the iteration ends.
        std::optional<NotificationServer> server;
        if (c.serverFails) {
            server.emplace(bus.connect(QStringLiteral("server")));
            server->setFailing(true);
        }
        UNUserNotificationCenterNotifier notifier(centerOn(c.connection));
        // Set up just before the post, so the lines filtered below are the ones the post produces.
        const support::LogCapture capture;
        notifier.post("Titel", "Text", "E", NotificationDestination{NotificationDestination::History{}});
        std::vector<std::string> lines;
        for (const auto& entry : capture.entries()) {
            if (entry.category == "notifications") {
                lines.push_back(entry.message);
            }
        }
        EXPECT_EQ(lines, std::vector<std::string>{"Benachrichtigung nicht zugestellt: " + c.error}) << c.name;
        const auto records = sim::NotificationSettings::records(mac_.root().hostRoot());
        // All cases share the fixture's Mac, so each post adds one record and the expected count
        // rises by one per case.
        ASSERT_EQ(records.size(), ++recorded) << c.name;
        EXPECT_EQ(records.back()["title"], "Titel") << c.name;
        EXPECT_EQ(records.back()["userInfo"]["destination"], "history") << c.name;
        EXPECT_EQ(records.back()["delivered"], nullptr) << c.name;
        EXPECT_EQ(records.back()["error"], c.error) << c.name;
    }
}

}  // namespace
}  // namespace velmora::app
