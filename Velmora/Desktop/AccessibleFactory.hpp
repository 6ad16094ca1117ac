#pragma once

#include <QAccessible>

namespace velmora::app {

// From now on every widget of class `Widget` gets a node of class `Node` in `role`. Called by the
// widget class's constructor, before the widget can be asked for: Qt keeps the node it first made for
// a widget. Installed once however many widgets are made.
template <class Node, class Widget, QAccessible::Role role>
void installAccessibleFactory() {
    static const bool installed = [] {
        QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
            auto* widget = dynamic_cast<Widget*>(object);
            return widget != nullptr ? new Node(widget, role) : nullptr;
        });
        return true;
    }();
    (void)installed;
}

}  // namespace velmora::app
