#pragma once

#include <vector>

#include "Ostrakit/Presentation/AutostartStatus.hpp"
#include "Velmora/Components/CapsuleRow.hpp"

namespace velmora::app {

// An autostart item's statuses as capsules in the order given: "aktiv" green, "deaktiviert",
// "geladen" and "nicht geladen" dimmed, none with a symbol. Each capsule is read by its title.
class AutostartStatusRow : public CapsuleRow {
    Q_OBJECT
  public:
    explicit AutostartStatusRow(const std::vector<ostrakit::AutostartStatus>& statuses = {},
                                QWidget* parent = nullptr);

    void setStatuses(const std::vector<ostrakit::AutostartStatus>& statuses);
    const std::vector<ostrakit::AutostartStatus>& statuses() const { return statuses_; }

    static QColor color(ostrakit::AutostartStatus status);

  private:
    void rebuild();

    std::vector<ostrakit::AutostartStatus> statuses_;
};

}  // namespace velmora::app
