#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <mutex>

#include "Platform/DesktopNotificationService.hpp"

namespace velmora::app {

// The desktop's notification service, org.freedesktop.Notifications, over Qt D-Bus. Calls block (at
// most callTimeoutMs) and may come from any thread; the service's signals arrive on the thread this
// object lives in, which needs an event loop (the GUI thread in the app). Signals are accepted only
// from the current owner of the service's name, so another client on the bus cannot fake a click.
class DBusNotificationService final : public QObject, public platform::DesktopNotificationService {
    Q_OBJECT

  public:
    static constexpr const char* serviceName = "org.freedesktop.Notifications";
    static constexpr const char* objectPath = "/org/freedesktop/Notifications";
    static constexpr const char* interfaceName = "org.freedesktop.Notifications";
    static constexpr int callTimeoutMs = 5000;

    // The session bus in the app; a bus of their own in tests.
    explicit DBusNotificationService(QDBusConnection connection, QObject* parent = nullptr);

    bool isAvailable() override;
    std::optional<std::vector<std::string>> capabilities() override;
    std::variant<std::uint32_t, std::string> notify(
        const platform::DesktopNotification& notification) override;
    void setListener(Listener listener) override;

  private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

  private:
    Listener listener() const;

    QDBusConnection connection_;
    mutable std::mutex mutex_;
    Listener listener_;
};

}  // namespace velmora::app
