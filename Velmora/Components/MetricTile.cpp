/*
 * Builds the dashboard's clickable metric card and how it looks, moves and is read aloud.
 * `setContent` is the only way data enters the tile: it updates the symbol, number, title,
 * caption, accessible name and tooltip, and starts the number roll. Two animations drive the
 * motion: `hoverAnimation_` feeds `borderColor` from the enter and leave events, and
 * `numberAnimation_` feeds `RollingNumberLabel::roll`. A factory registered by the first tile
 * built gives each tile `MetricTileAccessible`, which presents it as one childless button whose
 * value is the figure.
 */
#include "Velmora/Components/MetricTile.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Components/TextStyle.hpp"

namespace velmora::app {

namespace {

// The number belongs in the accessible value, not in the name: the name stays what the tile is. Over
// the desktop's bus a reader hears a figure only through the value interface, so the tile offers one:
// the figure with both bounds on it, which no written value moves. The bridge gives every node with a
// value "increase" and "decrease" actions; with nothing between the bounds they change nothing.
class MetricTileAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    // Presented as a button, so the reader's press action maps onto the tile's own click.
    explicit MetricTileAccessible(MetricTile* tile) : QAccessibleWidget(tile, QAccessible::Button) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) {
            // Only the value interface is answered here; every other interface type goes to the
            // widget base.
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
            case QAccessible::Name:
                return tile()->accessibleName();
            case QAccessible::Description:
                return tile()->accessibleDescription();
            case QAccessible::Value:
                // The value text is the locale-grouped number, the same string the tile draws.
                return tile()->valueText();
            default:
                return QAccessibleWidget::text(kind);
        }
    }

    // No children are reported, so a reader meets one node and not the symbol and label widgets
    // inside it.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            // Clicking through the button emits clicked() just as a mouse click would.
            static_cast<MetricTile*>(widget())->click();
        }
    }

    QVariant currentValue() const override { return figure(); }
    // Written values are ignored, which keeps the figure pinned between its equal bounds.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return figure(); }
    QVariant minimumValue() const override { return figure(); }
    QVariant minimumStepSize() const override { return 0; }

  private:
    const MetricTile* tile() const { return static_cast<const MetricTile*>(widget()); }
    // The figure is widened to qlonglong so the full 64-bit content value fits in the QVariant.
    QVariant figure() const { return QVariant::fromValue(static_cast<qlonglong>(tile()->content().value)); }
};

// The tile's number: while a new value rolls in, the part that changed is drawn twice, the old text
// rising out of the label and fading, the new one rising into its place from below.
class RollingNumberLabel : public QLabel {
  public:
    explicit RollingNumberLabel(QWidget* parent) : QLabel(parent) {}

    // Stores the text shown before the change and the progress from 0 to 1, then repaints. A
    // progress of 1.0 ends the roll.
    void roll(const QString& from, qreal progress) {
        previous_ = from;
        progress_ = progress;
        update();
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        // With the roll done, or nothing changed, the label paints normally.
        if (progress_ >= 1.0 || previous_ == text()) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font());
        painter.setClipRect(contentsRect());
        const QFontMetricsF metrics(font());
        const QRectF area = contentsRect();
        // This baseline centres one line box vertically within the contents rect.
        const qreal baseline = area.top() + (area.height() - metrics.height()) / 2 + metrics.ascent();
        const QString shown = text();
        int same = 0;
        // Counts the common leading characters. For "1.234" becoming "1.240", `same` is 3, so
        // "1.2" stands still while "34" leaves and "40" arrives.
        while (same < shown.size() && same < previous_.size() && shown[same] == previous_[same]) {
            ++same;
        }
        const QColor color = palette().color(foregroundRole());
        painter.setPen(color);
        painter.drawText(QPointF(area.left(), baseline), shown.left(same));
        const qreal x = area.left() + metrics.horizontalAdvance(shown.left(same));
        const qreal line = metrics.height();
        QColor leaving = color;
        // The old tail fades out as progress rises. At progress 0.25 it has 75% of the colour's
        // alpha.
        leaving.setAlphaF(color.alphaF() * (1.0 - progress_));
        painter.setPen(leaving);
        // The old tail is drawn `progress` lines above the baseline: at 0 it sits in place, and at
        // 1 it is one line up and clipped away.
        painter.drawText(QPointF(x, baseline - (1.0 - MetricTile::risingOffset(progress_)) * line),
                         previous_.mid(same));
        QColor arriving = color;
        arriving.setAlphaF(color.alphaF() * progress_);
        painter.setPen(arriving);
        // The new tail is drawn `1 - progress` lines below the baseline. It starts one line down,
        // outside the clip, and reaches the baseline at 1.
        painter.drawText(QPointF(x, baseline + MetricTile::risingOffset(progress_) * line), shown.mid(same));
    }

  private:
    QString previous_;
    qreal progress_ = 1.0;
};

