#include "Velmora/Desktop/ApplicationAccessibility.hpp"

#include <QAccessible>
#include <QAccessibleApplication>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QWidget>

namespace velmora::app {
namespace {

// A plain widget: a window while it is one, a client area once it sits inside another widget.
class PlainWidgetAccessible : public QAccessibleWidget {
  public:
    explicit PlainWidgetAccessible(QWidget* widget) : QAccessibleWidget(widget) {}

    QAccessible::Role role() const override {
        return widget()->isWindow() ? QAccessible::Window : QAccessibleWidget::role();
    }
};

class ApplicationAccessible : public QAccessibleApplication {
  public:
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Description ? QString() : QAccessibleApplication::text(kind);
    }
};

QAccessibleInterface* applicationFactory(const QString& className, QObject* object) {
    if (object != nullptr && object == QCoreApplication::instance()) {
        return new ApplicationAccessible;
    }
    // Asked once per class from the most derived up, and only for the classes no earlier answer took:
    // "QWidget" is reached by widgets of no more special kind.
    if (className == QLatin1String("QWidget") && object != nullptr && object->isWidgetType() &&
        static_cast<QWidget*>(object)->isWindow()) {
        return new PlainWidgetAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

}  // namespace

void ApplicationAccessibility::install() {
    QAccessible::installFactory(applicationFactory);
}

}  // namespace velmora::app
