#pragma once

// The part of a desktop's panel that hosts tray items: it answers on the session bus as the watcher of
// status-notifier items, so a program that asks whether a tray exists is told yes and registers its
// item here. The test then clicks an item as the panel would, through the item's own interface.
#include <QDBusConnection>
#include <QObject>
#include <QStringList>

namespace velmora::app::testing {

class StatusNotifierHost : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

  public:
    // Registers on `bus`; `error()` says why not when it failed.
    explicit StatusNotifierHost(QDBusConnection bus);
    ~StatusNotifierHost() override;

    const QString& error() const { return error_; }
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return items_; }

    // Clicks the item registered by `service` as a panel does: its Activate method at a point on screen.
    bool activate(const QString& service, int x, int y) const;

  public slots:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString& service);

  signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();

  private:
    QDBusConnection bus_;
    QString error_;
    QStringList items_;
};

}  // namespace velmora::app::testing
