/*
 * Builds the permissions screen. One side holds a grouping toggle and the list or its empty state.
 * The other holds an action result container over either a no-selection placeholder or a scrolling
 * detail pane. Rows come from PermissionsModel through PermissionGroupListModel, and each row gets
 * its widget only when it comes into view, a few per turn right after showing. Selection flows
 * both ways: picking a row calls the model's select, and the model's selectionChanged is mirrored
 * back into the list under updatingSelection_ so the two never loop. Action state reaches the
 * model through refreshActions and from there the detail form and banner.
 */
#include "Velmora/Screens/PermissionsView.hpp"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "Ostrakit/HelperClient/HelperActivityLock.hpp"
#include "Ostrakit/Presentation/ActionRunner.hpp"
#include "Velmora/Components/ActionResultBanner.hpp"
#include "Velmora/Components/ActionResultContainer.hpp"
#include "Velmora/Components/InventoryEmptyState.hpp"
#include "Velmora/Components/ListDetailSplit.hpp"
#include "Velmora/Components/NoSelectionView.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/RowWidgetPacer.hpp"
#include "Velmora/Components/ScrollPane.hpp"
#include "Velmora/Components/SelectedRowBecomesCurrent.hpp"
#include "Velmora/Components/WidgetDisposal.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"
#include "Velmora/Screens/GrantsDetailForm.hpp"
#include "Velmora/Screens/PermissionAppDetailView.hpp"
#include "Velmora/Screens/PermissionGroupListModel.hpp"
#include "Velmora/Screens/PermissionGroupRow.hpp"
#include "Velmora/Screens/PermissionsModel.hpp"
#include "Velmora/Screens/ServiceDetailView.hpp"
#include "Velmora/Shell/AppModel.hpp"

namespace velmora::app {

namespace {

// Draws a row's background and selection only: the row's own widget draws its content. A row not yet
// given its widget shows its title until it gets it.
class GroupRowDelegate : public QStyledItemDelegate {
  public:
    // The view is kept so the delegate can ask whether a row already has its own widget.
    explicit GroupRowDelegate(QListView* view) : QStyledItemDelegate(view), view_(view) {}

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // Only the text is cleared; the background and selection the base class paints still show
        // beneath the row's widget.
        if (view_->indexWidget(index) != nullptr) {
            option->text.clear();
        }
    }

  private:
    QListView* view_;
};

}  // namespace

