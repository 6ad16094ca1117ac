/*
 * Fills the filter menu with three parts: an exclusive group of grant states, an exclusive group
 * of scopes, and a flagged-only toggle. Each action's data holds a key. Clicking an action reads
 * the section's current filter from the model, changes one field and stores it back. The model's
 * filtersChanged then reaches follow(), which uses the keys to set the check marks and the active
 * state, so the menu only mirrors the model. Reset stores a default ListFilter.
 */
#include "Velmora/Components/ListFilterMenu.hpp"

#include <QActionGroup>
#include <QMenu>

#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"

namespace velmora::app {

ListFilterMenu::ListFilterMenu(MainWindowModel* window, MainSection section, ostrakit::FilterContext context,
                               QWidget* parent)
    : FilterMenu(QStringLiteral("Liste filtern"), parent),
      window_(window),
      section_(section),
      context_(context) {
    setContent([this](QMenu* menu) {
        menu->addSection(PlainText::buttonText(QStringLiteral("Zustand")));
        // A QActionGroup is exclusive by default, so checking one state unchecks the others.
        auto* states = new QActionGroup(menu);
        for (const auto state : support::allCases<ostrakit::GrantStateFilter>()) {
            QAction* action = menu->addAction(
                PlainText::buttonText(PlainText::from(ostrakit::InventoryFilter::title(state, context_))));
            action->setCheckable(true);
            states->addAction(action);
            connect(action, &QAction::triggered, this, [this, state] {
                // The filter is read when the action fires, not when the menu is built, so changes
                // to other fields made meanwhile are kept.
                ListFilter filter = window_->filter(section_);
                filter.state = state;
                window_->setFilter(section_, filter);
            });
            // The key is the prefix plus the raw value. follow() rebuilds the same string to
            // decide the check mark, and the prefixes keep state and scope keys apart even when
            // their raw values match.
            action->setData(QStringLiteral("state:") + PlainText::from(support::rawValue(state)));
        }
        menu->addSection(PlainText::buttonText(QStringLiteral("Bereich")));
        auto* scopes = new QActionGroup(menu);
        for (const auto scope : support::allCases<ostrakit::ScopeFilter>()) {
            QAction* action = menu->addAction(
                PlainText::buttonText(PlainText::from(ostrakit::InventoryFilter::title(scope))));
            action->setCheckable(true);
            scopes->addAction(action);
            connect(action, &QAction::triggered, this, [this, scope] {
                ListFilter filter = window_->filter(section_);
                filter.scope = scope;
                window_->setFilter(section_, filter);
            });
            action->setData(QStringLiteral("scope:") + PlainText::from(support::rawValue(scope)));
        }
        menu->addSeparator();
        QAction* flagged = menu->addAction(PlainText::buttonText(QStringLiteral("Nur auffällige")));
        flagged->setCheckable(true);
        flagged->setData(QStringLiteral("onlyFlagged"));
        // triggered(bool) carries the toggle's new checked state.
        connect(flagged, &QAction::triggered, this, [this](bool on) {
            ListFilter filter = window_->filter(section_);
            filter.onlyFlagged = on;
            window_->setFilter(section_, filter);
        });
    });
    // A default ListFilter clears the state, the scope and the flagged-only flag at once.
    connect(this, &FilterMenu::resetRequested, this, [this] { window_->setFilter(section_, ListFilter{}); });
    connect(window_, &MainWindowModel::filtersChanged, this, &ListFilterMenu::follow);
    follow();
}

void ListFilterMenu::follow() {
    const ListFilter filter = window_->filter(section_);
    // Section headers and the separator carry no data, so their empty key matches none of the
    // branches.
    for (QAction* action : menu()->actions()) {
        const QString key = action->data().toString();
        if (key.startsWith(QStringLiteral("state:"))) {
            // setChecked emits no triggered, so syncing the marks does not write the filter back.
            action->setChecked(key ==
                               QStringLiteral("state:") + PlainText::from(support::rawValue(filter.state)));
        } else if (key.startsWith(QStringLiteral("scope:"))) {
            action->setChecked(key ==
                               QStringLiteral("scope:") + PlainText::from(support::rawValue(filter.scope)));
        } else if (key == QStringLiteral("onlyFlagged")) {
            action->setChecked(filter.onlyFlagged);
        }
    }
    // Fills the symbol and enables the reset item only while the filter is active.
    setActive(filter.isActive());
}

}  // namespace velmora::app
