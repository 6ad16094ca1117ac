#pragma once

#include <QLabel>

#include "Ostrakit/Records/PermissionCatalog.hpp"

namespace velmora::app {

// The symbol of one privacy service in the accent colour, at seven tenths of a square of `size`,
// centred. Its symbol name is in the "symbol" property; hidden from accessibility.
class ServiceIconView : public QLabel {
    Q_OBJECT
  public:
    ServiceIconView(const ostrakit::PermissionService& service, int size, QWidget* parent = nullptr);
    QString symbol() const;
};

}  // namespace velmora::app
