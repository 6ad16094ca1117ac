#pragma once

#include <vector>

#include <QWidget>

#include "Ostrakit/Presentation/LeftoverSection.hpp"
#include "Velmora/Components/SelectionToggleRow.hpp"

namespace velmora::app {

class SectionHeader;

// Leftovers in titled sections, in the given order: each a header with the kind's title and the
// section's size, then one selection row per leftover. Nothing for no sections.
class LeftoverSectionsList : public QWidget {
    Q_OBJECT
  public:
    LeftoverSectionsList(const std::vector<ostrakit::LeftoverSection>& sections, SelectionBinding selection,
                         QWidget* parent = nullptr);

    QList<SectionHeader*> headers() const;
    QList<SelectionToggleRow*> rows() const;
};

}  // namespace velmora::app
