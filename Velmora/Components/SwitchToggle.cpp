#include "Velmora/Components/SwitchToggle.hpp"

#include <QPainter>

#include "Velmora/Components/Palette.hpp"

namespace velmora::app {

namespace {
constexpr int trackWidth = 34;
constexpr int trackHeight = 20;
constexpr int knobInset = 2;
}  // namespace

SwitchToggle::SwitchToggle(const QString& accessibleName, QWidget* parent) : QCheckBox(parent) {
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchToggle::sizeHint() const {
    return {trackWidth + 2, trackHeight + 2};
}

bool SwitchToggle::hitButton(const QPoint& position) const {
    return rect().contains(position);
}

void SwitchToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.45);
    }
    const QRectF track(1, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
    QColor off = Palette::primaryText();
    off.setAlphaF(0.22f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? Palette::accent() : off);
    painter.drawRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
    const double knob = trackHeight - 2 * knobInset;
    const double x = isChecked() ? track.right() - knobInset - knob : track.left() + knobInset;
    painter.setBrush(QColor(Qt::white));
    painter.setPen(QPen(Palette::separator(), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + knobInset, knob, knob));
    if (hasFocus()) {
        QColor focus = Palette::accent();
        focus.setAlphaF(0.6f);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(focus, 2));
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), trackHeight / 2.0 + 1, trackHeight / 2.0 + 1);
    }
}

}  // namespace velmora::app