PermissionsView::PermissionsView(const PermissionsEnvironment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment) {
    setObjectName(QStringLiteral("permissionsView"));
    model_ = new PermissionsModel(environment_.appModel, environment_.window, this);
    // The list model connects to rowsChanged here, before the view does below. Slots run in
    // connection order, so the list reset that drops the old row widgets comes before rebuildRows
    // fills in new ones.
    listModel_ = new PermissionGroupListModel(model_, this);

    // The list side: the grouping control, a divider, the list or its empty state.
    auto* listSide = new QWidget;
    listSide->setObjectName(QStringLiteral("listSide"));
    auto* listColumn = new QVBoxLayout(listSide);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    auto* grouping = new QWidget(listSide);
    grouping->setObjectName(QStringLiteral("groupingControl"));
    grouping->setAccessibleName(QStringLiteral("Gruppierung"));
    auto* segments = new QHBoxLayout(grouping);
    segments->setContentsMargins(8, 8, 8, 8);
    segments->setSpacing(0);
    // Exactly one segment is checked. A click only sets the window's grouping, and the checked
    // state is synced back when permissionsGroupingChanged arrives.
    auto* buttons = new QButtonGroup(this);
    buttons->setExclusive(true);
    // The lambda captures the local layout and button group by reference and is used only while
    // the constructor runs.
    const auto segment = [&](PermissionsGrouping value) {
        auto* button = new QToolButton(grouping);
        button->setText(PlainText::buttonText(title(value)));
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        buttons->addButton(button);
        segments->addWidget(button);
        connect(button, &QToolButton::clicked, this,
                [this, value] { environment_.window->setPermissionsGrouping(value); });
        return button;
    };
    byApp_ = segment(PermissionsGrouping::byApp);
    byApp_->setObjectName(QStringLiteral("groupingByApp"));
    byService_ = segment(PermissionsGrouping::byService);
    byService_->setObjectName(QStringLiteral("groupingByService"));
    listColumn->addWidget(grouping);
    auto* divider = new QFrame(listSide);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    listColumn->addWidget(divider);
    listStack_ = new QStackedWidget(listSide);
    list_ = new QListView(listStack_);
    list_->setObjectName(QStringLiteral("permissionsList"));
    list_->setAccessibleName(QStringLiteral("Berechtigungen"));
    list_->setModel(listModel_);
    list_->setItemDelegate(new GroupRowDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The fixed SizeHintRole height from the list model lets uniform sizes skip measuring each
    // row.
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    emptyState_ = new InventoryEmptyState(environment_.window, MainSection::permissions, listStack_);
    emptyState_->setObjectName(QStringLiteral("permissionsEmptyState"));
    listStack_->addWidget(list_);
    listStack_->addWidget(emptyState_);
    listColumn->addWidget(listStack_, 1);

    // The detail side: the outcome of a reset above the detail of the selection.
    detailStack_ = new QStackedWidget;
    noSelection_ = new NoSelectionView(model_->noSelectionHint(), detailStack_);
    detailScroll_ = new QScrollArea(detailStack_);
    detailScroll_->setObjectName(QStringLiteral("detailScroll"));
    ScrollPane::setUp(detailScroll_);
    detailStack_->addWidget(noSelection_);
    detailStack_->addWidget(detailScroll_);
    results_ =
        new ActionResultContainer(environment_.actions, ostrakit::ActionContext::permissions, detailStack_);
    connect(results_, &ActionResultContainer::openSettingsRequested, this,
            &PermissionsView::openURLRequested);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ListDetailSplit(listSide, results_, this));

    // The pacer calls fillNextVisibleRow once per step; a false return means every row in view has
    // its widget.
    rowPacer_ = new RowWidgetPacer([this] { return fillNextVisibleRow(); }, this);
    connect(model_, &PermissionsModel::rowsChanged, this, &PermissionsView::rebuildRows);
    // Rows get their widgets only when they come into view: a widget for each of a thousand
    // applications held the window up for the better part of a second with every new scan.
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &PermissionsView::fillVisibleRows);
    // A change of range covers the list growing or shrinking after a reset, when rows come into
    // view without scrolling.
    connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &PermissionsView::fillVisibleRows);
    connect(model_, &PermissionsModel::selectionChanged, this, &PermissionsView::followSelection);
    connect(model_, &PermissionsModel::detailChanged, this, &PermissionsView::refreshDetail);
    connect(model_, &PermissionsModel::actionStateChanged, this, &PermissionsView::showActionState);
    // The view centres the row of the focused record that the model asks to reveal.
    connect(model_, &PermissionsModel::revealRequested, this, [this](int row) {
        list_->scrollTo(listModel_->index(row), QAbstractItemView::PositionAtCenter);
    });
    connect(environment_.appModel, &AppModel::presentationChanged, this,
            [this] { emptyState_->setHasSnapshot(model_->hasSnapshot()); });
    connect(environment_.window, &MainWindowModel::permissionsGroupingChanged, this, [this] {
        const bool byApp = model_->grouping() == PermissionsGrouping::byApp;
        byApp_->setChecked(byApp);
        byService_->setChecked(!byApp);
    });
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                // Selection changes made by followSelection are skipped. A change from the user
                // makes the selected row current, and currentChanged then passes it to the model.
                if (!updatingSelection_) {
                    makeSelectedRowCurrent(list_->selectionModel(), selected);
                }
            });
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // A cleared current index does not deselect in the model; only a real row selects.
                if (updatingSelection_ || !current.isValid()) {
                    return;
                }
                model_->select(current.data(PermissionGroupListModel::idRole).toString().toStdString());
            });

    // Signals emitted before these connections existed are missed, so the toggle, empty state,
    // action state, rows and detail are all set once here.
    const bool byApp = model_->grouping() == PermissionsGrouping::byApp;
    byApp_->setChecked(byApp);
    byService_->setChecked(!byApp);
    emptyState_->setHasSnapshot(model_->hasSnapshot());
    model_->followActions(environment_.actions);
    rebuildRows();
    refreshDetail();
    if (environment_.activity) {
        // The observer re-reads the runner's state whenever the activity lock reports. The token
        // is removed in the destructor, so the lock never calls into a destroyed view.
        activityToken_ = environment_.activity->observe([this] { refreshActions(); });
    }
}

