#pragma once

#include <cstdint>

#include <QWidget>

#include "Velmora/Screens/PermissionsEnvironment.hpp"

class QAbstractButton;
class QListView;
class QScrollArea;
class QStackedWidget;

namespace velmora::app {

class ActionResultBanner;
class ActionResultContainer;
class InventoryEmptyState;
class NoSelectionView;
class PermissionAppDetailView;
class RowWidgetPacer;
class PermissionGroupListModel;
class PermissionsModel;
class ServiceDetailView;

// The screen of the section "Berechtigungen": the grouping control and the list of applications or
// services beside the detail of the one selected, with the outcome of a reset above the detail. The
// search field and the filter menu sit in the window's toolbar and write the window's model, which this
// screen follows. Everything it shows is looked up again from the models on every change.
class PermissionsView : public QWidget {
    Q_OBJECT
  public:
    explicit PermissionsView(const PermissionsEnvironment& environment, QWidget* parent = nullptr);
    ~PermissionsView() override;

    PermissionsModel* model() const { return model_; }
    PermissionGroupListModel* listModel() const { return listModel_; }
    QListView* list() const { return list_; }
    InventoryEmptyState* emptyState() const { return emptyState_; }
    NoSelectionView* noSelection() const { return noSelection_; }
    QAbstractButton* groupingButton(int index) const;
    // The detail shown, or null while the placeholder is.
    PermissionAppDetailView* appDetail() const;
    ServiceDetailView* serviceDetail() const;
    // The banner of the last permission action's outcome; null while none is shown.
    ActionResultBanner* resultBanner() const;
    // The widget of a row, made now should the row not have come into view yet; null for no such row.
    QWidget* rowWidget(int row);
    // Whether the rows in view are still getting their widgets, a few a turn, after the list was shown.
    bool isFillingRows() const;

    // Follows the action runner: the outcome banner of the permissions context and the rows' running
    // state. Whoever owns the runner calls it on every change of the runner; the helper lock of the
    // environment is followed by the screen itself.
    void refreshActions();

  signals:
    // A System Settings link is to be opened.
    void openURLRequested(const QString& url);

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void rebuildRows();
    void fillRow(int row);
    void fillVisibleRows();
    bool fillNextVisibleRow();
    void followSelection();
    void refreshDetail();
    void showActionState();
    template <class Pane, class Other, class Group>
    void showPane(Pane*& pane, Other*& other, const Group& group);

    PermissionsEnvironment environment_;
    PermissionsModel* model_;
    PermissionGroupListModel* listModel_;
    QAbstractButton* byApp_;
    QAbstractButton* byService_;
    QStackedWidget* listStack_;
    QListView* list_;
    InventoryEmptyState* emptyState_;
    ActionResultContainer* results_;
    QStackedWidget* detailStack_;
    NoSelectionView* noSelection_;
    QScrollArea* detailScroll_;
    PermissionAppDetailView* appDetail_ = nullptr;
    ServiceDetailView* serviceDetail_ = nullptr;
    RowWidgetPacer* rowPacer_;
    bool updatingSelection_ = false;
    std::uint64_t activityToken_ = 0;
};

}  // namespace velmora::app
