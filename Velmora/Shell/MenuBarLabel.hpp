#pragma once

#include <functional>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QSizeF>
#include <QString>

#include "Ostrakit/Presentation/MenuBarBadge.hpp"

class QSystemTrayIcon;

namespace velmora::app {

class AppModel;
class MainWindowNavigator;

// The application's item in the system tray: the shield, with a badge in its upper right corner while
// there are unread changes (the count up to nine, a dot from ten), and the count in words as its
// tooltip. Whenever it is shown it hands the window-opening action to the navigator, so code without a
// window can open the main one. A click only reports itself; the owner opens the panel.
class MenuBarLabel : public QObject {
    Q_OBJECT
  public:
    // The symbol's size in points (the shield at point size 15).
    static constexpr QSizeF symbolSize{16.0, 16.0};
    static constexpr double countDiameter = 11.0;
    static constexpr double dotDiameter = 7.0;
    static constexpr double ringWidth = 1.5;
    static constexpr double digitPointSize = 8.5;

    MenuBarLabel(AppModel& appModel, MainWindowNavigator& navigator, std::function<void()> openWindow,
                 QObject* parent = nullptr);
    ~MenuBarLabel() override;

    // Puts the item into the tray and hands the window-opening action to the navigator.
    void show();

    ostrakit::MenuBarBadge badge() const { return badge_; }
    QString accessibleText() const { return accessibleText_; }
    QSystemTrayIcon& tray() const { return *tray_; }

    // The template image: black shapes on transparent, only the alpha counts. `scale` device pixels per
    // point; `symbol` the symbol's size in points (tests vary it).
    static QImage iconImage(const ostrakit::MenuBarBadge& badge, double scale = 1.0,
                            QSizeF symbol = symbolSize);
    // The template in one colour at one and two device pixels per point.
    static QIcon trayIcon(const ostrakit::MenuBarBadge& badge, const QColor& color);
    static double diameter(const ostrakit::MenuBarBadge& badge);

  signals:
    // The user clicked the item; the tray's place on screen, empty where the platform does not tell.
    void activated(QRect trayGeometry);

  private:
    void refresh();

    AppModel& appModel_;
    MainWindowNavigator& navigator_;
    std::function<void()> openWindow_;
    QSystemTrayIcon* tray_;
    ostrakit::MenuBarBadge badge_;
    bool drawn_ = false;
    QString accessibleText_;
};

}  // namespace velmora::app