PermissionsView::~PermissionsView() {
    if (environment_.activity) {
        environment_.activity->removeObserver(activityToken_);
    }
}

QAbstractButton* PermissionsView::groupingButton(int index) const {
    // Index 0 gives the by-app segment; any other index gives the by-service one.
    return index == 0 ? byApp_ : byService_;
}

PermissionAppDetailView* PermissionsView::appDetail() const {
    // A pane that still exists but sits behind the placeholder is reported as null.
    return detailStack_->currentWidget() == detailScroll_ ? appDetail_ : nullptr;
}

ServiceDetailView* PermissionsView::serviceDetail() const {
    return detailStack_->currentWidget() == detailScroll_ ? serviceDetail_ : nullptr;
}

ActionResultBanner* PermissionsView::resultBanner() const {
    return results_->isShowingResult() ? results_->banner() : nullptr;
}

void PermissionsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Laying the screen out and painting it is this turn's work; its rows follow in the next turns.
    rowPacer_->listShown();
    // The model may select and reveal the focused record now that the list is on screen.
    model_->listShown();
}

void PermissionsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fillVisibleRows();
}

QWidget* PermissionsView::rowWidget(int row) {
    // An index outside the rows gives null; otherwise the row's widget is made at once, whether or
    // not it is in view.
    if (row < 0 || row >= listModel_->rowCount()) {
        return nullptr;
    }
    fillRow(row);
    return list_->indexWidget(listModel_->index(row));
}

bool PermissionsView::isFillingRows() const {
    return rowPacer_->isPacing();
}

void PermissionsView::fillRow(int row) {
    const QModelIndex index = listModel_->index(row);
    // An existing widget is never replaced, and a new one starts in the list's current selection
    // state.
    if (list_->indexWidget(index) == nullptr) {
        auto* widget =
            new PermissionGroupRow(model_->rows()[static_cast<std::size_t>(row)], *environment_.icons);
        list_->setIndexWidget(index, widget);
        widget->setSelected(list_->selectionModel()->isSelected(index));
    }
}

void PermissionsView::fillVisibleRows() {
    // A hidden list has no rows in view yet; showing it lays it out and calls again. Just shown, its
    // rows come a few a turn.
    if (!list_->isVisible() || rowPacer_->isPacing()) {
        return;
    }
    // Fills every row in view at once; it stops when fillNextVisibleRow finds none left without a
    // widget.
    while (fillNextVisibleRow()) {
    }
}

bool PermissionsView::fillNextVisibleRow() {
    if (!list_->isVisible()) {
        return false;
    }
    // Rows whose top lies below the viewport's height are out of view and stay empty.
    const int bottom = list_->viewport()->height();
    // Starts from the row at the viewport's top left. An empty list gives row -1 there, so the
    // loop does not run.
    for (int row = list_->indexAt(QPoint(1, 1)).row(); row >= 0 && row < listModel_->rowCount(); ++row) {
        const QModelIndex index = listModel_->index(row);
        const QRect rect = list_->visualRect(index);
        // An invalid rect or a row starting below the viewport ends the search: no later row can
        // be in view.
        if (!rect.isValid() || rect.top() > bottom) {
            return false;
        }
        if (list_->indexWidget(index) == nullptr) {
            // One widget per call lets the pacer spread the work over turns.
            fillRow(row);
            return true;
        }
    }
    return false;
}

