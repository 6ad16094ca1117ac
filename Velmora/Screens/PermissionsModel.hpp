#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "Ostrakit/Presentation/AppGroup.hpp"
#include "Ostrakit/Presentation/RecordBadges.hpp"
#include "Ostrakit/Presentation/ServiceGroup.hpp"
#include "Ostrakit/Records/PermissionCatalog.hpp"
#include "Velmora/Navigation/MainSection.hpp"

class QTimer;

namespace ostrakit {
class ActionRunner;
struct PresentationSnapshot;
}

namespace velmora::app {

class AppModel;
class MainWindowModel;

// The permissions screen without its widgets: the rows of the list in the window's grouping, narrowed
// by the section's search text and filter; the two selections (one per grouping, kept apart); the
// group the detail pane shows, looked up in the unfiltered snapshot so that search and filter never
// take it away; and the focused record of a deep link. Recomputed from the models on every change,
// nothing cached between updates. Selections are lost when another section is shown, as the screen
// would be made anew for it.
class PermissionsModel : public QObject {
    Q_OBJECT
  public:
    // One row of either list: an application or a service with the grants that passed the filter.
    struct Row {
        std::string id;
        QString title;
        // The service titles (by app) or the client names (by service) of the row's grants, joined.
        QString subtitle;
        std::vector<ostrakit::RecordBadge> badges;
        // The row's icon: the application (by app) or the service (by service).
        std::optional<ostrakit::AppIdentity> app;
        std::optional<ostrakit::PermissionService> service;
        // The record identifiers of the grants the row stands for, in order.
        std::vector<std::string> grantIDs;

        // What a screen reader says for the row: title, subtitle and the badges, the empty ones left out.
        QString spokenText() const;

        friend bool operator==(const Row&, const Row&) = default;
    };

    PermissionsModel(AppModel* appModel, MainWindowModel* window, QObject* parent = nullptr);

    PermissionsGrouping grouping() const;
    const std::vector<Row>& rows() const { return rows_; }
    bool hasSnapshot() const;
    // The row index of an identifier in the list shown, or -1.
    int rowOf(const std::string& id) const;

    const std::optional<std::string>& selectedAppID() const { return selectedAppID_; }
    const std::optional<std::string>& selectedServiceID() const { return selectedServiceID_; }
    // The selection of the grouping shown.
    const std::optional<std::string>& selectedID() const;
    // Selects in the grouping shown.
    void select(std::optional<std::string> id);

    // What the detail pane shows: the selected group of the grouping shown, looked up in the whole
    // snapshot; null without a snapshot, without a selection or when the group is gone.
    const ostrakit::AppGroup* selectedAppGroup() const;
    const ostrakit::ServiceGroup* selectedServiceGroup() const;
    // The hint of the placeholder shown instead of a detail.
    QString noSelectionHint() const;

    // The badges of a group row: what the grants' badges sum up to; none without a snapshot.
    static std::vector<ostrakit::RecordBadge> groupBadges(const ostrakit::PresentationSnapshot* presentation,
                                                          const std::vector<ostrakit::SharedGrant>& grants);

    // The list was shown: a focused record still set is brought into view once more.
    void listShown();

    // What the screen shows of the action runner. A reset the runner reports done was confirmed by a
    // fresh scan, but the presentation of that scan may reach the window after the runner's answer:
    // until a presentation without the grant has arrived, the grant is shown as still resetting (and no
    // outcome is shown), so the screen never offers the reset grant again. Without one the hold ends
    // after `settleLimit`.
    void followActions(const ostrakit::ActionRunner* runner);
    const std::optional<std::string>& shownRunningRecordID() const { return shownRunning_; }
    bool shownCanStartAction() const { return shownCanStart_; }
    // The outcome may be shown: no finished reset waits for its presentation.
    bool isSettled() const { return !settling_.has_value(); }
    static constexpr int settleLimit = 10'000;
    void setSettleLimit(int milliseconds);

  signals:
    void rowsChanged();
    void selectionChanged();
    // The detail may show something else: a new snapshot, selection or grouping.
    void detailChanged();
    // The row of the focused record is to be brought into the middle of the list.
    void revealRequested(int row);
    // The shown running record, whether an action may start, or the hold changed.
    void actionStateChanged();

  private:
    void recompute();
    void applyFocus();
    void sectionChanged();
    void applyActionState();
    bool holdsGrant(const std::string& recordID) const;
    void settle();

    AppModel* appModel_;
    MainWindowModel* window_;
    std::vector<Row> rows_;
    std::optional<std::string> selectedAppID_;
    std::optional<std::string> selectedServiceID_;
    const ostrakit::ActionRunner* runner_ = nullptr;
    std::optional<std::string> runnerRunning_;
    std::optional<std::string> settling_;
    std::optional<std::string> shownRunning_;
    bool shownCanStart_ = false;
    QTimer* settleTimer_;
};

}  // namespace velmora::app
