#pragma once

#include <QWidget>

#include "Ostrakit/Presentation/ServiceGroup.hpp"
#include "Velmora/Screens/PermissionsEnvironment.hpp"

class QPushButton;

namespace velmora::app {

class GrantsDetailForm;

// The detail pane of one privacy service on the permissions screen: its symbol, name and identifier,
// the link into its System Settings pane, and every application that holds a grant for it.
class ServiceDetailView : public QWidget {
    Q_OBJECT
  public:
    ServiceDetailView(const PermissionsEnvironment& environment, QWidget* parent = nullptr);

    // Shows the group anew; a pending reset stays.
    void setGroup(const ostrakit::ServiceGroup& group);
    const ostrakit::ServiceGroup& group() const { return group_; }
    GrantsDetailForm* form() const { return form_; }

  signals:
    void openURLRequested(const QString& url);

  private:
    QWidget* makeHeader();

    PermissionsEnvironment environment_;
    ostrakit::ServiceGroup group_;
    GrantsDetailForm* form_;
};

}  // namespace velmora::app
