#pragma once

#include <QAccessible>
#include <QAction>
#include <QFontMetrics>
#include <QKeySequence>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace velmora::app::testing {

// What assistive technology reads of a widget: its accessible name. For a button without a name of its
// own, Qt takes the drawn text, mnemonic markers removed as the drawing removes them, so this is also
// what the button shows.
inline QString exposedName(QObject* object) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
}

inline QString exposedDescription(QObject* object) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    return accessible != nullptr ? accessible->text(QAccessible::Description) : QString();
}

// The names of a menu's items as assistive technology reads them, separators and section titles
// included, in menu order.
inline QStringList exposedItemNames(QMenu* menu) {
    QStringList names;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(menu);
    for (int i = 0; accessible != nullptr && i < accessible->childCount(); ++i) {
        names << accessible->child(i)->text(QAccessible::Name);
    }
    return names;
}

// Whether `title`, drawn on `widget` as a button or menu item draws its text (mnemonic markers taken
// out, "&&" as one ampersand), takes the room `expected` takes as plain text: a stripped or doubled
// ampersand changes the drawn width.
inline bool drawsAs(const QWidget* widget, const QString& title, const QString& expected) {
    const QFontMetrics metrics(widget->font());
    const QRect room(0, 0, 100'000, 1'000);
    return metrics.boundingRect(room, Qt::TextShowMnemonic, title).width() ==
           metrics.boundingRect(room, 0, expected).width();
}

// True when a title binds no keyboard mnemonic (Alt plus a letter).
inline bool bindsNoMnemonic(const QString& text) {
    return QKeySequence::mnemonic(text).isEmpty();
}

}  // namespace velmora::app::testing
