/*
 * Builds the "Keine Auswahl" placeholder with the sidebar symbol and the given hint, expanding in
 * both directions.
 */
#include "Velmora/Components/NoSelectionView.hpp"

namespace velmora::app {

NoSelectionView::NoSelectionView(const QString& hint, QWidget* parent) : EmptyStateWidget(parent) {
    setObjectName(QStringLiteral("noSelectionView"));
    setContent("sidebar.left", QStringLiteral("Keine Auswahl"), hint);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

}  // namespace velmora::app
