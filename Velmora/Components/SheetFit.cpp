/*
 * One event filter watches the sheet and its parent's window. The sheet is refitted when it is
 * shown, or when the window resizes or moves while the sheet is visible. fit caps the sheet at the
 * window's height and centres it horizontally on the window's top edge.
 */
#include "Velmora/Components/SheetFit.hpp"

#include <QDialog>
#include <QEvent>
#include <QLayout>

#include <algorithm>

namespace velmora::app {

// The fit is a child of the sheet, so it is deleted together with the sheet.
SheetFit::SheetFit(QDialog* sheet) : QObject(sheet), sheet_(sheet) {
    sheet_->installEventFilter(this);
    if (QWidget* parent = sheet_->parentWidget()) {
        parent->window()->installEventFilter(this);
    }
}

SheetFit* SheetFit::attach(QDialog* sheet) {
    return new SheetFit(sheet);
}

void SheetFit::fit() {
    QWidget* parent = sheet_->parentWidget();
    if (parent == nullptr) {
        return;
    }
    const QRect window = parent->window()->geometry();
    sheet_->setMaximumHeight(window.height());
    int wanted = sheet_->sizeHint().height();
    if (QLayout* layout = sheet_->layout()) {
        layout->activate();
        // Wrapping texts ask for their height at the sheet's own width, not at the width they would like.
        if (layout->hasHeightForWidth()) {
            wanted = layout->totalHeightForWidth(sheet_->width());
        }
    }
    // In a window 600 high, content that wants 800 gets 600. Content that wants 100 with a minimum
    // of 200 gets 200.
    const int height = std::min(std::max(wanted, sheet_->minimumHeight()), window.height());
    sheet_->resize(sheet_->width(), height);
    // For a window at x 100, 800 wide, a sheet 400 wide goes to x 300.
    sheet_->move(window.x() + (window.width() - sheet_->width()) / 2, window.y());
}

bool SheetFit::eventFilter(QObject* watched, QEvent* event) {
    const bool sheetShown = watched == sheet_ && event->type() == QEvent::Show;
    const bool windowResized = watched != sheet_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move);
    if (sheetShown || (windowResized && sheet_->isVisible())) {
        fit();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace velmora::app