void PermissionsView::rebuildRows() {
    // The list model's reset took the old widgets; the rows in view get new ones.
    const auto& rows = model_->rows();
    // With zero rows the stack shows the empty state instead of the list.
    listStack_->setCurrentWidget(rows.empty() ? static_cast<QWidget*>(emptyState_) : list_);
    // The reset cleared the list's selection, so it is restored from the model before the visible
    // rows get widgets.
    followSelection();
    fillVisibleRows();
}

void PermissionsView::followSelection() {
    const auto& selected = model_->selectedID();
    // If the selected group is filtered out, the row is -1 and the list clears, while the model
    // keeps the identifier and the detail still shows the group.
    const int row = selected ? model_->rowOf(*selected) : -1;
    updatingSelection_ = true;
    if (row < 0) {
        list_->selectionModel()->clearSelection();
        list_->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    } else {
        // ClearAndSelect makes the row current and the only one selected; the guard keeps this
        // from calling the model's select again.
        list_->selectionModel()->setCurrentIndex(listModel_->index(row), QItemSelectionModel::ClearAndSelect);
    }
    updatingSelection_ = false;
    for (int at = 0; at < listModel_->rowCount(); ++at) {
        // Only fillRow sets index widgets, and each is a PermissionGroupRow, so the cast matches
        // what was stored. Rows without a widget get their state when fillRow makes one.
        if (auto* widget = static_cast<PermissionGroupRow*>(list_->indexWidget(listModel_->index(at)))) {
            widget->setSelected(at == row);
        }
    }
}

template <class Pane, class Other, class Group>
void PermissionsView::showPane(Pane*& pane, Other*& other, const Group& group) {
    // The pane stays while the grouping does, so that an open confirmation outlives a new snapshot.
    if (pane == nullptr) {
        pane = new Pane(environment_);
        connect(pane, &Pane::openURLRequested, this, &PermissionsView::openURLRequested);
        WidgetDisposal::replaceContent(detailScroll_, pane);
        WidgetDisposal::discard(other);
        other = nullptr;
    }
    // The form gets the current action state before the group, so the group is first drawn with
    // the right running record and start permission.
    pane->form()->refreshActions(model_->shownRunningRecordID(), model_->shownCanStartAction());
    pane->setGroup(group);
    detailStack_->setCurrentWidget(detailScroll_);
}

void PermissionsView::refreshDetail() {
    if (const ostrakit::AppGroup* group = model_->selectedAppGroup()) {
        showPane(appDetail_, serviceDetail_, *group);
        return;
    }
    if (const ostrakit::ServiceGroup* group = model_->selectedServiceGroup()) {
        showPane(serviceDetail_, appDetail_, *group);
        return;
    }
    // The hint is set again each time because its text depends on the grouping.
    noSelection_->setContent("sidebar.left", QStringLiteral("Keine Auswahl"), model_->noSelectionHint());
    detailStack_->setCurrentWidget(noSelection_);
}

void PermissionsView::refreshActions() {
    model_->followActions(environment_.actions);
}

void PermissionsView::showActionState() {
    // An outcome shows only once nothing runs or waits for its presentation; a new action's start
    // removes the last one at once.
    const bool hasResult =
        environment_.actions != nullptr && environment_.actions->result(ostrakit::ActionContext::permissions);
    if (!model_->shownRunningRecordID() || !hasResult) {
        results_->refresh();
    }
    // Each pane that exists gets the shown action state; when a hold is active this keeps the held
    // grant shown as running and its reset unavailable.
    if (appDetail_ != nullptr) {
        appDetail_->form()->refreshActions(model_->shownRunningRecordID(), model_->shownCanStartAction());
    }
    if (serviceDetail_ != nullptr) {
        serviceDetail_->form()->refreshActions(model_->shownRunningRecordID(), model_->shownCanStartAction());
    }
}

}  // namespace velmora::app
