/*
 * Builds the row with a leading stretch, so the cancel button and then the optional confirm button
 * sit at the trailing edge. Each button runs its callback only when one was given. A single
 * wrapped cancel callback serves both the cancel button and a window-wide Escape shortcut, so both
 * paths behave alike. The confirm button starts in the state its Confirm asks for, and
 * setConfirmEnabled can change that later.
 */
#include "Velmora/Components/ConfirmationButtonRow.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>

#include "Velmora/Components/ButtonLook.hpp"
#include "Velmora/Components/PlainText.hpp"

namespace velmora::app {

ConfirmationButtonRow::ConfirmationButtonRow(const QString& cancelTitle, std::optional<Confirm> confirm,
                                             std::function<void()> cancel, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("confirmationButtonRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);

    cancel_ = new QPushButton(PlainText::buttonText(cancelTitle), this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    cancel_->setAccessibleName(cancelTitle);
    cancel_->setDefault(true);
    cancel_->setAutoDefault(true);
    cancel_->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(cancel_);
    // The callback is moved into one lambda that both connections copy. An empty std::function is
    // skipped, so a row built without a cancel callback does nothing on cancel and does not throw
    // bad_function_call.
    const auto cancelled = [cancel = std::move(cancel)] {
        if (cancel) {
            cancel();
        }
    };
    connect(cancel_, &QPushButton::clicked, this, cancelled);
    // Escape cancels in whatever window the row sits, also one that is no dialog.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, cancelled);

    // Without a Confirm, confirm_ keeps its null initial value; setConfirmEnabled and
    // confirmButton() rely on that.
    if (confirm) {
        confirm_ = new QPushButton(PlainText::buttonText(confirm->title), this);
        confirm_->setObjectName(QStringLiteral("confirmButton"));
        confirm_->setAccessibleName(confirm->title);
        // Return must never reach this button, not even while it has the focus.
        confirm_->setDefault(false);
        confirm_->setAutoDefault(false);
        confirm_->setFocusPolicy(Qt::StrongFocus);
        confirm_->setProperty("destructive", confirm->isDestructive);
        if (confirm->isDestructive) {
            ButtonLook::destructive(confirm_);
        }
        confirm_->setEnabled(confirm->isEnabled);
        row->addWidget(confirm_);
        connect(confirm_, &QPushButton::clicked, this, [action = std::move(confirm->action)] {
            if (action) {
                action();
            }
        });
    }
    // Focus given to the row itself passes to cancel, so the initial focus never lands on the
    // confirm button.
    setFocusProxy(cancel_);
}

void ConfirmationButtonRow::setConfirmEnabled(bool enabled) {
    // On a row without a confirm button the call does nothing.
    if (confirm_ != nullptr) {
        confirm_->setEnabled(enabled);
    }
}

}  // namespace velmora::app
