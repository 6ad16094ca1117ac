#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "Ostrakit/Actions/ActionPolicy.hpp"
#include "Ostrakit/Actions/RemovalPlan.hpp"
#include "Ostrakit/Presentation/LeftoverSection.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"

class QCheckBox;
class QVBoxLayout;

namespace velmora::app {

// The checkbox rows through which the removal sheet and the cleanup page bind a removal selection: one
// row per leftover file, grant or autostart item, ticked while its identifier is selected. A row the
// action policy refuses is disabled and names the reason. Reads and writes the selection through the
// two functions; refresh() shows the selection anew.
class RemovalSelectionRows : public QWidget {
    Q_OBJECT
  public:
    using Read = std::function<const ostrakit::RemovalSelection&()>;
    using Write = std::function<void(ostrakit::RemovalSelection)>;

    RemovalSelectionRows(Read read, Write write, QWidget* parent = nullptr);

    // A header line: the title and, when given, a trailing text in the secondary style.
    void addHeader(const QString& title, const QString& trailing = {});
    // One leftover file: path, kind and size, the confidence when not preselected, and its note.
    void addLeftover(const ostrakit::LeftoverRow& row, std::string_view kindTitle);
    void addLeftoverSections(const std::vector<ostrakit::LeftoverSection>& sections);
    void addGrant(const ostrakit::PermissionGrant& grant, const ostrakit::ActionAvailability& availability);
    void addAutostartItem(const ostrakit::AutostartItem& item, const ostrakit::ActionAvailability& availability);
    // A line without a checkbox.
    void addWidget(QWidget* widget);

    // The checkbox of an identifier; null when there is none.
    QCheckBox* checkBox(const std::string& id) const;
    std::vector<std::string> identifiers() const;
    void refresh();

    // How a grant's service is named in a row.
    static QString serviceTitle(const ostrakit::PermissionGrant& grant);

  private:
    QCheckBox* addRow(const std::string& id, const QString& title, const QString& detail, const QString& badge,
                      const QString& note, const QString& disabledReason, const QString& accessibleName);

    Read read_;
    Write write_;
    QVBoxLayout* layout_;
    std::vector<std::pair<std::string, QCheckBox*>> boxes_;
};

}  // namespace velmora::app
