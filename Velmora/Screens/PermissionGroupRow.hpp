#pragma once

#include <QWidget>

#include "Velmora/Screens/PermissionsModel.hpp"

namespace velmora::app {

class AppIconCache;

// One row of the permissions list: the application's icon (by app) or the service's symbol (by
// service), the title, the subtitle naming the row's grants, and the badges they sum up to. Read by
// assistive technologies as one element.
class PermissionGroupRow : public QWidget {
    Q_OBJECT
  public:
    PermissionGroupRow(const PermissionsModel::Row& row, AppIconCache& icons, QWidget* parent = nullptr);

    // The selected row's texts are drawn in the selection's text colour.
    void setSelected(bool selected);

    static constexpr int iconSize = 28;

  private:
    QWidget* title_;
    QWidget* subtitle_;
};

}  // namespace velmora::app
