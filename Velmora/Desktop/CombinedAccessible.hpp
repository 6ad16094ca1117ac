#pragma once

#include <QAccessible>
#include <QAccessibleWidget>

#include "Velmora/Desktop/AccessibleFactory.hpp"

namespace velmora::app {

// One element to assistive technology, whose accessible name says what the widget shows: a text beside
// the symbol that repeats it in colour, or several texts the name joins. The node has no children, so a
// reader meets neither the symbol, an image without a name, nor the texts a second time.
class CombinedAccessible : public QAccessibleWidget {
  public:
    CombinedAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    // From now on every widget of class `Widget` is such a node of `role` (installAccessibleFactory).
    template <class Widget, QAccessible::Role role>
    static void install() {
        installAccessibleFactory<CombinedAccessible, Widget, role>();
    }
};

}  // namespace velmora::app
