#pragma once

#include <QAccessibleWidget>
#include <QWidgetList>

class QAbstractScrollArea;

namespace velmora::app {

// A node whose children are the widgets `parts()` lists, asked anew at every question, so that a reader
// never holds a child the widget no longer shows.
class ListedChildrenAccessible : public QAccessibleWidget {
  public:
    ListedChildrenAccessible(QWidget* widget, QAccessible::Role role);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

  protected:
    virtual QWidgetList parts() const = 0;

    // What a scroll area shows around its content: the viewport, the container of each visible scroll
    // bar (that container is the node, not the bar) and the corner widget.
    static QWidgetList scrollAreaParts(const QAbstractScrollArea& area);
};

}  // namespace velmora::app
