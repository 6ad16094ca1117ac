#include "Velmora/Desktop/ApplicationAccessibility.hpp"

#include <QAccessible>
#include <QAccessibleApplication>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QWidget>

namespace velmora::app {
namespace {

// A plain widget: a window while it is one, otherwise what it is inside another widget (a client area,
// unless told otherwise).
class PlainWidgetAccessible : public QAccessibleWidget {
  public:
    explicit PlainWidgetAccessible(QWidget* widget, QAccessible::Role inside = QAccessible::Client)
        : QAccessibleWidget(widget, inside) {}

    QAccessible::Role role() const override {
        return widget()->isWindow() ? QAccessible::Window : QAccessibleWidget::role();
    }
};

// Qt lists no pop-up among the application's windows, since a menu is reached through what opened it.
// A pop-up that is a window to its user (the tray's panel, whose node is a window) is one to a reader
// too: listed while it shows, after the windows Qt lists, so the reader can find it and read it.
class ApplicationAccessible : public QAccessibleApplication {
  public:
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Description ? QString() : QAccessibleApplication::text(kind);
    }

    int childCount() const override {
        return QAccessibleApplication::childCount() + static_cast<int>(shownPanels().size());
    }

    QAccessibleInterface* child(int index) const override {
        const int listed = QAccessibleApplication::childCount();
        if (index < listed) {
            return QAccessibleApplication::child(index);
        }
        const QWidgetList panels = shownPanels();
        return index - listed < panels.size()
                   ? QAccessible::queryAccessibleInterface(panels.at(index - listed))
                   : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const int listed = QAccessibleApplication::indexOfChild(child);
        if (listed >= 0 || child == nullptr) {
            return listed;
        }
        const int panel = static_cast<int>(shownPanels().indexOf(qobject_cast<QWidget*>(child->object())));
        return panel < 0 ? -1 : QAccessibleApplication::childCount() + panel;
    }

  private:
    static QWidgetList shownPanels() {
        QWidgetList panels;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->windowType() != Qt::Popup || !window->isVisible()) {
                continue;
            }
            if (QAccessibleInterface* node = QAccessible::queryAccessibleInterface(window);
                node != nullptr && node->role() == QAccessible::Window) {
                panels.append(window);
            }
        }
        return panels;
    }
};

// The handle between two panes of a splitter: a reader meets it as a grip, so it says what it is.
class SplitterHandleAccessible : public QAccessibleWidget {
  public:
    explicit SplitterHandleAccessible(QWidget* handle) : QAccessibleWidget(handle, QAccessible::Grip) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return QStringLiteral("Trennlinie");
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* applicationFactory(const QString& className, QObject* object) {
    if (object != nullptr && object == QCoreApplication::instance()) {
        return new ApplicationAccessible;
    }
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    // Asked once per class from the most derived up, and only for the classes no earlier answer took:
    // "QWidget" is reached by widgets of no more special kind.
    if (className == QLatin1String("QWidget") && widget->isWindow()) {
        return new PlainWidgetAccessible(widget);
    }
    // A plain frame only draws around or between others. Qt gives it the bridge's "frame", which a
    // reader takes for a window of its own: a line is a separator, a box the client area it is.
    if (className == QLatin1String("QFrame")) {
        const QFrame::Shape shape = static_cast<QFrame*>(widget)->frameShape();
        return new PlainWidgetAccessible(widget, shape == QFrame::HLine || shape == QFrame::VLine
                                                     ? QAccessible::Separator
                                                     : QAccessible::Client);
    }
    if (className == QLatin1String("QSplitterHandle")) {
        return new SplitterHandleAccessible(widget);
    }
    return nullptr;
}

}  // namespace

void ApplicationAccessibility::install() {
    QAccessible::installFactory(applicationFactory);
}

}  // namespace velmora::app
