#pragma once

#include <vector>

#include <QWidget>

#include "Ostrakit/Presentation/AutostartStatus.hpp"

namespace velmora::app {

class BadgeCapsule;

// An autostart item's statuses as capsules side by side, 4 points apart: "aktiv" green, "deaktiviert",
// "geladen" and "nicht geladen" dimmed, none with a symbol. Each capsule is read by its title. Without
// statuses it takes no room.
class AutostartStatusRow : public QWidget {
    Q_OBJECT
  public:
    explicit AutostartStatusRow(const std::vector<ostrakit::AutostartStatus>& statuses = {},
                                QWidget* parent = nullptr);

    void setStatuses(const std::vector<ostrakit::AutostartStatus>& statuses);
    const std::vector<ostrakit::AutostartStatus>& statuses() const { return statuses_; }
    QList<BadgeCapsule*> capsules() const;

    static QColor color(ostrakit::AutostartStatus status);

  private:
    void rebuild();

    std::vector<ostrakit::AutostartStatus> statuses_;
    bool hiddenWhileEmpty_ = false;
};

}  // namespace velmora::app
