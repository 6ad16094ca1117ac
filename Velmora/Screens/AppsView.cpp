/*
 * AppsListView shows the list model and reports to the screen model which rows lie in the
 * viewport, comparing each report with the last one so that each path is reported shown once and
 * hidden once. AppsView owns the screen model and builds the list column (notices, list and the
 * two placeholders) and the detail stack inside a list-detail split. It then follows the screen
 * model's signals: rows update the placeholders and the list selection, a selection change updates
 * the list selection, and a detail change switches the detail page. The selection travels in both
 * directions, and selecting_ keeps a selection made by the view from being written back to the
 * model. Showing and hiding AppsView switch the screen model's shown state.
 */
#include "Velmora/Screens/AppsView.hpp"

#include <set>

#include <QFrame>
#include <QGridLayout>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Ostrakit/Presentation/ActionRunner.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Velmora/Components/ActionResultContainer.hpp"
#include "Velmora/Components/AppIconCache.hpp"
#include "Velmora/Components/EmptyStateWidget.hpp"
#include "Velmora/Components/ListDetailSplit.hpp"
#include "Velmora/Components/NoFilterMatchesView.hpp"
#include "Velmora/Components/NoSelectionView.hpp"
#include "Velmora/Components/NoticeList.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Screens/AppContextMenu.hpp"
#include "Velmora/Screens/AppFilterMenu.hpp"
#include "Velmora/Screens/InstalledAppDetailView.hpp"
#include "Velmora/Screens/InstalledAppRowView.hpp"
#include "Velmora/Shell/AppModel.hpp"

namespace velmora::app {

AppsListView::AppsListView(AppsScreenModel* screen, QWidget* parent) : QListView(parent), screen_(screen) {
    setObjectName(QStringLiteral("appsList"));
    setAccessibleName(QStringLiteral("Apps"));
    setModel(screen_->list());
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setFrameShape(QFrame::NoFrame);
    shownRowsTimer_.setSingleShot(true);
    // A zero-interval single-shot timer merges many scroll, resize and model signals in one pass
    // of the event loop into a single update, run after the view has laid out the new rows.
    shownRowsTimer_.setInterval(0);
    connect(&shownRowsTimer_, &QTimer::timeout, this, &AppsListView::updateShownRows);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &AppsListView::scheduleShownRows);
    auto* rows = screen_->list();
    // Resets and reorders move rows under the viewport; scrolling is covered by the scroll bar
    // above.
    connect(rows, &QAbstractItemModel::modelReset, this, &AppsListView::scheduleShownRows);
    connect(rows, &QAbstractItemModel::layoutChanged, this, &AppsListView::scheduleShownRows);
}

AppsListView::~AppsListView() {
    // The details model outlives the screen: what this list had on screen is on screen no more.
    for (const auto& path : shownPaths_) {
        // AppsView deletes the split before the screen model, so screen_ is still alive here.
        screen_->rowHidden(path);
    }
}

std::optional<RemoveAppAction> AppsListView::removeSelectedApp() const {
    return screen_->removeSelectedApp();
}

void AppsListView::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    scheduleShownRows();
}

void AppsListView::hideEvent(QHideEvent* event) {
    QListView::hideEvent(event);
    // Runs at once instead of through the timer: the view is no longer visible, so the new set is
    // empty and every path reported so far is reported hidden now.
    updateShownRows();
}

void AppsListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    scheduleShownRows();
}

void AppsListView::scheduleShownRows() {
    shownRowsTimer_.start();
}

void AppsListView::updateShownRows() {
    std::vector<std::string> shown;
    const int count = model()->rowCount();
    if (isVisible() && count > 0) {
        // The probes sit one pixel inside the viewport's top and bottom edges. For example, three
        // rows in a taller viewport give top row 0 and an invalid bottom, so rows 0 to 2 count as
        // shown.
        const QModelIndex top = indexAt(QPoint(1, 1));
        const QModelIndex bottom = indexAt(QPoint(1, viewport()->height() - 2));
        if (top.isValid()) {
            const int last = bottom.isValid() ? bottom.row() : count - 1;
            for (int row = top.row(); row <= last; ++row) {
                shown.push_back(screen_->list()->row(row).path());
            }
        }
    }
    // Sets for the lookups; the vector keeps the rows' order for the next comparison.
    const std::set<std::string> before(shownPaths_.begin(), shownPaths_.end());
    const std::set<std::string> after(shown.begin(), shown.end());
    for (const auto& path : shownPaths_) {
        if (!after.contains(path)) {
            screen_->rowHidden(path);
        }
    }
    for (const auto& path : shown) {
        if (!before.contains(path)) {
            screen_->rowShown(path);
        }
    }
    shownPaths_ = std::move(shown);
}

