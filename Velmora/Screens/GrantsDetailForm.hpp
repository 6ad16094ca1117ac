#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QWidget>

#include "Ostrakit/Records/PermissionGrant.hpp"
#include "Velmora/Components/ConfirmedAction.hpp"
#include "Velmora/Screens/GrantRowContent.hpp"
#include "Velmora/Screens/PermissionsEnvironment.hpp"

class QLabel;
class QVBoxLayout;

namespace ostrakit {
struct PresentationSnapshot;
}

namespace velmora::app {

class GrantRow;

// The body of both permission detail panes: a section with the pane's header, a titled section with one
// row per grant (or "Keine Berechtigungen"), then the pane's extra part built from the same snapshot.
// It owns the reset: a row's request waits in `pendingReset` while the confirmation sheet asks; the
// sheet closes first, then the reset goes to the action runner in the permissions context. Without a
// presentation snapshot it shows nothing at all.
class GrantsDetailForm : public QWidget {
    Q_OBJECT
  public:
    using Extra = std::function<QWidget*(const ostrakit::PresentationSnapshot&, QWidget* parent)>;

    GrantsDetailForm(const PermissionsEnvironment& environment, QString grantsTitle, GrantSubject subject,
                     QWidget* parent = nullptr);

    // Shows the parts anew for the current snapshot; the form takes the header over. The pending reset
    // and an open confirmation stay.
    void setContent(QWidget* header, std::vector<ostrakit::PermissionGrant> grants, Extra extra);
    // Follows the action runner, as the screen shows it, in every row, also in rows made later.
    void refreshActions(const std::optional<std::string>& runningRecordID, bool canStartAction);

    const std::vector<GrantRow*>& rows() const { return rows_; }
    const std::optional<ostrakit::PermissionGrant>& pendingReset() const { return reset_.pending(); }
    // The open confirmation sheet; null when none is open.
    ActionConfirmationSheet* confirmationSheet() const { return reset_.sheet(); }
    // What a row's reset button does: asks before the reset.
    void requestReset(const ostrakit::PermissionGrant& grant);

  signals:
    void openURLRequested(const QString& url);

  private:
    void performReset(const ostrakit::PermissionGrant& grant);

    PermissionsEnvironment environment_;
    QString grantsTitle_;
    GrantSubject subject_;
    QVBoxLayout* layout_;
    QWidget* body_ = nullptr;
    std::vector<GrantRow*> rows_;
    ConfirmedAction<ostrakit::PermissionGrant> reset_;
    std::optional<std::string> runningRecordID_;
    bool canStartAction_ = false;
};

}  // namespace velmora::app
