/*
 * Draws a check box as an on/off switch and gives assistive technology a check-box node that
 * covers the whole widget. The first construction installs an accessibility factory that builds
 * that node for SwitchToggle objects. The node reports the checked state, reports the changing
 * flag as disabled, and routes its toggle action through click(). setChanging dims the painting
 * and blocks nextCheckState, so clicks, the space key and the accessible action are all refused
 * while the switch is changing.
 */
#include "Velmora/Components/SwitchToggle.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include "Velmora/Components/Palette.hpp"

namespace velmora::app {

namespace {
// The track is 34 by 20. The knob sits 2 inside it on each side, so its diameter is 20 - 2*2 = 16.
constexpr int trackWidth = 34;
constexpr int trackHeight = 20;
constexpr int knobInset = 2;

// Qt reads a check box as its style's indicator square, a fraction of the switch drawn here; the
// switch's node covers the widget, which is the drawn track and its focus ring.
class SwitchToggleAccessible : public QAccessibleWidget {
  public:
    explicit SwitchToggleAccessible(SwitchToggle* toggle)
        : QAccessibleWidget(toggle, QAccessible::CheckBox) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = toggle()->isChecked();
        // The changing flag is reported as disabled, even though the widget stays enabled and
        // keeps the focus.
        state.disabled = state.disabled || toggle()->isChanging();
        return state;
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        // The toggle action is listed only when it can take effect, so a screen reader does not
        // offer a turn that would be refused.
        if (toggle()->isEnabled() && !toggle()->isChanging()) {
            names.prepend(toggleAction());
        }
        return names;
    }
    // The same path as a click and the space key, so the switch refuses it alike while it is changing.
    void doAction(const QString& action) override {
        if (action == toggleAction()) {
            if (toggle()->isEnabled()) {
                toggle()->click();
            }
            return;
        }
        QAccessibleWidget::doAction(action);
    }

  private:
    // The factory creates this interface only for objects whose class name is SwitchToggle's,
    // which the static cast relies on.
    SwitchToggle* toggle() const { return static_cast<SwitchToggle*>(widget()); }
};

QAccessibleInterface* switchToggleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("velmora::app::SwitchToggle") && object != nullptr &&
        object->isWidgetType()) {
        return new SwitchToggleAccessible(static_cast<SwitchToggle*>(object));
    }
    return nullptr;
}

}  // namespace

SwitchToggle::SwitchToggle(const QString& accessibleName, QWidget* parent) : QCheckBox(parent) {
    // A function-local static runs its initialiser once, so the factory is installed once, however
    // many switches are built.
    static const bool registered = [] {
        QAccessible::installFactory(switchToggleFactory);
        return true;
    }();
    (void)registered;
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchToggle::sizeHint() const {
    // The extra 2 leaves room for the focus ring, which lies 1 outside the track. The track spans
    // x 1 to 35 and the ring spans 0 to 36.
    return {trackWidth + 2, trackHeight + 2};
}

bool SwitchToggle::hitButton(const QPoint& position) const {
    // QCheckBox would accept a press only on its indicator and label; here any point of the widget
    // counts.
    return rect().contains(position);
}

void SwitchToggle::setChanging(bool changing) {
    if (changing == changing_) {
        return;
    }
    changing_ = changing;
    update();
    // The event names only the disabled bit, so clients re-read just that part of the state.
    QAccessible::State changed;
    changed.disabled = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void SwitchToggle::nextCheckState() {
    // click() and the space key flip the state through this call; skipping it leaves the state
    // unchanged, so no toggled signal is sent.
    if (!changing_) {
        QCheckBox::nextCheckState();
    }
}

void SwitchToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled() || changing_) {
        painter.setOpacity(0.45);
    }
    const QRectF track(1, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
    QColor off = Palette::primaryText();
    off.setAlphaF(0.22f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? Palette::accent() : off);
    painter.drawRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
    const double knob = trackHeight - 2 * knobInset;
    // Knob x when on is 35 - 2 - 16 = 17; when off it is 1 + 2 = 3.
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
