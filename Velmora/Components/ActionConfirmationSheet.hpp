#pragma once

#include <functional>

#include <QDialog>

#include "Ostrakit/Actions/ActionConfirmation.hpp"

class QLabel;

namespace velmora::app {

class ConfirmationButtonRow;
class SymbolLabel;

// The sheet that asks before an action changes the machine: a symbol (an orange triangle for a
// destructive action, else the accent-coloured question mark), the title, the optional message and the
// optional note, all wrapping within 440 points, and the button row. Return and Escape cancel; only
// the confirm button confirms. Confirming first closes the sheet and then sends confirmed().
class ActionConfirmationSheet : public QDialog {
    Q_OBJECT
  public:
    static constexpr int sheetWidth = 440;

    explicit ActionConfirmationSheet(const ostrakit::ActionConfirmation& confirmation, QWidget* parent = nullptr);

    const ostrakit::ActionConfirmation& confirmation() const { return confirmation_; }
    ConfirmationButtonRow* buttonRow() const { return buttons_; }

    // "exclamationmark.triangle.fill" for a destructive action, else "questionmark.circle.fill".
    static const char* symbolName(bool isDestructive);

  signals:
    // After the sheet has closed by its confirm button.
    void confirmed();

  private:
    ostrakit::ActionConfirmation confirmation_;
    ConfirmationButtonRow* buttons_;
};

}  // namespace velmora::app
