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
#include "Velmora/Shell/MainSection.hpp"

namespace ostrakit {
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

  signals:
    void rowsChanged();
    void selectionChanged();
    // The detail may show something else: a new snapshot, selection or grouping.
    void detailChanged();
    // The row of the focused record is to be brought into the middle of the list.
    void revealRequested(int row);

  private:
    void recompute();
    void applyFocus();
    void sectionChanged();

    AppModel* appModel_;
    MainWindowModel* window_;
    std::vector<Row> rows_;
    std::optional<std::string> selectedAppID_;
    std::optional<std::string> selectedServiceID_;
};

}  // namespace velmora::app