AppsView::AppsView(AppModel* appModel, AppDetailsModel* details, MainWindowModel* window, AppIconCache* icons,
                   ostrakit::ActionRunner* actions, AppsScreenModel::Environment environment, QWidget* parent)
    : QWidget(parent), icons_(icons), actions_(actions) {
    setObjectName(QStringLiteral("appsView"));
    // The model outlives the widgets below it, which tell it what leaves the screen when they go.
    screen_ = new AppsScreenModel(appModel, details, window, std::move(environment));
    filterMenu_ = new AppFilterMenu(window, this);
    filterMenu_->hide();

    auto* listColumn = new QWidget;
    listColumn->setObjectName(QStringLiteral("appsListColumn"));
    auto* column = new QVBoxLayout(listColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    notices_ = new QWidget(listColumn);
    notices_->setObjectName(QStringLiteral("appNotices"));
    auto* noticeBox = new QVBoxLayout(notices_);
    noticeBox->setContentsMargins(0, 0, 0, 0);
    noticeBox->setSpacing(0);
    auto* padding = new QWidget(notices_);
    auto* padded = new QVBoxLayout(padding);
    padded->setContentsMargins(8, 8, 8, 8);
    noticeList_ = new NoticeList({}, padding);
    padded->addWidget(noticeList_);
    noticeBox->addWidget(padding);
    auto* divider = new QFrame(notices_);
    divider->setFrameShape(QFrame::HLine);
    noticeBox->addWidget(divider);
    column->addWidget(notices_);

    auto* listArea = new QWidget(listColumn);
    auto* stack = new QGridLayout(listArea);
    stack->setContentsMargins(0, 0, 0, 0);
    list_ = new AppsListView(screen_, listArea);
    // The delegate paints each row; its iconArrived signal is connected below to repaint only that
    // row.
    rowView_ = new InstalledAppRowView(icons_, list_);
    list_->setItemDelegate(rowView_);
    stack->addWidget(list_, 0, 0);
    placeholder_ = new EmptyStateWidget(listArea);
    placeholder_->setObjectName(QStringLiteral("appsPlaceholder"));
    // The whole column, so that its texts wrap at the column's edges; it centres them itself.
    stack->addWidget(placeholder_, 0, 0);
    noMatches_ = new NoFilterMatchesView(QStringLiteral("Keine App passt zu den gewählten Filtern."), listArea);
    // The no-match view is centred in the shared grid cell, while the placeholder fills it.
    stack->addWidget(noMatches_, 0, 0, Qt::AlignCenter);
    column->addWidget(listArea, 1);

    detailStack_ = new QStackedWidget;
    detailStack_->setObjectName(QStringLiteral("appsDetailStack"));
    detail_ = new InstalledAppDetailView(window, icons_, detailStack_);
    noSelection_ = new NoSelectionView(QStringLiteral("Wähle links eine App, um Details zu sehen."), detailStack_);
    detailStack_->addWidget(detail_);
    detailStack_->addWidget(noSelection_);
    result_ = new ActionResultContainer(actions_, ostrakit::ActionContext::apps, detailStack_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    split_ = new ListDetailSplit(listColumn, result_, this);
    layout->addWidget(split_);

    connect(screen_, &AppsScreenModel::rowsChanged, this, &AppsView::followRows);
    connect(screen_, &AppsScreenModel::selectionChanged, this, &AppsView::followSelection);
    connect(screen_, &AppsScreenModel::detailChanged, this, &AppsView::followDetail);
    // The remove command's availability is published through the publisher's static signal, not
    // through this view.
    connect(screen_, &AppsScreenModel::removeActionChanged, this, [] { RemoveAppPublisher::publishedActionChanged(); });
    connect(screen_, &AppsScreenModel::scrollRequested, this, [this](const QString& path) {
        const int row = screen_->list()->indexOf(path.toStdString());
        if (row >= 0) {
            // Rows outside the list, such as a record hidden by the search, are not scrolled to.
            list_->scrollTo(screen_->list()->index(row), QAbstractItemView::PositionAtCenter);
        }
    });
    connect(appModel, &AppModel::presentationChanged, this, &AppsView::followNotices);
    connect(appModel, &AppModel::actionsChanged, this, &AppsView::followActions);
    // Only a row the user selects changes the selection: a row that merely becomes current (the list
    // taking the focus) does not, and rows leaving under a search keep the selection as it is.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                // selecting_ is set while selectInList() selects a row, so that selection is not
                // written back. An empty selection, such as after a search removes the row, leaves
                // the model's selection as it is.
                if (!selecting_ && !selected.indexes().isEmpty()) {
                    screen_->setSelection(screen_->list()->row(selected.indexes().front().row()).path());
                }
            });
    connect(list_, &QWidget::customContextMenuRequested, this, &AppsView::openContextMenu);
    connect(noMatches_, &NoFilterMatchesView::resetRequested, screen_, &AppsScreenModel::resetFilter);
    connect(detail_, &InstalledAppDetailView::revealRequested, this, &AppsView::revealRequested);
    connect(rowView_, &InstalledAppRowView::iconArrived, this, [this](const QString& path) {
        const int row = screen_->list()->indexOf(path.toStdString());
        if (row >= 0) {
            list_->update(screen_->list()->index(row));
        }
    });
    if (icons_ != nullptr) {
        // A new generation of icons repaints the whole viewport.
        connect(icons_, &AppIconCache::generationChanged, list_->viewport(), qOverload<>(&QWidget::update));
    }

    // Signals sent before these connections were made are missed, so the view is brought up to
    // date once here.
    followNotices();
    followRows();
    followDetail();
    followActions();
}

