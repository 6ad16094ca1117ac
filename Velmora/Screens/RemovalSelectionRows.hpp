#pragma once

#include <string>
#include <vector>

#include <QWidget>

#include "Ostrakit/Presentation/LeftoverSection.hpp"
#include "Ostrakit/Records/ActionPolicy.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"
#include "Velmora/Components/SelectionToggleRow.hpp"

class QCheckBox;
class QVBoxLayout;

namespace velmora::app {

// The ticked list of the removal sheet and the cleanup page, built top to bottom from section headers,
// the shared selection rows and plain lines, every row bound to the same selection. It keeps the rows
// by record identifier, so a screen (and a test) finds the checkbox of a path, grant or item.
class RemovalSelectionRows : public QWidget {
    Q_OBJECT
  public:
    explicit RemovalSelectionRows(SelectionBinding selection, QWidget* parent = nullptr);

    void addHeader(const QString& title, const std::optional<QString>& trailing = std::nullopt);
    // One section per kind, each headed by the kind's title and size.
    void addLeftoverSections(const std::vector<ostrakit::LeftoverSection>& sections);
    // Rows of one leftover section without a header of their own; the kind is named in each row.
    void addLeftovers(const ostrakit::LeftoverSection& section);
    void addGrant(const ostrakit::PermissionGrant& grant, const ostrakit::ActionAvailability& availability);
    void addAutostartItem(const ostrakit::AutostartItem& item, const ostrakit::ActionAvailability& availability);
    // A line without a checkbox.
    void addWidget(QWidget* widget);

    // The checkbox of an identifier; null when there is none.
    QCheckBox* checkBox(const std::string& id) const;
    std::vector<std::string> identifiers() const;

  private:
    void addRow(SelectionToggleRow* row);

    SelectionBinding selection_;
    QVBoxLayout* layout_;
    std::vector<SelectionToggleRow*> rows_;
};

}  // namespace velmora::app
