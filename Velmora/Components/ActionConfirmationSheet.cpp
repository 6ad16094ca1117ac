/*
 * Builds a window-modal dialog that asks the user to confirm one action: a symbol drawn into a
 * fixed 32-point slot, wrapping title, message and note labels, and a button row. The constructor
 * lays everything out once from the confirmation it copies, and paintEvent then draws the pixmap
 * at the slot's current geometry. The confirm callback closes the dialog with accept() before it
 * emits confirmed(), and the cancel callback rejects it, so a listener always sees a closed sheet.
 * Keyboard focus starts on the cancel button.
 */
#include "Velmora/Components/ActionConfirmationSheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "Velmora/Components/ConfirmationButtonRow.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Components/TextStyle.hpp"

namespace velmora::app {

namespace {

// Each text becomes a plain label with an object name for lookup. PlainText::wrap receives a
// preferred horizontal and a minimum vertical size policy.
QLabel* wrappingText(const std::string& text, const char* objectName, QWidget* parent) {
    QLabel* label = PlainText::label(PlainText::from(text), parent);
    label->setObjectName(QString::fromLatin1(objectName));
    PlainText::wrap(label, QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

}  // namespace

namespace {
constexpr int symbolSize = 32;
}  // namespace

// Only destructiveness picks the symbol; the constructor chooses its colour separately.
const char* ActionConfirmationSheet::symbolName(bool isDestructive) {
    return isDestructive ? "exclamationmark.triangle.fill" : "questionmark.circle.fill";
}

ActionConfirmationSheet::ActionConfirmationSheet(const ostrakit::ActionConfirmation& confirmation,
                                                 QWidget* parent)
    : QDialog(parent), confirmation_(confirmation) {
    setObjectName(QStringLiteral("actionConfirmationSheet"));
    // Window modality blocks only the parent window's hierarchy, not the whole application.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(PlainText::from(confirmation.title));
    setAccessibleName(PlainText::from(confirmation.title));
    // The fixed width makes the labels wrap at 440 points, while the height follows the content.
    setFixedWidth(sheetWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    const QColor symbolColor = confirmation.isDestructive ? Palette::orange() : Palette::accent();
    // A room in the row rather than a label: a label would be an unnamed image to assistive technology.
    symbol_ = SymbolIcons::pixmap(symbolName(confirmation.isDestructive), symbolColor, symbolSize);
    // The spacer reserves 32 × 32 with fixed policies, so the texts start beside it; paintEvent
    // draws the pixmap into the spacer's geometry.
    symbolSlot_ = new QSpacerItem(symbolSize, symbolSize, QSizePolicy::Fixed, QSizePolicy::Fixed);
    top->addItem(symbolSlot_);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    QLabel* title = wrappingText(confirmation.title, "confirmationTitle", this);
    TextStyle::apply(title, TextStyle::Kind::headline);
    texts->addWidget(title);
    // Message and note are optional. An absent one adds no label, so the layout leaves no empty,
    // spaced gap for it.
    if (confirmation.message) {
        texts->addWidget(wrappingText(*confirmation.message, "confirmationMessage", this));
    }
    if (confirmation.note) {
        QLabel* note = wrappingText(*confirmation.note, "confirmationNote", this);
        // The note differs from the message only in weight. The semibold font is derived from the
        // label's own font, so its family and size are kept.
        QFont semibold = note->font();
        semibold.setWeight(QFont::DemiBold);
        note->setFont(semibold);
        texts->addWidget(note);
    }
    top->addLayout(texts, 1);
    column->addLayout(top);

    buttons_ = new ConfirmationButtonRow(
        QStringLiteral("Abbrechen"),
        ConfirmationButtonRow::Confirm{PlainText::from(confirmation.confirmTitle), confirmation.isDestructive, true,
                                       [this] {
                                           // Closing first clears the screen's pending item; the action
                                           // then runs with the item this sheet was opened for.
                                           accept();
                                           emit confirmed();
                                       }},
        [this] { reject(); }, this);
    column->addWidget(buttons_);
    // Focus is set only after the row exists, so the default keyboard path declines the action.
    buttons_->cancelButton()->setFocus(Qt::OtherFocusReason);
}

QRect ActionConfirmationSheet::symbolArea() const {
    // The row is as tall as its texts; the symbol stands at its top.
    return {symbolSlot_->geometry().topLeft(), QSize(symbolSize, symbolSize)};
}

void ActionConfirmationSheet::paintEvent(QPaintEvent* event) {
    // The base paint runs first, so the symbol lies over the dialog's background and not under it.
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.drawPixmap(symbolArea().topLeft(), symbol_);
}

}  // namespace velmora::app
