#pragma once

#include <utility>
#include <vector>

#include <QWidget>

#include "Ostrakit/Records/AutostartItem.hpp"
#include "Velmora/Screens/AutostartDetailContent.hpp"

class QGroupBox;
class QLabel;
class QPushButton;

namespace velmora::app {

class AppIconCache;
class AutostartScreenModel;
class BusyIndicator;

// The detail pane of one autostart item: header with icon, label, kind and domain, statuses and badges;
// the actions the policy allows (or why it allows none, with the Login Items link where System Settings
// manages the item); the facts; and its findings and cleanup hint. It draws one state of the screen's
// model and is made anew when that changes; the buttons only ask the screen to confirm an action.
class AutostartDetailView : public QWidget {
    Q_OBJECT
  public:
    AutostartDetailView(const ostrakit::AutostartItem& item, AutostartScreenModel* model, AppIconCache* icons,
                        QWidget* parent = nullptr);

    const ostrakit::AutostartItem& item() const { return item_; }
    // The "Details" rows as drawn: title and value.
    std::vector<std::pair<QString, QString>> detailRows() const;
    QStringList hintTexts() const;
    // Object names of the sections shown, top to bottom.
    QStringList sectionNames() const;

    // The runner's state changed: the buttons and the running indicator follow it, the rest stays (and
    // so does the keyboard focus).
    void refreshActions();

  signals:
    // A button asks for the action; the screen confirms it before anything runs.
    void actionRequested(const AutostartAction& action);

  private:
    QWidget* header(AppIconCache* icons);
    QGroupBox* actionsSection();
    QGroupBox* detailsSection(AppIconCache* icons);
    QGroupBox* hintsSection();

    ostrakit::AutostartItem item_;
    AutostartScreenModel* model_;
    QWidget* form_;
    QGroupBox* actions_ = nullptr;
    BusyIndicator* running_ = nullptr;
};

}  // namespace velmora::app
