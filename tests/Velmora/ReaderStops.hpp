#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QFormLayout>
#include <QLabel>
#include <QApplication>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace velmora::app::testing {

// How a failure names a node: its widget's class and object name, the object names of the widgets
// around it, and its role.
inline QString describedNode(QAccessibleInterface* node) {
    QObject* object = node->object();
    if (object == nullptr) {
        return QStringLiteral("(ohne Objekt), Rolle ") + QString::number(static_cast<int>(node->role()));
    }
    QString what = QString::fromLatin1(object->metaObject()->className()) + QStringLiteral(" \"") +
                   object->objectName() + QStringLiteral("\"");
    for (QObject* around = object->parent(); around != nullptr; around = around->parent()) {
        if (!around->objectName().isEmpty()) {
            what += QStringLiteral(" in \"") + around->objectName() + QStringLiteral("\"");
            break;
        }
    }
    return what + QStringLiteral(", Rolle ") + QString::number(static_cast<int>(node->role()));
}

// Whether a screen reader stops on `node` when it reads the screen: everything shown that takes the
// keyboard or says something of its own. Shown nodes that only hold or frame others (a window's client
// area, a pane, a framed section, a splitter's handle, an unnamed grouping) are passed over, as readers
// pass them.
inline bool isReaderStop(QAccessibleInterface* node) {
    const QAccessible::State state = node->state();
    if (state.invisible) {
        return false;
    }
    if (state.focusable) {
        return true;
    }
    switch (node->role()) {
        case QAccessible::Client:
        case QAccessible::Pane:
        case QAccessible::Grouping:
        case QAccessible::Window:
        case QAccessible::Application:
        case QAccessible::LayeredPane:
        case QAccessible::ToolBar:
        case QAccessible::Splitter:
        case QAccessible::Grip:
        case QAccessible::Border:
        case QAccessible::Separator:
        case QAccessible::ScrollBar:
        case QAccessible::Whitespace:
            return false;
        default:
            return true;
    }
}

// A failure that lists what was met unnamed, one per line, or success when nothing was.
inline ::testing::AssertionResult noneUnnamed(const QStringList& unnamed) {
    if (unnamed.isEmpty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "ohne Namen:\n"
                                         << unnamed.join(QStringLiteral("\n")).toStdString();
}

// Every node shown below `root` (itself included), parents before their children. Hidden nodes and what
// lies under them are skipped.
inline std::vector<QAccessibleInterface*> shownNodes(QObject* root) {
    std::vector<QAccessibleInterface*> shown;
    std::vector<QAccessibleInterface*> queue{QAccessible::queryAccessibleInterface(root)};
    while (!queue.empty()) {
        QAccessibleInterface* node = queue.back();
        queue.pop_back();
        if (node == nullptr || !node->isValid() || node->state().invisible) {
            continue;
        }
        shown.push_back(node);
        for (int i = node->childCount() - 1; i >= 0; --i) {
            queue.push_back(node->child(i));
        }
    }
    return shown;
}

// Whether a screen reader meets a node without a name among those it stops on below `root` (itself
// included); the failure describes each. Hidden nodes and what lies under them are skipped; a hidden
// root fails, as a reader would meet nothing of it to check.
inline ::testing::AssertionResult nothingUnnamedToRead(QObject* root) {
    const std::vector<QAccessibleInterface*> shown = shownNodes(root);
    if (shown.empty()) {
        return ::testing::AssertionFailure() << "nicht gezeigt, also nichts zu lesen";
    }
    QStringList unnamed;
    for (QAccessibleInterface* node : shown) {
        if (isReaderStop(node) && node->text(QAccessible::Name).trimmed().isEmpty()) {
            unnamed << describedNode(node);
        }
    }
    return noneUnnamed(unnamed);
}

// Whether a reader walking the shown nodes below `root` meets every shown form row's title before the
// value it names, as the row is drawn; the failure lists each title met late, or says that no row shows.
inline ::testing::AssertionResult formTitlesReadFirst(QWidget* root) {
    std::vector<QObject*> read;
    for (QAccessibleInterface* node : shownNodes(root)) {
        read.push_back(node->object());
    }
    const auto at = [&](QObject* object) { return std::find(read.begin(), read.end(), object) - read.begin(); };
    QStringList late;
    int rows = 0;
    for (QFormLayout* form : root->findChildren<QFormLayout*>()) {
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem* title = form->itemAt(row, QFormLayout::LabelRole);
            QLayoutItem* value = form->itemAt(row, QFormLayout::FieldRole);
            if (title == nullptr || value == nullptr || title->widget() == nullptr || value->widget() == nullptr) {
                continue;
            }
            const auto titleAt = at(title->widget());
            const auto valueAt = at(value->widget());
            if (titleAt == static_cast<std::ptrdiff_t>(read.size()) ||
                valueAt == static_cast<std::ptrdiff_t>(read.size())) {
                continue;
            }
            ++rows;
            if (titleAt > valueAt) {
                const auto* label = qobject_cast<QLabel*>(title->widget());
                late << (label != nullptr ? label->text() : title->widget()->objectName());
            }
        }
    }
    if (rows == 0) {
        return ::testing::AssertionFailure() << "keine gezeigte Zeile mit Titel und Wert";
    }
    if (!late.isEmpty()) {
        return ::testing::AssertionFailure() << "Titel nach ihrem Wert gelesen: "
                                             << late.join(QStringLiteral(", ")).toStdString();
    }
    return ::testing::AssertionSuccess();
}

// What a screen reader meets below `root` (itself included): the name of every shown node, and every
// shown image, described. Hidden nodes and what lies under them are skipped.
struct MetNodes {
    QStringList names;
    QStringList images;
};
inline MetNodes metNodes(QObject* root) {
    MetNodes met;
    for (QAccessibleInterface* node : shownNodes(root)) {
        met.names << node->text(QAccessible::Name);
        if (node->role() == QAccessible::Graphic) {
            met.images << describedNode(node);
        }
    }
    return met;
}

// Walks `window`'s Tab chain with the Tab key, once round, and fails on every stop whose accessible name
// is empty, described, and on a stop that keeps the Tab key to itself. `window` must be the active
// window.
inline ::testing::AssertionResult nothingUnnamedOnTab(QWidget* window) {
    QStringList unnamed;
    QSet<QWidget*> met;
    for (int step = 0; step < 500; ++step) {
        QWidget* before = QApplication::focusWidget();
        QTest::keyClick(before != nullptr ? before : window, Qt::Key_Tab);
        QWidget* stop = QApplication::focusWidget();
        if (stop != nullptr && stop == before && met.size() > 1) {
            unnamed << QStringLiteral("behält die Tab-Taste: ") + stop->objectName();
            break;
        }
        if (stop == nullptr || met.contains(stop)) {
            break;
        }
        met.insert(stop);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(stop);
        if (node == nullptr) {
            unnamed << QStringLiteral("ohne Knoten: ") + stop->objectName();
        } else if (node->text(QAccessible::Name).trimmed().isEmpty()) {
            unnamed << describedNode(node);
        }
    }
    return noneUnnamed(unnamed);
}

}  // namespace velmora::app::testing