// Matches by the meta-object class name, which includes the namespace. Returning nullptr for
// anything else leaves other widgets to the remaining factories.
QAccessibleInterface* tileAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("velmora::app::MetricTile") && object != nullptr &&
        object->isWidgetType()) {
        return new MetricTileAccessible(static_cast<MetricTile*>(object));
    }
    return nullptr;
}

}  // namespace

MetricTile::MetricTile(QWidget* parent) : QAbstractButton(parent) {
    // The function-local static makes the factory install happen once per process, on the first
    // tile constructed.
    static const bool registered = [] {
        QAccessible::installFactory(tileAccessibleFactory);
        return true;
    }();
    (void)registered;
    setObjectName(QStringLiteral("metricTile"));
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // As tall as its row: a neighbour's longer caption must not leave this card shorter.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* column = new QVBoxLayout(this);
    // Fixed spacing inside the card: a 16 px margin on every side and 6 px between rows.
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    symbol_ = new SymbolLabel("circle", Palette::accent(), 22, this);
    symbol_->setObjectName(QStringLiteral("tileSymbol"));
    chevron_ = new SymbolLabel("chevron.right", Palette::tertiaryText(), 11, this);
    top->addWidget(symbol_);
    top->addStretch(1);
    top->addWidget(chevron_);
    column->addLayout(top);

    // Created as the rolling subclass; `setContent` casts `value_` back to it to drive the roll.
    value_ = new RollingNumberLabel(this);
    value_->setObjectName(QStringLiteral("tileValue"));
    value_->setTextFormat(Qt::PlainText);
    QFont numberFont = font();
    numberFont.setPixelSize(40);
    numberFont.setWeight(QFont::DemiBold);
    value_->setFont(numberFont);
    column->addWidget(value_);

    // The title starts empty; `setContent` fills it in.
    title_ = PlainText::label({}, this);
    title_->setObjectName(QStringLiteral("tileTitle"));
    QFont headline = font();
    headline.setBold(true);
    title_->setFont(headline);
    column->addWidget(title_);

    caption_ = new ElidingLabel({}, 2, Qt::ElideRight, this);
    caption_->setObjectName(QStringLiteral("tileCaption"));
    caption_->setCopyable(false);
    TextStyle::apply(caption_, TextStyle::Kind::callout);
    caption_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Two lines, always: tiles of one row line up whatever their captions, and a longer caption ends in
    // an ellipsis at the second line rather than making its card taller than its neighbours.
    caption_->setFixedHeight(caption_->fontMetrics().lineSpacing() * 2 + caption_->fontMetrics().descent());
    Palette::dim(caption_);
    column->addWidget(caption_);
    column->addStretch(1);

    // Every child widget lets the mouse through and takes no focus. Presses reach the tile itself,
    // whose `hitButton` accepts its whole rect, and Tab stops only on the tile.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        child->setFocusPolicy(Qt::NoFocus);
    }
    hoverAnimation_ = new QVariantAnimation(this);
    hoverAnimation_->setDuration(hoverDuration);
    hoverAnimation_->setEasingCurve(hoverEasing());
    hoverAnimation_->setStartValue(0.0);
    // Start and end are both 0, so before any hover `borderColor` reads a share of 0, the
    // separator colour.
    hoverAnimation_->setEndValue(0.0);
    connect(hoverAnimation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    numberAnimation_ = new QVariantAnimation(this);
    numberAnimation_->setDuration(numberDuration);
    numberAnimation_->setEasingCurve(QEasingCurve::InOutCubic);
    numberAnimation_->setStartValue(0.0);
    // The roll runs progress from 0 to 1; the connections that pass the progress on are made per
    // change in `setContent`.
    numberAnimation_->setEndValue(1.0);

    connect(this, &QAbstractButton::pressed, this, [this] { setPressedLook(true); });
    connect(this, &QAbstractButton::released, this, [this] { setPressedLook(false); });
}

void MetricTile::setContent(const MetricTileContent& content) {
    // Both comparisons are taken against the old content before it is overwritten.
    const bool changed = content.value != content_.value;
    const bool hintChanged = content.hint != content_.hint;
    // The label is empty only before the first content arrives, so the first number appears at
    // once instead of rolling in from nothing.
    const bool counted = changed && !value_->text().isEmpty();
    const QString before = value_->text();
    content_ = content;
    symbol_->setSymbol(content.systemImage, symbolColor(content.tone));
    value_->setText(valueText());
    if (counted) {
        auto* number = static_cast<RollingNumberLabel*>(value_);
        numberAnimation_->stop();
        // Drops the earlier roll's connections to this tile, so only the latest `before` text is
        // passed to the label. The hover animation's connection is on another object and is not
        // affected.
        numberAnimation_->disconnect(this);
        connect(numberAnimation_, &QVariantAnimation::valueChanged, this,
                [number, before](const QVariant& progress) { number->roll(before, progress.toReal()); });
        connect(numberAnimation_, &QVariantAnimation::finished, this,
                [number, before] { number->roll(before, 1.0); });
        // Shows the start frame right away, before the animation's first tick.
        number->roll(before, 0.0);
        numberAnimation_->start();
    }
    Palette::setTextColor(value_, numberColor(content.tone));
    title_->setText(content.title);
    // The caption is reset only when its text differs.
    if (caption_->fullText() != content.caption) {
        caption_->setFullText(content.caption);
    }
    // Every scan sets the tiles anew, most often with what they show already; Qt tells assistive
    // technology of every name and description set, the same ones too, and a reader on a tile would
    // hear it again.
    const QString name =
        content.title + QStringLiteral(", ") + content.accessibilityCaption.value_or(content.caption);
    if (name != accessibleName()) {
        setAccessibleName(name);
    }
    // The tooltip follows the hint only on change. The default content has an empty hint, so an
    // empty hint on the first call sets no tooltip.
    if (hintChanged) {
        PlainText::setToolTip(this, content.hint);
    }
    // The default value is 0, so a first content with value 0 sends no value-change event.
    if (changed) {
        // A reader that has the tile in focus says the new figure.
        QAccessibleValueChangeEvent event(this, QVariant::fromValue(static_cast<qlonglong>(content.value)));
        QAccessible::updateAccessibility(&event);
    }
    update();
}

