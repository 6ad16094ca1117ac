#include "Velmora/Screens/AutostartView.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Velmora/Components/InventoryEmptyState.hpp"
#include "Velmora/Components/ListDetailSplit.hpp"
#include "Velmora/Components/NoSelectionView.hpp"
#include "Velmora/Screens/AutostartDetailView.hpp"
#include "Velmora/Screens/AutostartItemRow.hpp"
#include "Velmora/Shell/MainWindowModel.hpp"

namespace velmora::app {

namespace {

// Item rows are as tall as the widget drawn in them; section headers keep the style's height.
class RowDelegate : public QStyledItemDelegate {
  public:
    explicit RowDelegate(QTreeView* view) : QStyledItemDelegate(view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (auto* row = view_->indexWidget(index)) {
            return {option.rect.width(), row->sizeHint().height()};
        }
        auto size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(size.height() + 8);
        return size;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem header = option;
        if (index.data(AutostartListModel::isSectionRole).toBool()) {
            header.font.setWeight(QFont::DemiBold);
            header.state &= ~QStyle::State_Selected;
        } else if (view_->indexWidget(index)) {
            // The row widget draws the texts; the view draws only the selection under it.
            header.text.clear();
        }
        QStyledItemDelegate::paint(painter, header, index);
    }

  private:
    QTreeView* view_;
};

}  // namespace

AutostartView::AutostartView(AppModel* appModel, MainWindowModel* window,
                             AutostartScreenModel::Environment environment, AppIconCache* icons, QWidget* parent)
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
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setItemDelegate(new RowDelegate(list_));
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

    connect(model_, &AutostartScreenModel::listChanged, this, &AutostartView::rebuildRows);
    connect(model_, &AutostartScreenModel::selectionChanged, this, &AutostartView::showSelection);
    connect(model_, &AutostartScreenModel::detailChanged, this, &AutostartView::rebuildDetail);
    connect(model_, &AutostartScreenModel::actionsChanged, this, [this] {
        if (detail_) {
            detail_->refreshActions();
        }
    });
    connect(model_, &AutostartScreenModel::scrollRequested, this, &AutostartView::centre);
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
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

QWidget* AutostartView::rowWidget(const std::string& recordID) const {
    const auto index = model_->list()->indexOf(recordID);
    return index.isValid() ? list_->indexWidget(index) : nullptr;
}

void AutostartView::refreshActions() {
    model_->refreshActions();
    result_->refresh();
}

void AutostartView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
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
        const auto section = list->index(s, 0);
        list_->setFirstColumnSpanned(s, {}, true);
        for (int i = 0; i < list->rowCount(section); ++i) {
            const auto index = list->index(i, 0, section);
            list_->setIndexWidget(index, new AutostartItemRow(*list->item(index), list->badges(index), icons_));
        }
    }
    const bool empty = list->rowCount() == 0;
    emptyState_->setHasSnapshot(model_->hasSnapshot());
    emptyState_->setVisible(empty);
    list_->doItemsLayout();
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
    }
}

}  // namespace velmora::app
