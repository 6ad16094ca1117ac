#pragma once

#include <QWidget>

#include "Ostrakit/Records/PermissionGrant.hpp"
#include "Velmora/Screens/GrantRowContent.hpp"
#include "Velmora/Screens/PermissionsEnvironment.hpp"

class QLabel;
class QPushButton;

namespace velmora::app {

class BusyIndicator;

// The row of one grant in a permission detail pane: icon, title, badges and state word; scope and date;
// the findings and the cleanup hint; then the reset offer (or the lock line with the reason the policy
// gives), the link into System Settings and, while this grant's reset runs, a spinner. It starts
// nothing itself: a reset is handed to the form, which asks first.
class GrantRow : public QWidget {
    Q_OBJECT
  public:
    GrantRow(ostrakit::PermissionGrant grant, GrantSubject subject, const PermissionsEnvironment& environment,
             QWidget* parent = nullptr);

    const ostrakit::PermissionGrant& grant() const { return grant_; }
    const GrantRowContent& content() const { return content_; }
    // Absent when the policy refuses the grant.
    QPushButton* resetButton() const { return reset_; }
    QPushButton* settingsButton() const { return settings_; }
    BusyIndicator* progress() const { return progress_; }

    // Follows the action runner as the screen shows it: the reset button is enabled only while an action
    // may start, the spinner shows only while this grant's reset runs.
    void refreshActions(const std::optional<std::string>& runningRecordID, bool canStartAction);

  signals:
    void resetRequested(const ostrakit::PermissionGrant& grant);
    void openURLRequested(const QString& url);

  private:
    ostrakit::PermissionGrant grant_;
    PermissionsEnvironment environment_;
    GrantRowContent content_;
    QPushButton* reset_ = nullptr;
    QPushButton* settings_ = nullptr;
    BusyIndicator* progress_ = nullptr;
};

}  // namespace velmora::app
