/*
 * Builds and opens the confirmation dialog for one ActionConfirmation and returns at once; the
 * answer reaches the caller only through `closed`. The symbol and the confirm button's colour
 * follow isDestructive, while message and note are added only when present. The dialog deletes
 * itself once it closes, so the returned pointer is good only until then.
 */
#include "Velmora/Screens/GrantResetSheet.hpp"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"

namespace velmora::app {

QDialog* GrantResetSheet::open(const ostrakit::ActionConfirmation& confirmation, QWidget* parent,
                               std::function<void(bool confirmed)> closed) {
    auto* sheet = new QDialog(parent);
    sheet->setObjectName(QStringLiteral("actionConfirmationSheet"));
    // Nothing else deletes the sheet; this attribute frees it after it closes.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal blocks input to the parent's window only, not to the whole application.
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedWidth(440);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    // A destructive confirmation shows an orange warning triangle; any other shows a question mark
    // in the accent colour.
    if (confirmation.isDestructive) {
        top->addWidget(new SymbolLabel("exclamationmark.triangle.fill", Palette::orange(), 32, sheet), 0, Qt::AlignTop);
    } else {
        top->addWidget(new SymbolLabel("questionmark.circle.fill", Palette::accent(), 32, sheet), 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto* title = PlainText::label(PlainText::from(confirmation.title), sheet);
    title->setObjectName(QStringLiteral("confirmationTitle"));
    title->setWordWrap(true);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    texts->addWidget(title);
    if (confirmation.message) {
        auto* message = PlainText::label(PlainText::from(*confirmation.message), sheet);
        message->setObjectName(QStringLiteral("confirmationMessage"));
        message->setWordWrap(true);
        texts->addWidget(message);
    }
    if (confirmation.note) {
        auto* note = PlainText::label(PlainText::from(*confirmation.note), sheet);
        note->setObjectName(QStringLiteral("confirmationNote"));
        note->setWordWrap(true);
        QFont semibold = note->font();
        semibold.setWeight(QFont::DemiBold);
        note->setFont(semibold);
        texts->addWidget(note);
    }
    top->addLayout(texts, 1);
    column->addLayout(top);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), sheet);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setDefault(true);
    auto* confirm = new QPushButton(PlainText::from(confirmation.confirmTitle), sheet);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    // With auto-default off, confirm does not become the Return target when it gets focus, so the
    // default stays on cancel.
    confirm->setAutoDefault(false);
    if (confirmation.isDestructive) {
        Palette::setTextColor(confirm, Palette::red());
    }
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);

    QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, sheet, &QDialog::accept);
    // finished fires for accept, reject and Escape alike, so every way of closing reports through
    // `closed`; the lambda owns the moved-in callback.
    QObject::connect(sheet, &QDialog::finished, sheet,
                     [closed = std::move(closed)](int result) { closed(result == QDialog::Accepted); });
    // Unlike exec(), open() runs no nested event loop and returns at once, which is why the result
    // travels through the finished signal.
    sheet->open();
    // Focus is set once the sheet is open, so the keyboard starts on cancel.
    cancel->setFocus();
    return sheet;
}

}  // namespace velmora::app