QString MetricTile::valueText() const {
    // Grouped in the current locale, for example 12345 becomes "12.345" under German and "12,345"
    // under English.
    return QLocale().toString(static_cast<qlonglong>(content_.value));
}

QColor MetricTile::symbolColor(const std::optional<ostrakit::PresentationTone>& tone) {
    return tone ? Palette::tone(*tone) : Palette::accent();
}

QColor MetricTile::numberColor(const std::optional<ostrakit::PresentationTone>& tone) {
    return tone ? Palette::tone(*tone) : Palette::primaryText();
}

QSize MetricTile::sizeHint() const {
    // The width of 200 is only a preference under the Expanding policy; the height is whatever the
    // layout's rows need.
    return QSize(200, layout()->sizeHint().height());
}

void MetricTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px border on pixel centres so it is drawn crisp.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::secondaryBackground());
    painter.drawRoundedRect(card, 12, 12);
    painter.setPen(QPen(borderColor(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(card, 12, 12);
    if (hasFocus()) {
        QColor focus = Palette::accent();
        painter.setPen(QPen(focus, 2));
        // The focus ring sits 1 px further in with a radius 1 smaller, so it stays concentric with
        // the card's corners.
        painter.drawRoundedRect(card.adjusted(1, 1, -1, -1), 11, 11);
    }
}

QEasingCurve MetricTile::hoverEasing() {
    // The platform's ease-out: a cubic Bézier through (0, 0), (0.58, 1) and (1, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

QColor MetricTile::borderColor() const {
    QColor lit = Palette::accent();
    // The lit border is the accent at half opacity.
    lit.setAlphaF(0.5f);
    const QColor rest = Palette::separator();
    const qreal share = hoverAnimation_->state() == QAbstractAnimation::Running
                            ? hoverAnimation_->currentValue().toReal()
                            : hoverAnimation_->endValue().toReal();
    // Each channel is mixed linearly, alpha included. At a share of 0.5, an alpha of 0.15 from the
    // separator and 0.5 from the lit accent gives 0.325.
    const auto mix = [share](float from, float to) { return from + static_cast<float>(share) * (to - from); };
    return QColor::fromRgbF(mix(rest.redF(), lit.redF()), mix(rest.greenF(), lit.greenF()),
                            mix(rest.blueF(), lit.blueF()), mix(rest.alphaF(), lit.alphaF()));
}

void MetricTile::followHover(bool hovered) {
    hovered_ = hovered;
    // From wherever the border is now, so a quick leave turns back without a jump.
    const QVariant from = hoverAnimation_->state() == QAbstractAnimation::Running
                              ? hoverAnimation_->currentValue()
                              : hoverAnimation_->endValue();
    hoverAnimation_->stop();
    hoverAnimation_->setStartValue(from);
    hoverAnimation_->setEndValue(hovered ? 1.0 : 0.0);
    // Stopping and restarting from the current value lets an enter followed quickly by a leave
    // reverse midway. The animation's valueChanged signal repaints the tile.
    hoverAnimation_->start();
    update();
}

void MetricTile::enterEvent(QEnterEvent* event) {
    followHover(true);
    QAbstractButton::enterEvent(event);
}

void MetricTile::leaveEvent(QEvent* event) {
    followHover(false);
    QAbstractButton::leaveEvent(event);
}

bool MetricTile::hitButton(const QPoint& position) const {
    // The whole rectangle, rounded corners included, counts as a hit.
    return rect().contains(position);
}

void MetricTile::setPressedLook(bool pressed) {
    if (pressed) {
        auto* effect = new QGraphicsOpacityEffect(this);
        // The tile is shown at 70% opacity while the mouse is held down.
        effect->setOpacity(0.7);
        setGraphicsEffect(effect);
    } else {
        // Setting a null effect removes the effect the press installed, and Qt deletes it.
        setGraphicsEffect(nullptr);
    }
}

}  // namespace velmora::app
