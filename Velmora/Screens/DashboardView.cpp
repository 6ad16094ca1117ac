/*
 * Lays out the overview page and keeps it in step with the models. TileGrid owns four MetricTiles
 * and moves them to new grid cells whenever its width calls for a different column count.
 * DashboardView builds a centred column of banner, grid, recent changes, notices and placeholder.
 * It runs refresh() once at construction and again on each model signal; refresh() sets what is
 * shown from the current prerequisites, monitoring state and presentation. Tile clicks read
 * tileActions_, which refresh() fills from the same tiles() call that sets the tiles' content.
 */
#include "Velmora/Screens/DashboardView.hpp"

#include <QGridLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "Ostrakit/Scanning/FullDiskAccessProbe.hpp"
#include "Velmora/Components/EmptyStateWidget.hpp"
#include "Velmora/Components/MetricTile.hpp"
#include "Velmora/Components/NoticeLabel.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/PrerequisitesBanner.hpp"
#include "Velmora/Components/RecentChangesBox.hpp"
#include "Velmora/Components/ScrollPane.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"
#include "Velmora/Shell/SourceNotices.hpp"

namespace velmora::app {

TileGrid::TileGrid(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tileGrid"));
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(spacing);
    grid_->setVerticalSpacing(spacing);
    for (auto& tile : tiles_) {
        tile = new MetricTile(this);
    }
    // columns_ starts at 0, so this first arrange(4) always runs and puts the tiles into the
    // layout before any resize.
    arrange(4);
}

int TileGrid::columnsFor(int width) {
    // One column needs minimumColumnWidth plus one spacing, and the width gains one spacing
    // because n columns have only n-1 gaps. Width 632 gives (632+16)/216 = 3 columns, and 848 is
    // the least width for 4. Any width under 200 gives 1.
    return std::clamp((width + spacing) / (minimumColumnWidth + spacing), 1, 4);
}

void TileGrid::resizeEvent(QResizeEvent* event) {
    arrange(columnsFor(event->size().width()));
    QWidget::resizeEvent(event);
}

void TileGrid::arrange(int columns) {
    // An unchanged count returns early, so ordinary resizes do not remove and re-add the tiles.
    if (columns == columns_) {
        return;
    }
    columns_ = columns;
    for (auto* tile : tiles_) {
        grid_->removeWidget(tile);
    }
    for (int column = 0; column < 4; ++column) {
        // Used columns stretch equally to share the width. Columns left over from a wider layout
        // drop to 0 so they take no share.
        grid_->setColumnStretch(column, column < columns ? 1 : 0);
    }
    for (int i = 0; i < 4; ++i) {
        // Tiles fill row by row: with 3 columns, tile 3 lands in row 1, column 0.
        grid_->addWidget(tiles_[i], i / columns, i % columns);
    }
}

DashboardView::DashboardView(AppModel* appModel, PrerequisitesModel* prerequisites, MainWindowModel* window,
                             ChangeRow::Now now, QWidget* parent)
    : QScrollArea(parent), appModel_(appModel), prerequisites_(prerequisites), window_(window) {
    setObjectName(QStringLiteral("dashboardView"));
    ScrollPane::setUp(this);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // The column is at most 1000 points wide and stands in the middle of a wider window.
    auto* canvas = new QWidget;
    auto* centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(0, 0, 0, 0);
    page_ = new QWidget(canvas);
    page_->setObjectName(QStringLiteral("dashboardPage"));
    page_->setMaximumWidth(1000);
    centring->addWidget(page_);
    column_ = new QVBoxLayout(page_);
    column_->setContentsMargins(20, 20, 20, 20);
    column_->setSpacing(20);

    banner_ = new PrerequisitesBanner(page_);
    grid_ = new TileGrid(page_);
    recentChanges_ = new RecentChangesBox(window_, std::move(now), page_);
    notices_ = new QWidget(page_);
    notices_->setObjectName(QStringLiteral("noticesBlock"));
    noticesLayout_ = new QVBoxLayout(notices_);
    noticesLayout_->setContentsMargins(0, 0, 0, 0);
    noticesLayout_->setSpacing(6);
    placeholder_ = new EmptyStateWidget(page_);
    placeholder_->setObjectName(QStringLiteral("dashboardPlaceholder"));
    placeholder_->setMinimumHeight(300);
    column_->addWidget(banner_);
    column_->addWidget(grid_);
    column_->addWidget(recentChanges_);
    column_->addWidget(notices_);
    column_->addWidget(placeholder_);
    column_->addStretch(1);
    setWidget(canvas);

    for (int i = 0; i < 4; ++i) {
        connect(grid_->tiles()[i], &QAbstractButton::clicked, this,
                [this, i] { window_->show(tileActions_[i].section, tileActions_[i].onlyFlagged); });
    }
    connect(banner_, &PrerequisitesBanner::showSetupRequested, this, &DashboardView::setupRequested);
    connect(banner_, &PrerequisitesBanner::openFullDiskAccessRequested, this, [this] {
        // When no settings URL is available, the click emits nothing.
        if (const auto& url = ostrakit::FullDiskAccessProbe::settingsURL()) {
            emit openURLRequested(PlainText::from(*url));
        }
    });
    connect(appModel_, &AppModel::presentationChanged, this, &DashboardView::refresh);
    connect(appModel_, &AppModel::monitoringChanged, this, &DashboardView::refresh);
    connect(appModel_, &AppModel::storeErrorChanged, this, &DashboardView::refresh);
    connect(prerequisites_, &PrerequisitesModel::changed, this, &DashboardView::refresh);
    // Runs after every widget and connection exists, so the page shows the models' state from the
    // start.
    refresh();
}

void DashboardView::refresh() {
    const auto& bannerText = prerequisites_->bannerText();
    banner_->setVisible(bannerText.has_value());
    // Content is set only while there is text, so a hidden banner keeps whatever it showed last.
    if (bannerText) {
        banner_->setContent(*bannerText, prerequisites_->fullDiskAccess() == false);
    }

    const auto& state = appModel_->monitoring();
    // Without a snapshot, the source notices are empty and only a store error can appear.
    rebuildNotices(DashboardContent::notices(appModel_->storeError(), state.snapshot
                                                                          ? sourceNotices(*state.snapshot)
                                                                          : std::vector<std::string>{}));

    const auto& presentation = appModel_->presentation();
    grid_->setVisible(presentation != nullptr);
    recentChanges_->setVisible(presentation != nullptr);
    placeholder_->setVisible(presentation == nullptr);
    // The notices stand after the changes with an overview, and above the placeholder without one.
    column_->removeWidget(notices_);
    column_->insertWidget(
        column_->indexOf(presentation ? static_cast<QWidget*>(recentChanges_) : placeholder_) +
            (presentation ? 1 : 0),
        notices_);
    if (presentation) {
        tileActions_ = DashboardContent::tiles(DashboardFigures::of(*presentation));
        for (int i = 0; i < 4; ++i) {
            grid_->tiles()[i]->setContent(tileActions_[i].content);
        }
        // Events are replaced only when they differ, so a refresh with the same changes leaves the
        // rows untouched.
        if (recentChanges_->events() != presentation->metrics.recentChanges) {
            recentChanges_->setEvents(presentation->metrics.recentChanges);
        }
    } else {
        placeholder_->setContent("magnifyingglass", QStringLiteral("Noch keine Daten"),
                                 DashboardContent::placeholderDescription(state.isScanning));
    }
}

void DashboardView::rebuildNotices(const std::vector<QString>& notices) {
    // When the shown texts already match, the labels are kept and only the block's visibility is
    // updated.
    if (noticeTexts() == QStringList(notices.begin(), notices.end())) {
        notices_->setVisible(!notices.empty());
        return;
    }
    // takeAt(0) empties the layout one item at a time. The label and its layout item are both
    // deleted, since the layout no longer holds them.
    while (QLayoutItem* item = noticesLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& notice : notices) {
        noticesLayout_->addWidget(new NoticeLabel(notice, notices_));
    }
    notices_->setVisible(!notices.empty());
}

QStringList DashboardView::noticeTexts() const {
    QStringList texts;
    // Only direct children of the notices block are read, in child order, which matches the order
    // the labels were added.
    for (auto* label : notices_->findChildren<NoticeLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        texts << label->text();
    }
    return texts;
}

QStringList DashboardView::shownElements() const {
    QStringList names;
    for (int i = 0; i < column_->count(); ++i) {
        QWidget* widget = column_->itemAt(i)->widget();
        // Visibility is checked relative to page_, so the result holds even while the view itself
        // is hidden. The trailing stretch has no widget and is skipped.
        if (widget != nullptr && widget->isVisibleTo(page_)) {
            names << widget->objectName();
        }
    }
    return names;
}

}  // namespace velmora::app
