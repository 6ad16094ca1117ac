#include "Velmora/Components/BusyIndicator.hpp"

#include <QAccessibleWidget>
#include <QPainter>

#include "Velmora/Components/Palette.hpp"
#include "Velmora/Desktop/AccessibleFactory.hpp"

namespace velmora::app {

namespace {

// A named spinner is the state it stands for ("Scan läuft"): a reader meets it as a busy indicator by
// that name. One without a name only pictures the text beside it and stays a plain part.
class BusyIndicatorAccessible : public QAccessibleWidget {
  public:
    BusyIndicatorAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QAccessible::Role role() const override {
        return widget()->accessibleName().isEmpty() ? QAccessible::Client : QAccessible::ProgressBar;
    }
};

}  // namespace

BusyIndicator::BusyIndicator(int size, QWidget* parent) : QWidget(parent), size_(size) {
    installAccessibleFactory<BusyIndicatorAccessible, BusyIndicator, QAccessible::ProgressBar>();
    setFixedSize(size, size);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(Palette::separator(), 2));
    painter.drawEllipse(box);
    painter.setPen(QPen(Palette::secondaryText(), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(box, -angle_ * 16, 100 * 16);
}

void BusyIndicator::showEvent(QShowEvent* event) {
    timer_.start();
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

}  // namespace velmora::app
