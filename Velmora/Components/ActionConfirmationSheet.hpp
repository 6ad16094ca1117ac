#pragma once

#include <functional>

#include <QDialog>
#include <QPixmap>

#include "Ostrakit/Actions/ActionConfirmation.hpp"

class QLabel;
class QSpacerItem;

namespace velmora::app {

class ConfirmationButtonRow;

// The sheet that asks before an action changes the machine: a symbol (an orange triangle for a
// destructive action, else the accent-coloured question mark), the title, the optional message and the
// optional note, all wrapping within 440 points, and the button row. Return and Escape cancel; only
// the confirm button confirms. Confirming first closes the sheet and then sends confirmed(). The symbol
// only repeats what the title says: it is drawn by the sheet and is no element of the accessibility tree.
class ActionConfirmationSheet : public QDialog {
    Q_OBJECT
  public:
    static constexpr int sheetWidth = 440;

    explicit ActionConfirmationSheet(const ostrakit::ActionConfirmation& confirmation, QWidget* parent = nullptr);

    const ostrakit::ActionConfirmation& confirmation() const { return confirmation_; }
    ConfirmationButtonRow* buttonRow() const { return buttons_; }

    // "exclamationmark.triangle.fill" for a destructive action, else "questionmark.circle.fill".
    static const char* symbolName(bool isDestructive);
    // Where the symbol is drawn, in the sheet's coordinates.
    QRect symbolArea() const;

  signals:
    // After the sheet has closed by its confirm button.
    void confirmed();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ostrakit::ActionConfirmation confirmation_;
    QPixmap symbol_;
    QSpacerItem* symbolSlot_;
    ConfirmationButtonRow* buttons_;
};

}  // namespace velmora::app
