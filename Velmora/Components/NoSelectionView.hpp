#pragma once

#include "Velmora/Components/EmptyStateWidget.hpp"

namespace velmora::app {

// What a detail column shows while nothing is selected: "Keine Auswahl" with the sidebar symbol and
// the screen's hint, centred in the whole column.
class NoSelectionView : public EmptyStateWidget {
    Q_OBJECT
  public:
    explicit NoSelectionView(const QString& hint, QWidget* parent = nullptr);
};

}  // namespace velmora::app
