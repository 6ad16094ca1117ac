#include "Velmora/Screens/AutostartView.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Velmora/Components/InventoryEmptyState.hpp"
#include "Velmora/Components/ListDetailSplit.hpp"
#include "Velmora/Components/NoSelectionView.hpp"
#include "Velmora/Components/RowWidgetPacer.hpp"
#include "Velmora/Components/SelectedRowBecomesCurrent.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"
#include "Velmora/Screens/AutostartDetailView.hpp"
#include "Velmora/Screens/AutostartItemRow.hpp"

namespace velmora::app {

namespace {

// Item rows all have the height of a row with two lines and one line of capsules, and more where the
// capsules wrap at the list's width; section headers keep the style's height. Rows not yet given their
// widget show their label until they get it.
class RowDelegate : public QStyledItemDelegate {
  public:
    RowDelegate(QTreeView* view, int rowHeight)
        : QStyledItemDelegate(view), view_(view), rowHeight_(rowHeight) {
        view_->viewport()->installEventFilter(this);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!index.data(AutostartListModel::isSectionRole).toBool()) {
            // The one column spans the view, whose header is hidden: only the height counts, and
            // measuring the texts of some hundred items cost the list's every layout a noticeable pause.
            // The capsules' widths are a few sums.
            const auto* list = qobject_cast<const AutostartListModel*>(index.model());
            const auto* item = list != nullptr ? list->item(index) : nullptr;
            if (item == nullptr) {
                return {0, rowHeight_};
            }
            return {0, rowHeight_ + AutostartItemRow::wrappedCapsulesHeight(*item, list->badges(index),
                                                                            rowWidgetWidth(option, index))};
        }
        auto size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(size.height() + 8);
        return size;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Another width may wrap the capsules of other rows: every row is measured again.
        if (event->type() == QEvent::Resize && watched == view_->viewport()) {
            const int width = static_cast<QResizeEvent*>(event)->size().width();
            if (width != measuredWidth_) {
                measuredWidth_ = width;
                emit sizeHintChanged({});
            }
        }
        return QStyledItemDelegate::eventFilter(watched, event);
    }

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(AutostartListModel::isSectionRole).toBool()) {
            option->font.setWeight(QFont::DemiBold);
            option->state &= ~QStyle::State_Selected;
        } else if (view_->indexWidget(index)) {
            // The row widget draws the texts; the view draws only the selection under it.
            option->text.clear();
        }
    }

  private:
    // The width the row's widget gets: the row's text area, across the whole list.
    int rowWidgetWidth(const QStyleOptionViewItem& option, const QModelIndex& index) const {
        QStyleOptionViewItem row = option;
        initStyleOption(&row, index);
        row.rect = QRect(0, 0, view_->viewport()->width(), rowHeight_);
        return view_->style()->subElementRect(QStyle::SE_ItemViewItemText, &row, view_).width();
    }

    QTreeView* view_;
    int rowHeight_;
    int measuredWidth_ = -1;
};

// The height of an item row with an owner or program line, measured on a row widget.
int itemRowHeight() {
    ostrakit::AutostartItem sample;
    sample.label = "Muster";
    sample.program = "/Muster";
    sample.isLoaded = true;
    AutostartItemRow row(sample, {ostrakit::RecordBadge::makeNew()}, nullptr);
    return row.sizeHint().height();
}

}  // namespace

AutostartView::AutostartView(AppModel* appModel, MainWindowModel* window,
                             AutostartScreenModel::Environment environment, AppIconCache* icons,
                             QWidget* parent)
    : QWidget(parent),
      model_(new AutostartScreenModel(appModel, window, std::move(environment), this)),
      icons_(icons),
      confirmation_(
          this, [](const AutostartAction& action) { return action.confirmation(); },
          [this](const AutostartAction& action) { model_->perform(action); }) {
    setObjectName(QStringLiteral("autostartScreen"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* listHost = new QWidget;
    auto* stack = new QGridLayout(listHost);
    stack->setContentsMargins(0, 0, 0, 0);
    list_ = new QTreeView(listHost);
    list_->setObjectName(QStringLiteral("autostartList"));
    list_->setAccessibleName(QStringLiteral("Autostart-Einträge"));
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setIndentation(0);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // One column, so an item is its row. Qt's accessible tree selects a row by the item's place under its
    // parent counted as a place in the whole tree: a reader's "Toggle" on an item of a later group chose
    // another row or none. Selecting items, it selects the item it was given.
    list_->setSelectionBehavior(QAbstractItemView::SelectItems);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setItemDelegate(new RowDelegate(list_, itemRowHeight()));
    list_->setModel(model_->list());
    stack->addWidget(list_, 0, 0);
    emptyState_ = new InventoryEmptyState(window, MainSection::autostart, listHost);
    emptyState_->setObjectName(QStringLiteral("autostartEmptyState"));
    stack->addWidget(emptyState_, 0, 0, Qt::AlignCenter);

    detailHost_ = new QWidget;
    auto* detailColumn = new QVBoxLayout(detailHost_);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    noSelection_ = new NoSelectionView(QString::fromUtf8(AutostartScreenModel::noSelectionHint), detailHost_);
    noSelection_->setObjectName(QStringLiteral("noSelectionView"));
    detailColumn->addWidget(noSelection_);
    result_ = new ActionResultContainer(model_->actions(), ostrakit::ActionContext::autostart, detailHost_);
    connect(result_, &ActionResultContainer::openSettingsRequested, this,
            [this](const QString& url) { model_->openURL(url.toStdString()); });
    layout->addWidget(new ListDetailSplit(listHost, result_, this));

    rowPacer_ = new RowWidgetPacer([this] { return fillNextVisibleRow(); }, this);
    connect(model_, &AutostartScreenModel::listChanged, this, &AutostartView::rebuildRows);
    connect(model_, &AutostartScreenModel::selectionChanged, this, &AutostartView::showSelection);
    connect(model_, &AutostartScreenModel::detailChanged, this, &AutostartView::rebuildDetail);
    connect(model_, &AutostartScreenModel::actionsChanged, this, [this] {
        // The outcome shows only once its presentation is in; a new action's start clears it at once.
        if (model_->isSettled()) {
            result_->refresh();
        }
        if (detail_) {
            detail_->refreshActions();
        }
    });
    connect(model_, &AutostartScreenModel::scrollRequested, this, &AutostartView::centre);
    // Rows get their widgets only when they come into view: a widget for each of some hundred items
    // cost a noticeable pause on every keystroke of a search.
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &AutostartView::fillVisibleRows);
    connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &AutostartView::fillVisibleRows);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                for (const auto& [range, isSelected] :
                     {std::pair{deselected, false}, std::pair{selected, true}}) {
                    for (const QModelIndex& index : range.indexes()) {
                        if (auto* row = qobject_cast<AutostartItemRow*>(list_->indexWidget(index))) {
                            row->setSelected(isSelected);
                        }
                    }
                }
                if (!syncingSelection_) {
                    makeSelectedRowCurrent(list_->selectionModel(), selected);
                }
            });
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (syncingSelection_) {
                    return;
                }
                const auto id = current.data(AutostartListModel::recordIDRole);
                if (id.isValid()) {
                    model_->select(id.toString().toStdString());
                }
            });
    rebuildRows();
    rebuildDetail();
}

