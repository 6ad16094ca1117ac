#include "Velmora/Components/RowWidgetListAccessibility.hpp"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>

namespace velmora::app {
namespace {

constexpr const char* enabledProperty = "velmoraRowWidgetList";

bool isEnabled(const QObject* view) {
    return view != nullptr && view->property(enabledProperty).toBool();
}

// What a node of this kind lists as its children, asked anew at every question, and the answers every
// such node gives from that list.
class ListedChildrenAccessible : public QAccessibleWidget {
  public:
    ListedChildrenAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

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
        if (!widget()->isVisible()) {
            return nullptr;
        }
        for (QWidget* part : parts()) {
            if (part->isVisible() && QRect(part->mapToGlobal(QPoint(0, 0)), part->size()).contains(x, y)) {
                return QAccessible::queryAccessibleInterface(part);
            }
        }
        return nullptr;
    }

  protected:
    virtual QWidgetList parts() const = 0;
};

class RowWidgetViewAccessible : public ListedChildrenAccessible {
  public:
    explicit RowWidgetViewAccessible(QAbstractItemView* view) : ListedChildrenAccessible(view, QAccessible::Client) {}

    bool isValid() const override { return QAccessibleWidget::isValid() && view()->viewport() != nullptr; }

  protected:
    QWidgetList parts() const override {
        QWidgetList shown;
        if (QWidget* viewport = view()->viewport()) {
            shown.append(viewport);
        }
        // A scroll bar lies in a container of its own, which is the node.
        for (QScrollBar* bar : {view()->horizontalScrollBar(), view()->verticalScrollBar()}) {
            if (bar != nullptr && bar->isVisible() && bar->parentWidget() != nullptr) {
                shown.append(bar->parentWidget());
            }
        }
        return shown;
    }

  private:
    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(object()); }
};

class RowWidgetViewportAccessible : public ListedChildrenAccessible {
  public:
    explicit RowWidgetViewportAccessible(QWidget* viewport) : ListedChildrenAccessible(viewport, QAccessible::List) {}

    bool isValid() const override { return QAccessibleWidget::isValid() && view() != nullptr; }

  protected:
    QWidgetList parts() const override {
        QWidgetList rows;
        QAbstractItemView* owner = view();
        const QAbstractItemModel* model = owner != nullptr ? owner->model() : nullptr;
        if (model == nullptr) {
            return rows;
        }
        const int count = model->rowCount(owner->rootIndex());
        for (int row = 0; row < count; ++row) {
            QWidget* widget = owner->indexWidget(model->index(row, 0, owner->rootIndex()));
            if (widget != nullptr && !widget->isHidden()) {
                rows.append(widget);
            }
        }
        return rows;
    }

  private:
    QAbstractItemView* view() const {
        auto* owner = qobject_cast<QAbstractItemView*>(widget()->parentWidget());
        return owner != nullptr && owner->viewport() == widget() ? owner : nullptr;
    }
};

QAccessibleInterface* rowWidgetListFactory(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(object); view != nullptr && isEnabled(view)) {
        return new RowWidgetViewAccessible(view);
    }
    auto* widget = static_cast<QWidget*>(object);
    if (auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget());
        view != nullptr && isEnabled(view) && view->viewport() == widget) {
        return new RowWidgetViewportAccessible(widget);
    }
    return nullptr;
}

}  // namespace

void RowWidgetListAccessibility::enable(QAbstractItemView* view) {
    static const bool installed = [] {
        QAccessible::installFactory(rowWidgetListFactory);
        return true;
    }();
    (void)installed;
    view->setProperty(enabledProperty, true);
}

}  // namespace velmora::app
