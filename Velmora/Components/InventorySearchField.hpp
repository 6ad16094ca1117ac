#pragma once

#include <optional>

#include <QLineEdit>

#include "Velmora/Navigation/MainSection.hpp"

class QToolButton;

namespace velmora::app {

class MainWindowModel;

// The toolbar's search field, bound to the search text of the shown section in the window's model:
// each edit stores the text for that section (an empty one too), and a change of section or of the
// model's text shows that section's text. Its owner hides it for sections whose screen has no search.
// It keeps one width: the toolbar's status line beside it changes its text (while a scan runs, and with
// the time of the last check), and a field that took the room the line leaves would widen and narrow
// with it; nor does its clear button, shown only while the field holds text, change it.
class InventorySearchField : public QLineEdit {
    Q_OBJECT
  public:
    explicit InventorySearchField(MainWindowModel* window, QWidget* parent = nullptr);

    // The prompt of a section's search; none for the sections without one.
    static std::optional<QString> prompt(MainSection section);

    // As wide as the longest prompt needs, whole, beside the clear button, whether that shows or not.
    QSize sizeHint() const override;

  private:
    void follow();

    MainWindowModel* window_;
    // Qt's clear button; null should a Qt version make none.
    QToolButton* clearButton_ = nullptr;
};

}  // namespace velmora::app
