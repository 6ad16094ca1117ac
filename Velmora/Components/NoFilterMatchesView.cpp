/*
 * Builds the "Keine Treffer" placeholder and forwards its reset button as `resetRequested`.
 */
#include "Velmora/Components/NoFilterMatchesView.hpp"

namespace velmora::app {

NoFilterMatchesView::NoFilterMatchesView(const QString& description, QWidget* parent) : EmptyStateWidget(parent) {
    setObjectName(QStringLiteral("noFilterMatchesView"));
    setContent("line.3.horizontal.decrease.circle", QStringLiteral("Keine Treffer"), description,
               QStringLiteral("Filter zurücksetzen"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Connects one signal straight to the other, so each button click emits `resetRequested` once,
    // with nothing in between.
    connect(this, &EmptyStateWidget::buttonClicked, this, &NoFilterMatchesView::resetRequested);
}

}  // namespace velmora::app
