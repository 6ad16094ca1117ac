#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

class QPushButton;

namespace velmora::app {

// The buttons at the foot of every sheet that asks before changing the machine: the cancel button,
// which is the default button (Return cancels) and has the initial focus, and the confirm button at the
// trailing edge, which is never the default and has no shortcut, so it runs only when clicked or when
// the user has moved the focus to it and presses Space. Escape cancels anywhere in the row's window.
class ConfirmationButtonRow : public QWidget {
    Q_OBJECT
  public:
    struct Confirm {
        // Shown unchanged; an ampersand is not a mnemonic.
        QString title;
        bool isDestructive = false;
        bool isEnabled = true;
        std::function<void()> action;
    };

    // Without `confirm` the row has only the cancel button.
    ConfirmationButtonRow(const QString& cancelTitle, std::optional<Confirm> confirm,
                          std::function<void()> cancel, QWidget* parent = nullptr);

    QPushButton* cancelButton() const { return cancel_; }
    // Null when the row has no confirm button.
    QPushButton* confirmButton() const { return confirm_; }
    void setConfirmEnabled(bool enabled);

  private:
    QPushButton* cancel_;
    QPushButton* confirm_ = nullptr;
};

}  // namespace velmora::app
