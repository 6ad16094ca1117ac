/*
 * Chooses, and then shows, the reason an inventory list is empty. content() checks its cases in a
 * fixed order: no snapshot first, then search text, the flagged-only filter, any other active
 * filter, and finally no entries. For example, search text together with a flagged-only filter
 * yields noSearchResults. The widget re-runs follow() on every search or filter change in the
 * model and keeps the last result, which reason() reports.
 */
#include "Velmora/Components/InventoryEmptyState.hpp"

#include "Velmora/Navigation/MainWindowModel.hpp"

namespace velmora::app {

InventoryEmptyState::Content InventoryEmptyState::content(MainSection section, bool hasSnapshot,
                                                          const QString& searchText,
                                                          const ListFilter& filter) {
    if (!hasSnapshot) {
        return {Case::noSnapshot,
                "magnifyingglass",
                QStringLiteral("Noch keine Daten"),
                QStringLiteral("Der erste Scan ist noch nicht abgeschlossen."),
                {}};
    }
    if (!searchText.isEmpty()) {
        return {Case::noSearchResults,
                "magnifyingglass",
                QStringLiteral("Keine Ergebnisse für „") + searchText + QStringLiteral("“"),
                QStringLiteral("Überprüfe die Schreibweise oder versuche eine neue Suche."),
                {}};
    }
    // Tested before isActive(), so when a flagged-only filter and another condition both hold, the
    // flagged-only case wins.
    if (filter.isOnlyFlagged()) {
        return {Case::nothingFlagged,
                "checkmark.shield",
                QStringLiteral("Nichts Auffälliges"),
                QStringLiteral("Kein Eintrag hat einen Prüfhinweis."),
                {}};
    }
    if (filter.isActive()) {
        // This is the only case with a button title; its click resets the section's filter.
        return {Case::noFilterMatches, "line.3.horizontal.decrease.circle", QStringLiteral("Keine Treffer"),
                QStringLiteral("Kein Eintrag passt zu den gewählten Filtern."),
                QStringLiteral("Filter zurücksetzen")};
    }
    // The section's own symbol, with no description and no button.
    return {Case::noEntries, std::string(symbolName(section)), QStringLiteral("Keine Einträge"), {}, {}};
}

InventoryEmptyState::InventoryEmptyState(MainWindowModel* window, MainSection section, QWidget* parent)
    : EmptyStateWidget(parent), window_(window), section_(section) {
    setObjectName(QStringLiteral("inventoryEmptyState"));
    connect(window_, &MainWindowModel::searchTextChanged, this, &InventoryEmptyState::follow);
    connect(window_, &MainWindowModel::filtersChanged, this, &InventoryEmptyState::follow);
    connect(this, &EmptyStateWidget::buttonClicked, this, [this] { window_->resetFilter(section_); });
    // hasSnapshot_ starts false, so the widget shows noSnapshot until setHasSnapshot(true).
    follow();
}

void InventoryEmptyState::setHasSnapshot(bool hasSnapshot) {
    hasSnapshot_ = hasSnapshot;
    follow();
}

void InventoryEmptyState::follow() {
    shown_ = content(section_, hasSnapshot_, window_->searchText(section_), window_->filter(section_));
    setContent(shown_.symbol, shown_.title, shown_.description, shown_.buttonTitle);
}

}  // namespace velmora::app
