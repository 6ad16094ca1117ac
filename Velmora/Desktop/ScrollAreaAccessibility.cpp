#include "Velmora/Desktop/ScrollAreaAccessibility.hpp"

#include <QAccessible>
#include <QScrollArea>

#include "Velmora/Desktop/ListedChildrenAccessible.hpp"

namespace velmora::app {
namespace {

class ScrollAreaAccessible final : public ListedChildrenAccessible {
  public:
    explicit ScrollAreaAccessible(QAbstractScrollArea* area) : ListedChildrenAccessible(area, QAccessible::Client) {}

    bool isValid() const override { return QAccessibleWidget::isValid() && area()->viewport() != nullptr; }

  protected:
    QWidgetList parts() const override { return scrollAreaParts(*area()); }

  private:
    QAbstractScrollArea* area() const { return static_cast<QAbstractScrollArea*>(object()); }
};

// Item views and text fields are scroll areas with nodes of their own; only the plain scroll area, which
// has no other node, is served here.
QAccessibleInterface* scrollAreaFactory(const QString&, QObject* object) {
    if (auto* area = qobject_cast<QScrollArea*>(object)) {
        return new ScrollAreaAccessible(area);
    }
    return nullptr;
}

}  // namespace

void ScrollAreaAccessibility::install() {
    QAccessible::installFactory(scrollAreaFactory);
}

}  // namespace velmora::app