AutostartView::~AutostartView() = default;

AutostartDetailView* AutostartView::detailView() const {
    return detail_;
}

QWidget* AutostartView::rowWidget(const std::string& recordID) {
    const auto index = model_->list()->indexOf(recordID);
    if (!index.isValid()) {
        return nullptr;
    }
    fillRow(index);
    return list_->indexWidget(index);
}

bool AutostartView::isFillingRows() const {
    return rowPacer_->isPacing();
}

void AutostartView::fillRow(const QModelIndex& index) {
    if (!list_->indexWidget(index)) {
        auto* list = model_->list();
        auto* row = new AutostartItemRow(*list->item(index), list->badges(index), icons_);
        row->setSelected(list_->selectionModel()->isSelected(index));
        list_->setIndexWidget(index, row);
    }
}

void AutostartView::fillVisibleRows() {
    // A hidden list has no rows in view yet; showing it lays it out and calls again. Just shown, its
    // rows come a few a turn.
    if (!list_->isVisible() || rowPacer_->isPacing()) {
        return;
    }
    while (fillNextVisibleRow()) {
    }
}

bool AutostartView::fillNextVisibleRow() {
    if (!list_->isVisible()) {
        return false;
    }
    const int bottom = list_->viewport()->height();
    for (auto index = list_->indexAt(QPoint(1, 1)); index.isValid(); index = list_->indexBelow(index)) {
        const auto rect = list_->visualRect(index);
        if (!rect.isValid() || rect.top() > bottom) {
            return false;
        }
        if (index.parent().isValid() && !list_->indexWidget(index)) {
            fillRow(index);
            return true;
        }
    }
    return false;
}

void AutostartView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fillVisibleRows();
}

void AutostartView::refreshActions() {
    model_->refreshActions();
}

void AutostartView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Laying the screen out and painting it is this turn's work; its rows follow in the next turns.
    rowPacer_->listShown();
    if (!wasShown_) {
        wasShown_ = true;
        if (const auto& focused = model_->window()->focusedRecordID()) {
            centre(QString::fromStdString(*focused));
        }
    }
}

void AutostartView::rebuildRows() {
    auto* list = model_->list();
    list_->expandAll();
    for (int s = 0; s < list->rowCount(); ++s) {
        list_->setFirstColumnSpanned(s, {}, true);
    }
    const bool empty = list->rowCount() == 0;
    emptyState_->setHasSnapshot(model_->hasSnapshot());
    emptyState_->setVisible(empty);
    list_->doItemsLayout();
    fillVisibleRows();
    showSelection();
}

void AutostartView::showSelection() {
    const auto& selection = model_->selection();
    const auto index = selection ? model_->list()->indexOf(*selection) : QModelIndex();
    syncingSelection_ = true;
    if (index.isValid()) {
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        list_->selectionModel()->clearSelection();
    }
    syncingSelection_ = false;
}

void AutostartView::rebuildDetail() {
    auto* column = static_cast<QVBoxLayout*>(detailHost_->layout());
    const auto* item = model_->selectedItem();
    if (detail_) {
        detail_->hide();
        detail_->deleteLater();
        detail_ = nullptr;
    }
    if (item) {
        detail_ = new AutostartDetailView(*item, model_, icons_, detailHost_);
        connect(detail_, &AutostartDetailView::actionRequested, this,
                [this](const AutostartAction& action) { confirmation_.request(action); });
        column->addWidget(detail_);
    }
    noSelection_->setVisible(!item);
}

void AutostartView::centre(const QString& recordID) {
    const auto index = model_->list()->indexOf(recordID.toStdString());
    if (index.isValid()) {
        list_->scrollTo(index, QAbstractItemView::PositionAtCenter);
        fillVisibleRows();
    }
}

}  // namespace velmora::app
