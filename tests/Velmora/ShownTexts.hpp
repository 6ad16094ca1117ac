#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

#include <deque>
#include <vector>

#include "Exposed.hpp"

namespace velmora::app::testing {

// A button's, menu item's, group box's or tab's text as Qt draws it: "&&" is one ampersand, any other
// "&" marks the next character as the mnemonic and is not drawn itself, nor is a last lone "&".
inline QString drawnText(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && ++i == text.size()) {
            break;
        }
        shown += text[i];
    }
    return shown;
}

// The ways a name shows wrong: its ampersands taken for mnemonic markers (dropped, or the space after one
// drawn underlined in its place), or escaped twice and shown doubled.
inline QStringList mangledForms(const QString& name) {
    QString stripped = name;
    stripped.remove(u'&');
    QString doubled = name;
    doubled.replace(QStringLiteral("&"), QStringLiteral("&&"));
    QStringList forms{drawnText(name), stripped, stripped.simplified(), doubled};
    forms.removeAll(name);
    forms.removeDuplicates();
    return forms;
}

// Every text a window, sheet, panel or menu shows: what it draws (button, menu item, group box and tab
// titles with their mnemonic markers resolved, label texts, tooltips, window titles, the rows of item
// views) and what it exposes to assistive technology (accessible names and descriptions, the item
// views' cells included). Hidden widgets are left out; menus are read whole, as they show when opened.
class ShownTexts {
  public:
    struct Text {
        QString where;
        QString text;
        bool drawn = false;
    };

    void addWidget(QWidget* root) {
        QList<QWidget*> widgets = root->findChildren<QWidget*>();
        widgets.prepend(root);
        for (QWidget* widget : widgets) {
            if (widget == root || widget->isVisibleTo(root)) {
                addOne(widget);
            }
        }
    }

    void addMenu(QMenu* menu, const QString& where) {
        for (QAction* action : menu->actions()) {
            addAction(action, where);
        }
        for (const QString& name : exposedItemNames(menu)) {
            add(where, name, false);
        }
    }

    const std::vector<Text>& texts() const { return texts_; }
    // Button and menu item titles as set, to see whether one binds a mnemonic.
    const std::vector<Text>& titles() const { return titles_; }

    // Where some drawn (or exposed) text holds `name` literally.
    bool shows(const QString& name, bool drawn) const {
        for (const Text& text : texts_) {
            if (text.drawn == drawn && text.text.contains(name)) {
                return true;
            }
        }
        return false;
    }

  private:
    void add(const QString& where, const QString& text, bool drawn) {
        if (!text.isEmpty()) {
            texts_.push_back({where, text, drawn});
        }
    }

    void addTitle(const QString& where, const QString& title) {
        add(where, drawnText(title), true);
        if (!title.isEmpty()) {
            titles_.push_back({where, title, true});
        }
    }

    void addAction(QAction* action, const QString& where) {
        if (action->isVisible()) {
            addTitle(where + QStringLiteral(" › ") + drawnText(action->text()), action->text());
        }
        if (action->menu() != nullptr) {
            addMenu(action->menu(), where + QStringLiteral(" › ") + drawnText(action->text()));
        }
    }

    static QString plain(const QString& text, Qt::TextFormat format) {
        if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text))) {
            QTextDocument document;
            document.setHtml(text);
            return document.toPlainText();
        }
        return text;
    }

    void addOne(QWidget* widget) {
        const QString where =
            QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
        if (widget->isWindow()) {
            add(where + QStringLiteral(" (Fenstertitel)"), widget->windowTitle(), true);
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            addTitle(where, button->text());
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            const QString text = plain(label->text(), label->textFormat());
            add(where, label->buddy() != nullptr ? drawnText(text) : text, true);
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            addTitle(where, box->title());
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                addTitle(where, tabs->tabText(i));
            }
        } else if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
            addRows(view->model(), QModelIndex(), where);
            addAccessibleChildren(view, where);
        }
        add(where + QStringLiteral(" (Tooltip)"), plain(widget->toolTip(), Qt::AutoText), true);
        add(where, exposedName(widget), false);
        add(where, exposedDescription(widget), false);
        for (QAction* action : widget->actions()) {
            addAction(action, where);
        }
        QMenu* menu = nullptr;
        if (auto* push = qobject_cast<QPushButton*>(widget)) {
            menu = push->menu();
        } else if (auto* tool = qobject_cast<QToolButton*>(widget)) {
            menu = tool->menu();
        }
        if (menu != nullptr) {
            addMenu(menu, where);
        }
    }

    // What a delegate draws comes from the model's display text.
    void addRows(const QAbstractItemModel* model, const QModelIndex& parent, const QString& where) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            for (int column = 0; column < model->columnCount(parent); ++column) {
                const QModelIndex index = model->index(row, column, parent);
                add(where + QStringLiteral(" (Zeile)"), index.data(Qt::DisplayRole).toString(), true);
                add(where + QStringLiteral(" (Zeile)"), index.data(Qt::AccessibleTextRole).toString(), false);
            }
            addRows(model, model->index(row, 0, parent), where);
        }
    }

    void addAccessibleChildren(QWidget* view, const QString& where) {
        std::deque<QAccessibleInterface*> queue;
        if (QAccessibleInterface* top = QAccessible::queryAccessibleInterface(view)) {
            queue.push_back(top);
        }
        for (int read = 0; !queue.empty() && read < 5'000; ++read) {
            QAccessibleInterface* node = queue.front();
            queue.pop_front();
            for (int i = 0; i < node->childCount(); ++i) {
                QAccessibleInterface* child = node->child(i);
                // Widgets inside the view are read as widgets.
                if (child == nullptr || child->object() != nullptr) {
                    continue;
                }
                add(where + QStringLiteral(" (Zelle)"), child->text(QAccessible::Name), false);
                add(where + QStringLiteral(" (Zelle)"), child->text(QAccessible::Description), false);
                queue.push_back(child);
            }
        }
    }

    std::vector<Text> texts_;
    std::vector<Text> titles_;
};

// Each name in `shown` stands literally in a drawn and in an exposed text; no text shows any of `names`
// mangled; no button or menu item title binds a mnemonic (an "&" meant to be shown would).
inline void expectNamesIntact(const ShownTexts& sweep, const QStringList& shown, const QStringList& names) {
    for (const QString& name : shown) {
        EXPECT_TRUE(sweep.shows(name, true)) << "nicht gezeichnet: " << name.toStdString();
        EXPECT_TRUE(sweep.shows(name, false)) << "nicht zugänglich: " << name.toStdString();
    }
    for (const auto& text : sweep.texts()) {
        for (const QString& name : names) {
            for (const QString& form : mangledForms(name)) {
                EXPECT_FALSE(text.text.contains(form))
                    << text.where.toStdString() << (text.drawn ? " zeigt " : " liest vor ") << "„"
                    << text.text.toStdString() << "“ statt „" << name.toStdString() << "“";
            }
        }
    }
    for (const auto& title : sweep.titles()) {
        EXPECT_TRUE(bindsNoMnemonic(title.text))
            << title.where.toStdString() << ": " << title.text.toStdString();
    }
}

}  // namespace velmora::app::testing
