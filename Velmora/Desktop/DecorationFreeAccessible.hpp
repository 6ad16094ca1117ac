#pragma once

#include <QAccessible>
#include <QWidget>

#include "Velmora/Desktop/AccessibleFactory.hpp"
#include "Velmora/Desktop/ListedChildrenAccessible.hpp"

namespace velmora::app {

// A widget whose texts and controls are elements of their own, beside a symbol that only pictures what
// a text says. Its node lists its child widgets as Qt's does, except the images without a name: a
// reader would meet such an image as an element that says nothing.
class DecorationFreeAccessible : public ListedChildrenAccessible {
  public:
    DecorationFreeAccessible(QWidget* widget, QAccessible::Role role)
        : ListedChildrenAccessible(widget, role) {}

    // From now on every widget of class `Widget` is such a node of `role` (installAccessibleFactory).
    template <class Widget, QAccessible::Role role>
    static void install() {
        installAccessibleFactory<DecorationFreeAccessible, Widget, role>();
    }

  protected:
    QWidgetList parts() const override {
        QWidgetList shown;
        for (QObject* child : widget()->children()) {
            auto* part = qobject_cast<QWidget*>(child);
            if (part == nullptr || part->isWindow()) {
                continue;
            }
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(part);
            if (node != nullptr && node->role() == QAccessible::Graphic &&
                node->text(QAccessible::Name).isEmpty()) {
                continue;
            }
            shown.append(part);
        }
        return shown;
    }
};

}  // namespace velmora::app
