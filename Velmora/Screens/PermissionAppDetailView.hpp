#pragma once

#include <QWidget>

#include "Ostrakit/Presentation/AppGroup.hpp"
#include "Velmora/Screens/PermissionsEnvironment.hpp"

class QPushButton;

namespace ostrakit {
struct PresentationSnapshot;
}

namespace velmora::app {

class GrantsDetailForm;

// The detail pane of one application on the permissions screen: its identity (icon, name, bundle
// identifier, signature, path, whether it is still on the Mac), its grants with their reset offers, and
// its autostart items, each a link into the autostart section focused on the item.
class PermissionAppDetailView : public QWidget {
    Q_OBJECT
  public:
    PermissionAppDetailView(const PermissionsEnvironment& environment, QWidget* parent = nullptr);

    // Shows the group anew (a new snapshot or another application); a pending reset stays.
    void setGroup(const ostrakit::AppGroup& group);
    const ostrakit::AppGroup& group() const { return group_; }
    GrantsDetailForm* form() const { return form_; }

    // "Nicht mehr vorhanden", "Vermutlich entfernt", "Nicht feststellbar"; none for a present app.
    static std::optional<QString> presenceText(ostrakit::Presence presence);

  signals:
    void openURLRequested(const QString& url);

  private:
    QWidget* makeIdentityBlock();
    QWidget* makeAutostartSection(const ostrakit::PresentationSnapshot& presentation, QWidget* parent);
    void showInAutostart(const std::string& itemID);

    PermissionsEnvironment environment_;
    ostrakit::AppGroup group_;
    GrantsDetailForm* form_;
};

}  // namespace velmora::app
