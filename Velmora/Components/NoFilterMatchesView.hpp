#pragma once

#include "Velmora/Components/EmptyStateWidget.hpp"

namespace velmora::app {

// Takes the place of a list whose filters leave nothing: "Keine Treffer" with the unfilled filter
// symbol, the caller's description and "Filter zurücksetzen", which is always enabled; the view itself
// knows nothing of the filters and only sends resetRequested().
class NoFilterMatchesView : public EmptyStateWidget {
    Q_OBJECT
  public:
    explicit NoFilterMatchesView(const QString& description, QWidget* parent = nullptr);

  signals:
    void resetRequested();
};

}  // namespace velmora::app
