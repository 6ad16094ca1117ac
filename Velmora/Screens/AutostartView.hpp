#pragma once

#include <memory>

#include <QTreeView>
#include <QWidget>

#include "Velmora/Components/ActionConfirmationSheet.hpp"
#include "Velmora/Components/ActionResultContainer.hpp"
#include "Velmora/Components/ConfirmedAction.hpp"
#include "Velmora/Screens/AutostartScreenModel.hpp"

namespace velmora::app {

class AppIconCache;
class AutostartDetailView;
class InventoryEmptyState;
class ListDetailSplit;
class NoSelectionView;
class RowWidgetPacer;

// The autostart screen: every autostart item grouped by kind, narrowed by the section's search and
// filter, beside the detail pane of the selected one with the banner of the last autostart action
// above it. Actions asked for in the pane are confirmed here before they run.
class AutostartView : public QWidget {
    Q_OBJECT
  public:
    AutostartView(AppModel* appModel, MainWindowModel* window, AutostartScreenModel::Environment environment,
                  AppIconCache* icons = nullptr, QWidget* parent = nullptr);
    ~AutostartView() override;

    AutostartScreenModel* model() const { return model_; }
    QTreeView* list() const { return list_; }
    InventoryEmptyState* emptyState() const { return emptyState_; }
    ActionResultContainer* resultContainer() const { return result_; }
    // Null while the no-selection hint is shown.
    AutostartDetailView* detailView() const;
    NoSelectionView* noSelectionView() const { return noSelection_; }
    // Null while no confirmation is open.
    ActionConfirmationSheet* confirmationSheet() const { return confirmation_.sheet(); }
    // The row widget of an item, made now if the row has not been in view yet; null when the list does
    // not show the item.
    QWidget* rowWidget(const std::string& recordID);
    // Whether the rows in view are still getting their widgets, a few a turn, after the list was shown.
    bool isFillingRows() const;

    // The runner or its lock changed.
    void refreshActions();

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void rebuildRows();
    void fillRow(const QModelIndex& index);
    void fillVisibleRows();
    bool fillNextVisibleRow();
    void showSelection();
    void rebuildDetail();
    void centre(const QString& recordID);

    AutostartScreenModel* model_;
    AppIconCache* icons_;
    QTreeView* list_;
    InventoryEmptyState* emptyState_;
    QWidget* detailHost_;
    NoSelectionView* noSelection_;
    AutostartDetailView* detail_ = nullptr;
    ActionResultContainer* result_;
    ConfirmedAction<AutostartAction> confirmation_;
    RowWidgetPacer* rowPacer_;
    bool wasShown_ = false;
    bool syncingSelection_ = false;
};

}  // namespace velmora::app
