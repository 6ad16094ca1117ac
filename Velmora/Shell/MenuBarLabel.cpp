/*
 * Keeps the tray icon in step with the unread count. refresh runs on construction and on every
 * monitoring change: it always updates the tooltip, but redraws the icon only when the badge
 * differs. The icon is drawn as a black template: the shield, plus an optional disc set off by a
 * cleared ring with the digits punched out. It is then tinted to the palette's window text colour
 * at two scales. show() also puts the stored window opener into the navigator.
 */
#include "Velmora/Shell/MenuBarLabel.hpp"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>

#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/MainWindowNavigator.hpp"

namespace velmora::app {

MenuBarLabel::MenuBarLabel(AppModel& appModel, MainWindowNavigator& navigator, std::function<void()> openWindow,
                           QObject* parent)
    : QObject(parent), appModel_(appModel), navigator_(navigator), openWindow_(std::move(openWindow)),
      tray_(new QSystemTrayIcon(this)) {
    tray_->setObjectName(QStringLiteral("menuBarLabel"));
    connect(&appModel_, &AppModel::monitoringChanged, this, &MenuBarLabel::refresh);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only single and double clicks report; context and middle clicks are ignored.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
            emit activated(tray_->geometry());
        }
    });
    refresh();
}

MenuBarLabel::~MenuBarLabel() = default;

void MenuBarLabel::show() {
    // Each show assigns the opener again, replacing whatever the navigator held before.
    navigator_.openWindow = openWindow_;
    tray_->show();
}

void MenuBarLabel::refresh() {
    const std::int64_t unread = appModel_.monitoring().unreadCount;
    const ostrakit::MenuBarBadge badge(unread);
    accessibleText_ = PlainText::from(ostrakit::MenuBarBadge::accessibilityLabel(unread));
    // Handed to the desktop's tray as it is: a tray host reads it out and shows it, and markup that keeps
    // a widget's tooltip literal would reach both as text. The label is one of our fixed sentences.
    tray_->setToolTip(accessibleText_);
    // drawn_ forces the first draw, even when the new badge equals the default-constructed badge_.
    if (!drawn_ || badge != badge_) {
        badge_ = badge;
        drawn_ = true;
        // The colour is read from the application palette at the moment of each redraw.
        tray_->setIcon(trayIcon(badge_, QApplication::palette().color(QPalette::WindowText)));
    }
}

double MenuBarLabel::diameter(const ostrakit::MenuBarBadge& badge) {
    if (badge.is<ostrakit::MenuBarBadge::Count>()) {
        return countDiameter;
    }
    // Any other badge kind, including none, gives 0, which later skips the disc entirely.
    return badge.is<ostrakit::MenuBarBadge::Dot>() ? dotDiameter : 0.0;
}

QImage MenuBarLabel::iconImage(const ostrakit::MenuBarBadge& badge, double scale, QSizeF symbol) {
    const double d = diameter(badge);
    // Half the disc reaches past the symbol's right edge. For example, a 16×16 symbol with a count
    // badge (11) gives width 21.5 and height 16. That is a 22×16 image at scale 1 and 43×32 at
    // scale 2.
    const double width = symbol.width() + d * 0.5;
    const double height = std::max(symbol.height(), d);
    QImage image(static_cast<int>(std::ceil(width * scale)), static_cast<int>(std::ceil(height * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    // One point is one logical pixel, so the digit's point size is its size in the drawing.
    image.setDotsPerMeterX(static_cast<int>(std::lround(72.0 / 0.0254)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(72.0 / 0.0254)));
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(scale, scale);
    // The symbol sits at the bottom left; a taller badge adds room above it.
    const QRectF symbolRect(0, height - symbol.height(), symbol.width(), symbol.height());
    const QImage shield =
        SymbolIcons::pixmap("shield.lefthalf.filled", Qt::black,
                            static_cast<int>(std::lround(std::max(symbol.width(), symbol.height()) * scale)))
            .toImage();
    p.drawImage(symbolRect, shield);
    if (d <= 0) {
        return image;
    }
    // The disc sits at the top right. For example, width 21.5 and diameter 11 span x from 10.5 to
    // 21.5 and y from 0 to 11.
    const QRectF disc(width - d, 0, d, d);
    p.setPen(Qt::NoPen);
    // Clear mode erases a ring ringWidth wide around the disc, cutting it free of the shield
    // underneath. SourceOver then fills the disc itself.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setBrush(Qt::black);
    p.drawEllipse(disc.adjusted(-ringWidth, -ringWidth, ringWidth, ringWidth));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawEllipse(disc);
    if (const auto digits = badge.text()) {
        QFont font = QApplication::font();
        font.setPointSizeF(digitPointSize);
        font.setBold(true);
        p.setFont(font);
        const QString text = PlainText::from(*digits);
        const QFontMetricsF metrics(font, &image);
        const QSizeF measured(metrics.horizontalAdvance(text), metrics.height());
        // DestinationOut removes alpha wherever the digits are drawn, so they show as holes
        // through the disc.
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.setPen(Qt::black);
        // The text box is centred on the disc using the measured advance and line height, and then
        // drawn from its top left.
        p.drawText(QRectF(disc.center() - QPointF(measured.width() * 0.5, measured.height() * 0.5), measured),
                   Qt::AlignLeft | Qt::AlignTop, text);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    return image;
}

QIcon MenuBarLabel::trayIcon(const ostrakit::MenuBarBadge& badge, const QColor& color) {
    QIcon icon;
    // Two pixmaps let QIcon choose the one matching the screen's device pixel ratio.
    for (const double scale : {1.0, 2.0}) {
        QImage image = iconImage(badge, scale);
        QPainter p(&image);
        // SourceIn keeps each pixel's alpha but replaces its colour, which tints the black
        // template.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
        p.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace velmora::app
