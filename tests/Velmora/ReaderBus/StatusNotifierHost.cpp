/*
 * Plays the tray watcher on a given bus for tests. The constructor exports this object's slots,
 * properties and signals at the watcher path, then claims the watcher's service name, keeping the
 * bus's error text in error_ when either step fails. Registered items are kept in items_ for the
 * RegisteredStatusNotifierItems property, and activate sends an Activate call to an item's
 * service.
 */
#include "StatusNotifierHost.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace velmora::app::testing {

namespace {
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
}  // namespace

StatusNotifierHost::StatusNotifierHost(QDBusConnection bus) : bus_(std::move(bus)) {
    // The object is exported before the name is claimed, so a caller that sees the name appear can
    // already reach the methods; a failed export leaves the name unclaimed.
    if (!bus_.registerObject(watcherPath, this,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                 QDBusConnection::ExportAllSignals)) {
        error_ = QStringLiteral("Objekt nicht angemeldet: ") + bus_.lastError().message();
        return;
    }
    if (!bus_.registerService(watcherService)) {
        error_ = QStringLiteral("Dienst nicht angemeldet: ") + bus_.lastError().message();
    }
}

StatusNotifierHost::~StatusNotifierHost() {
    // The name is released before the object, the reverse of the constructor's order.
    bus_.unregisterService(watcherService);
    bus_.unregisterObject(watcherPath);
}

void StatusNotifierHost::RegisterStatusNotifierItem(const QString& service) {
    // A service that registers twice is listed once, but the signal below is emitted on every
    // call.
    if (!items_.contains(service)) {
        items_.append(service);
    }
    emit StatusNotifierItemRegistered(service);
}

void StatusNotifierHost::RegisterStatusNotifierHost(const QString&) {
    emit StatusNotifierHostRegistered();
}

bool StatusNotifierHost::activate(const QString& service, int x, int y) const {
    QDBusMessage click = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                        QStringLiteral("org.kde.StatusNotifierItem"),
                                                        QStringLiteral("Activate"));
    click << x << y;
    return bus_.send(click);
}

}  // namespace velmora::app::testing
