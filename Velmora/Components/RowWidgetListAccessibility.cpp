/*
 * Gives item views whose rows are widgets an accessibility tree that reads those widgets. enable()
 * installs one factory for the whole process and marks the view with a property; the factory then
 * answers only for a marked view and for that view's viewport. The view's interface lists its
 * scroll-area parts. The viewport's interface acts as the list: it lists each visible index widget
 * of column 0 and borrows the view's name when it has none of its own.
 */
#include "Velmora/Components/RowWidgetListAccessibility.hpp"

#include <QAbstractItemView>
#include <QAccessible>

#include "Velmora/Desktop/ListedChildrenAccessible.hpp"

namespace velmora::app {
namespace {

constexpr const char* enabledProperty = "velmoraRowWidgetList";

bool isEnabled(const QObject* view) {
    return view != nullptr && view->property(enabledProperty).toBool();
}

class RowWidgetViewAccessible : public ListedChildrenAccessible {
  public:
    explicit RowWidgetViewAccessible(QAbstractItemView* view) : ListedChildrenAccessible(view, QAccessible::Client) {}

    // Without a viewport there is nothing to list.
    bool isValid() const override { return QAccessibleWidget::isValid() && view()->viewport() != nullptr; }

  protected:
    QWidgetList parts() const override { return scrollAreaParts(*view()); }

  private:
    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(object()); }
};

class RowWidgetViewportAccessible : public ListedChildrenAccessible {
  public:
    explicit RowWidgetViewportAccessible(QWidget* viewport) : ListedChildrenAccessible(viewport, QAccessible::List) {}

    bool isValid() const override { return QAccessibleWidget::isValid() && view() != nullptr; }

    // The viewport is where the list is read; it is called what its view is called.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            if (QAbstractItemView* owner = view()) {
                return owner->accessibleName();
            }
        }
        return ListedChildrenAccessible::text(kind);
    }

  protected:
    QWidgetList parts() const override {
        QWidgetList rows;
        QAbstractItemView* owner = view();
        const QAbstractItemModel* model = owner != nullptr ? owner->model() : nullptr;
        if (model == nullptr) {
            return rows;
        }
        // Only column 0 under the root index is read; rows without an index widget, or with a
        // hidden one, are skipped.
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
        // Only a widget that is its parent view's viewport has a view; any other case gives null,
        // which isValid rejects.
        return owner != nullptr && owner->viewport() == widget() ? owner : nullptr;
    }
};

QAccessibleInterface* rowWidgetListFactory(const QString&, QObject* object) {
    // Returning null leaves the object to other factories and to Qt's default interfaces.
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
    // The static initializer runs once, so the factory is installed a single time however many
    // views are enabled.
    static const bool installed = [] {
        QAccessible::installFactory(rowWidgetListFactory);
        return true;
    }();
    (void)installed;
    view->setProperty(enabledProperty, true);
}

}  // namespace velmora::app
