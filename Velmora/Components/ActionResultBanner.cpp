/*
 * Shows one action outcome as a tinted, rounded frame. setResult rebuilds the text, the detail
 * labels and the settings button's visibility, then announces the text; paintEvent draws the
 * background, the border and the tone symbol from the stored result. The stored optional result is
 * the shared state: when a new result equals it, no rebuild and no announcement happen; clear()
 * empties it so the next result always passes; while it is empty, paintEvent draws nothing. The
 * buttons only emit signals, and the owner decides what dismissing and opening settings do.
 */
#include "Velmora/Components/ActionResultBanner.hpp"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Components/TextStyle.hpp"

namespace velmora::app {

namespace {

constexpr int symbolSize = 16;

// The existing alpha is scaled, not replaced, so a colour that is already partly transparent stays
// proportionally lighter: alpha 0.5 with opacity 0.12 gives 0.06.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

}  // namespace

ActionResultBanner::ActionResultBanner(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("actionResultBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);

    // The tone's symbol only repeats what the text says, so it is drawn by the banner itself and gives
    // assistive technology no unnamed image to stop on.
    symbolSlot_ = new QSpacerItem(symbolSize, symbolSize, QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addItem(symbolSlot_);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    // The label starts empty; setResult fills it.
    text_ = PlainText::label({}, this);
    text_->setObjectName(QStringLiteral("resultText"));
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(text_);
    details_ = new QVBoxLayout;
    details_->setSpacing(4);
    column->addLayout(details_);
    row->addLayout(column, 1);
    row->addSpacing(8);

    settings_ = new QPushButton(PlainText::buttonText(QStringLiteral("In Systemeinstellungen öffnen")), this);
    settings_->setObjectName(QStringLiteral("resultSettingsButton"));
    // The button is not auto-default, so Return in a surrounding dialog does not trigger it.
    settings_->setAutoDefault(false);
    row->addWidget(settings_, 0, Qt::AlignTop);
    // The click is checked against the current result, because the button can still be clicked
    // after the outcome changes. Without a link, nothing is emitted.
    connect(settings_, &QPushButton::clicked, this, [this] {
        if (result_ && result_->settingsURL) {
            emit openSettingsRequested(PlainText::from(*result_->settingsURL));
        }
    });

    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("resultCloseButton"));
    close_->setAutoRaise(true);
    close_->setIcon(SymbolIcons::icon("xmark", Palette::secondaryText(), 12));
    close_->setProperty(SymbolIcons::symbolProperty, QStringLiteral("xmark"));
    close_->setAccessibleName(QStringLiteral("Meldung schließen"));
    close_->setToolTip(QStringLiteral("Meldung schließen"));
    row->addWidget(close_, 0, Qt::AlignTop);
    connect(close_, &QToolButton::clicked, this, &ActionResultBanner::dismissRequested);

    // The button stays hidden until a result with a settings link arrives.
    settings_->hide();
}

// Each detail goes through PlainText::message like the main text and gets a bullet and a space in
// front.
QString ActionResultBanner::detailLine(const std::string& entry) {
    return QStringLiteral("\u2022 ") + PlainText::message(entry);
}

QRect ActionResultBanner::symbolArea() const {
    return {symbolSlot_->geometry().topLeft(), QSize(symbolSize, symbolSize)};
}

void ActionResultBanner::setResult(const ostrakit::ActionOutcomePresentation& result) {
    // Comparing with the stored result means an observer that refreshes with an unchanged outcome
    // neither rebuilds the details nor announces again.
    if (result_ == result) {
        return;
    }
    result_ = result;
    symbol_ = SymbolIcons::pixmap(ostrakit::systemImage(result.tone), Palette::tone(result.tone), symbolSize);
    const QString text = PlainText::message(result.text);
    text_->setText(text);
    // Calling takeAt(0) repeatedly empties the layout. Both the widget and the layout item are
    // deleted, because removing only the item would leave the label on screen.
    while (QLayoutItem* item = details_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const std::string& entry : result.details) {
        // Each detail is capped at two lines and elided in the middle, so the start and end of a
        // long entry stay visible.
        auto* line = new ElidingLabel(detailLine(entry), 2, Qt::ElideMiddle, this);
        line->setObjectName(QStringLiteral("resultDetail"));
        TextStyle::apply(line, TextStyle::Kind::callout);
        Palette::dim(line);
        details_->addWidget(line);
    }
    settings_->setVisible(result.settingsURL.has_value());
    // update() repaints the tint and the symbol, which paintEvent takes from the new result.
    update();

    // The Alert event lets assistive technology speak the change, and announced() passes the same
    // text to listeners in the app.
    QAccessibleEvent announcement(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&announcement);
    emit announced(text);
}

void ActionResultBanner::clear() {
    // Only the stored result is dropped; the labels keep their text. paintEvent then draws
    // nothing, and the next setResult cannot match the old result.
    result_.reset();
}

// Layout items are read in order. Each one holds a widget, because setResult adds only widgets to
// this layout.
QList<QWidget*> ActionResultBanner::detailLabels() const {
    QList<QWidget*> labels;
    for (int index = 0; index < details_->count(); ++index) {
        labels.append(details_->itemAt(index)->widget());
    }
    return labels;
}

void ActionResultBanner::paintEvent(QPaintEvent*) {
    // Without a result the banner paints nothing, not even the frame's base drawing.
    if (!result_) {
        return;
    }
    const QColor color = Palette::tone(result_->tone);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the 1-pixel border on pixel centres, so the border is not clipped
    // at the widget's edges; the corner radius is 8.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, withOpacity(color, 0.12));
    painter.setPen(QPen(withOpacity(color, 0.3), 1));
    painter.drawPath(shape);
    painter.drawPixmap(symbolArea().topLeft(), symbol_);
}

}  // namespace velmora::app
