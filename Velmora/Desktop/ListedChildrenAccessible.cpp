/*
 * Answers a reader's questions about a node's children from the list parts() returns, built again
 * for each question, so count, lookup by index and hit testing match what the widget holds at that
 * moment.
 */
#include "Velmora/Desktop/ListedChildrenAccessible.hpp"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace velmora::app {

ListedChildrenAccessible::ListedChildrenAccessible(QWidget* widget, QAccessible::Role role)
    : QAccessibleWidget(widget, role) {}

int ListedChildrenAccessible::childCount() const {
    return static_cast<int>(parts().size());
}

QAccessibleInterface* ListedChildrenAccessible::child(int index) const {
    const QWidgetList shown = parts();
    // An index learnt before the list shrank falls outside it and gets no node instead of a stale
    // one.
    if (index < 0 || index >= shown.size()) {
        return nullptr;
    }
    return QAccessible::queryAccessibleInterface(shown.at(index));
}

int ListedChildrenAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // Only widgets can appear in the list; indexOf gives -1 for any widget not listed.
    if (child == nullptr || child->object() == nullptr || !child->object()->isWidgetType()) {
        return -1;
    }
    return static_cast<int>(parts().indexOf(static_cast<QWidget*>(child->object())));
}

QAccessibleInterface* ListedChildrenAccessible::childAt(int x, int y) const {
    if (!widget()->isVisible()) {
        return nullptr;
    }
    for (QWidget* part : parts()) {
        // The point is in screen coordinates, so each part's rectangle is placed at its global
        // position; the first listed part containing it wins.
        if (part->isVisible() && QRect(part->mapToGlobal(QPoint(0, 0)), part->size()).contains(x, y)) {
            return QAccessible::queryAccessibleInterface(part);
        }
    }
    return nullptr;
}

QWidgetList ListedChildrenAccessible::scrollAreaParts(const QAbstractScrollArea& area) {
    QWidgetList shown;
    if (QWidget* viewport = area.viewport()) {
        shown.append(viewport);
    }
    for (QScrollBar* bar : {area.horizontalScrollBar(), area.verticalScrollBar()}) {
        if (bar != nullptr && bar->isVisible() && bar->parentWidget() != nullptr) {
            shown.append(bar->parentWidget());
        }
    }
    if (QWidget* corner = area.cornerWidget(); corner != nullptr && corner->isVisible()) {
        shown.append(corner);
    }
    return shown;
}

}  // namespace velmora::app
