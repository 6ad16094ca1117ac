/*
 * clear and replaceContent both end in discard for each widget they remove, so every removal
 * follows one teardown order.
 */
#include "Velmora/Components/WidgetDisposal.hpp"

#include <QLayout>
#include <QScrollArea>
#include <QWidget>

namespace velmora::app {

void WidgetDisposal::discard(QWidget* widget) {
    if (widget == nullptr) {
        return;
    }
    widget->hide();
    if (widget->parentWidget() != nullptr) {
        // Its parent's layout drops it on the way.
        widget->setParent(nullptr);
    }
    widget->deleteLater();
}

void WidgetDisposal::clear(QLayout* layout) {
    // takeAt(0) returns null once the layout is empty; a spacer's item has no widget, and discard
    // accepts that null.
    while (QLayoutItem* item = layout->takeAt(0)) {
        discard(item->widget());
        delete item;
    }
}

void WidgetDisposal::replaceContent(QScrollArea* area, QWidget* content) {
    if (area->widget() == content) {
        return;
    }
    discard(area->takeWidget());
    area->setWidget(content);
}

}  // namespace velmora::app
