#pragma once

#include <QAccessible>
#include <QAccessibleWidget>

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

    // From now on every widget of class `Widget` is such an element of `role`. Called by the class's
    // constructor, before the widget can be asked for: Qt keeps the node it first made for a widget.
    template <class Widget, QAccessible::Role role>
    static void install() {
        static const bool installed = [] {
            QAccessible::installFactory(&factory<Widget, role>);
            return true;
        }();
        (void)installed;
    }

  private:
    template <class Widget, QAccessible::Role role>
    static QAccessibleInterface* factory(const QString&, QObject* object) {
        auto* widget = dynamic_cast<Widget*>(object);
        return widget != nullptr ? new CombinedAccessible(widget, role) : nullptr;
    }
};

}  // namespace velmora::app