AppsView::~AppsView() {
    // The split goes first so the list's destructor can still report its rows hidden to screen_,
    // whose own destructor then takes the detail off the details model's lists.
    delete split_;
    delete screen_;
}

QStringList AppsView::noticeTexts() const {
    return noticeList_->notices();
}

bool AppsView::isShowingDetail() const {
    return detailStack_->currentWidget() == detail_;
}

void AppsView::setRunningRecordID(std::optional<std::string> recordID) {
    detail_->setRunningRecordID(std::move(recordID));
}

void AppsView::followActions() {
    result_->refresh();
    if (actions_ != nullptr) {
        setRunningRecordID(actions_->runningRecordID());
    }
}

void AppsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    screen_->setShown(true);
}

void AppsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    screen_->setShown(false);
}

void AppsView::followNotices() {
    const auto& presentation = screen_->presentation();
    QStringList notices;
    if (presentation) {
        for (const auto& notice : presentation->appNotices) {
            notices << PlainText::from(notice);
        }
    }
    // Notices are set only when they differ, sparing the list a rebuild on every presentation.
    if (notices != noticeList_->notices()) {
        noticeList_->setNotices(notices);
    }
    notices_->setVisible(!notices.isEmpty());
}

void AppsView::followRows() {
    const auto placeholder = screen_->placeholder();
    // Only the plain placeholder takes its content from the model; the no-match view keeps the
    // text it was built with.
    if (placeholder && !placeholder->offersReset) {
        placeholder_->setContent(placeholder->symbol, placeholder->title, placeholder->description);
    }
    const bool noMatch = placeholder && placeholder->offersReset;
    placeholder_->setVisible(placeholder && !noMatch);
    noMatches_->setVisible(noMatch);
    // A reset or reorder of the model can drop or move the view's selection, so it is set again
    // from the screen model.
    selectInList();
}

void AppsView::followSelection() {
    selectInList();
}

void AppsView::selectInList() {
    selecting_ = true;
    const auto& selection = screen_->selection();
    // A selection that is not among the rows, for example one hidden by a filter, clears only the
    // list's selection; the screen keeps its own selection and detail.
    const int row = selection ? screen_->list()->indexOf(*selection) : -1;
    if (row >= 0) {
        const QModelIndex index = screen_->list()->index(row);
        // Selecting only when something differs avoids needless selection signals.
        if (list_->currentIndex() != index || !list_->selectionModel()->isSelected(index)) {
            list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        }
    } else if (list_->selectionModel()->hasSelection() || list_->currentIndex().isValid()) {
        list_->selectionModel()->clear();
    }
    selecting_ = false;
}

void AppsView::followDetail() {
    // Absent when nothing is selected or the selected path is no longer in the presentation.
    if (auto detail = screen_->selectedDetail()) {
        detail_->setDetail(*detail, screen_->presentation());
        detailStack_->setCurrentWidget(detail_);
    } else {
        detailStack_->setCurrentWidget(noSelection_);
    }
}

void AppsView::openContextMenu(const QPoint& position) {
    const QModelIndex index = list_->indexAt(position);
    if (!index.isValid()) {
        return;
    }
    // The menu is built from the clicked row's application; WA_DeleteOnClose frees it once it
    // closes.
    auto* menu = new AppContextMenu(*screen_->list()->row(index.row()).app, screen_, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu, &AppContextMenu::revealRequested, this, &AppsView::revealRequested);
    menu->popup(list_->viewport()->mapToGlobal(position));
}

}  // namespace velmora::app
