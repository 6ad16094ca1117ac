/*
 * Talks to the desktop notification service over one D-Bus connection. The constructor subscribes
 * to the service's two signals, the query and notify methods make blocking calls with a timeout,
 * and the slots pass incoming signals to the listener. The listener is stored under a mutex, so
 * setListener may be called from any thread. Without a connection every method returns early.
 */
#include "Velmora/Desktop/DBusNotificationService.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace velmora::app {

namespace {

// A reply of the right type but the wrong shape gets a generic text, and an error reply carries
// its D-Bus error name and message.
std::string errorText(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ReplyMessage) {
        return "Der Benachrichtigungsdienst hat eine unerwartete Antwort gegeben";
    }
    return "Der Benachrichtigungsdienst meldet einen Fehler: " + reply.errorName().toStdString() + ": " +
           reply.errorMessage().toStdString();
}

}  // namespace

DBusNotificationService::DBusNotificationService(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {
    // Without a connection nothing is subscribed; the object stays usable, but no listener is ever
    // called.
    if (!connection_.isConnected()) {
        return;
    }
    // With the service's name given, Qt D-Bus follows the name's current owner and drops signals of
    // the same name that other connections send.
    connection_.connect(serviceName, objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
                        SLOT(onActionInvoked(uint, QString)));
    connection_.connect(serviceName, objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                        SLOT(onNotificationClosed(uint, uint)));
}

bool DBusNotificationService::isAvailable() {
    if (!connection_.isConnected()) {
        return false;
    }
    QDBusConnectionInterface* bus = connection_.interface();
    if (bus == nullptr) {
        return false;
    }
    // An invalid reply counts as not registered and falls through to the activation check.
    const QDBusReply<bool> registered = bus->isServiceRegistered(serviceName);
    if (registered.isValid() && registered.value()) {
        return true;
    }
    // A desktop often starts its notification daemon on the first call only.
    const QDBusReply<QStringList> activatable = bus->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(serviceName);
}

std::optional<std::vector<std::string>> DBusNotificationService::capabilities() {
    if (!connection_.isConnected()) {
        return std::nullopt;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                             QStringLiteral("GetCapabilities"));
    const QDBusReply<QStringList> reply = connection_.call(call, QDBus::Block, callTimeoutMs);
    if (!reply.isValid()) {
        return std::nullopt;
    }
    std::vector<std::string> result;
    for (const QString& capability : reply.value()) {
        result.push_back(capability.toStdString());
    }
    return result;
}

std::variant<std::uint32_t, std::string> DBusNotificationService::notify(
    const platform::DesktopNotification& notification) {
    if (!connection_.isConnected()) {
        return std::string("Keine Verbindung zum Sitzungsbus");
    }
    QStringList actions;
    for (const std::string& action : notification.actions) {
        actions << QString::fromStdString(action);
    }
    QVariantMap hints;
    // Every hint value is sent as a string variant, whatever the key.
    for (const auto& [key, value] : notification.hints) {
        hints.insert(QString::fromStdString(key), QString::fromStdString(value));
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("Notify"));
    // Arguments follow the Notify signature: app name, replaces-id 0 for a new notification, an
    // empty icon, summary, body, actions, hints, and an expire timeout of -1, which leaves the
    // duration to the server.
    call << QString::fromStdString(notification.appName) << uint(0) << QString()
         << QString::fromStdString(notification.summary) << QString::fromStdString(notification.body)
         << actions << hints << int(-1);
    const QDBusMessage reply = connection_.call(call, QDBus::Block, callTimeoutMs);
    // Anything but a single unsigned argument, including an error reply or a timeout, becomes the
    // error text.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        reply.arguments().front().userType() != QMetaType::UInt) {
        return errorText(reply);
    }
    return std::uint32_t{reply.arguments().front().toUInt()};
}

void DBusNotificationService::setListener(Listener listener) {
    const std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

DBusNotificationService::Listener DBusNotificationService::listener() const {
    const std::lock_guard lock(mutex_);
    return listener_;
}

void DBusNotificationService::onActionInvoked(uint id, const QString& actionKey) {
    // listener() returns a copy, so the callback runs without holding the mutex and may itself
    // call setListener without deadlock.
    if (const auto call = listener().actionInvoked) {
        call(id, actionKey.toStdString());
    }
}

// The close reason is dropped; the listener learns only which id closed.
void DBusNotificationService::onNotificationClosed(uint id, uint) {
    if (const auto call = listener().closed) {
        call(id);
    }
}

}  // namespace velmora::app
