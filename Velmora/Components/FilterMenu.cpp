/*
 * A tool button that opens its filter menu on the first click. setContent rebuilds the menu from a
 * caller's callback and always ends it with a separator and a reset entry. The reset entry's
 * enabled state and the button's icon follow the flag set through setActive. action() looks up
 * entries by their data string.
 */
#include "Velmora/Components/FilterMenu.hpp"

#include <QMenu>

#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"

namespace velmora::app {

FilterMenu::FilterMenu(const QString& help, QWidget* parent) : QToolButton(parent), menu_(new QMenu(this)) {
    setObjectName(QStringLiteral("filterMenu"));
    setText(PlainText::buttonText(QStringLiteral("Filter")));
    PlainText::setToolTip(this, help);
    setAccessibleName(QStringLiteral("Filter"));
    // Open, the menu is read as what it is: the filter's menu, not a menu without a name.
    menu_->setAccessibleName(QStringLiteral("Filter"));
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setMenu(menu_);
    setContent({});
}

void FilterMenu::setContent(const std::function<void(QMenu*)>& content) {
    // This removes every entry, including the previous reset entry, so a new one is created on
    // each call.
    menu_->clear();
    if (content) {
        content(menu_);
    }
    menu_->addSeparator();
    reset_ = menu_->addAction(PlainText::buttonText(QStringLiteral("Filter zurücksetzen")));
    reset_->setObjectName(QStringLiteral("resetFilterAction"));
    reset_->setEnabled(active_);
    connect(reset_, &QAction::triggered, this, &FilterMenu::resetRequested);
    // Reapplying the stored flag keeps the icon and the new reset entry in step with the last
    // setActive call. In the constructor this also sets the first icon.
    setActive(active_);
}

QAction* FilterMenu::action(const QString& key) const {
    for (QAction* item : menu_->actions()) {
        // The first entry whose data matches is returned; the result is null when no entry carries
        // the key.
        if (item->data().toString() == key) {
            return item;
        }
    }
    return nullptr;
}

void FilterMenu::setActive(bool active) {
    active_ = active;
    const char* symbol =
        active ? "line.3.horizontal.decrease.circle.fill" : "line.3.horizontal.decrease.circle";
    setIcon(SymbolIcons::icon(symbol, Palette::accent(), 18));
    // The symbol name is stored as a property as well, so the state can be read back without
    // inspecting the icon.
    setProperty(SymbolIcons::symbolProperty, QString::fromLatin1(symbol));
    if (reset_ != nullptr) {
        reset_->setEnabled(active);
    }
}

}  // namespace velmora::app
