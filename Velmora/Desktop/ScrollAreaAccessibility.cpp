#include "Velmora/Desktop/ScrollAreaAccessibility.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollArea>
#include <QScrollBar>

namespace velmora::app {
namespace {

class ScrollAreaAccessible : public QAccessibleWidget {
  public:
    explicit ScrollAreaAccessible(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

    bool isValid() const override { return QAccessibleWidget::isValid() && area()->viewport() != nullptr; }

    int childCount() const override { return static_cast<int>(parts().size()); }

    QAccessibleInterface* child(int index) const override {
        const QWidgetList shown = parts();
        if (index < 0 || index >= shown.size()) {
            return nullptr;
        }
        return QAccessible::queryAccessibleInterface(shown.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr || child->object() == nullptr || !child->object()->isWidgetType()) {
            return -1;
        }
        return static_cast<int>(parts().indexOf(static_cast<QWidget*>(child->object())));
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        if (!area()->isVisible()) {
            return nullptr;
        }
        for (QWidget* part : parts()) {
            if (QRect(part->mapToGlobal(QPoint(0, 0)), part->size()).contains(x, y)) {
                return QAccessible::queryAccessibleInterface(part);
            }
        }
        return nullptr;
    }

  private:
    QAbstractScrollArea* area() const { return static_cast<QAbstractScrollArea*>(object()); }

    // Asked anew at every question: what the area shows now.
    QWidgetList parts() const {
        QWidgetList shown;
        if (QWidget* viewport = area()->viewport()) {
            shown.append(viewport);
        }
        // A scroll bar lies in a container of its own, which is the node.
        for (QScrollBar* bar : {area()->horizontalScrollBar(), area()->verticalScrollBar()}) {
            if (bar != nullptr && bar->isVisible() && bar->parentWidget() != nullptr) {
                shown.append(bar->parentWidget());
            }
        }
        if (QWidget* corner = area()->cornerWidget(); corner != nullptr && corner->isVisible()) {
            shown.append(corner);
        }
        return shown;
    }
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
