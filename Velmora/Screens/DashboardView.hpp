#pragma once

#include <array>
#include <vector>

#include <QScrollArea>

#include "Velmora/Components/ChangeRow.hpp"
#include "Velmora/Screens/DashboardContent.hpp"

class QVBoxLayout;
class QGridLayout;

namespace velmora::app {

class AppModel;
class EmptyStateWidget;
class MainWindowModel;
class MetricTile;
class PrerequisitesBanner;
class PrerequisitesModel;
class RecentChangesBox;

// The tiles in as many columns of at least 200 points as the width allows, sharing the width evenly; a
// caption that needs more lines makes its row taller, never the columns wider.
class TileGrid : public QWidget {
    Q_OBJECT
  public:
    static constexpr int minimumColumnWidth = 200;
    static constexpr int spacing = 16;

    explicit TileGrid(QWidget* parent = nullptr);
    const std::array<MetricTile*, 4>& tiles() const { return tiles_; }
    int columns() const { return columns_; }
    static int columnsFor(int width);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void arrange(int columns);

    std::array<MetricTile*, 4> tiles_{};
    QGridLayout* grid_;
    int columns_ = 0;
};

// The overview: the prerequisites banner when something is missing, then the four tiles, the latest
// changes and the notices of the last scan; before the first presentation, the notices and a
// placeholder. Reads only the models; tiles and rows lead on through the window's model.
class DashboardView : public QScrollArea {
    Q_OBJECT
  public:
    DashboardView(AppModel* appModel, PrerequisitesModel* prerequisites, MainWindowModel* window,
                  ChangeRow::Now now = {}, QWidget* parent = nullptr);

    PrerequisitesBanner* banner() const { return banner_; }
    TileGrid* tileGrid() const { return grid_; }
    RecentChangesBox* recentChanges() const { return recentChanges_; }
    EmptyStateWidget* placeholder() const { return placeholder_; }
    // The notice lines shown, in order.
    QStringList noticeTexts() const;
    // The content's widgets that are shown, top to bottom, by object name.
    QStringList shownElements() const;

  signals:
    // The onboarding sheet is to be shown.
    void setupRequested();
    // A System Settings link (the full-disk-access pane) is to be opened.
    void openURLRequested(const QString& url);

  private:
    void refresh();
    void rebuildNotices(const std::vector<QString>& notices);

    AppModel* appModel_;
    PrerequisitesModel* prerequisites_;
    MainWindowModel* window_;
    std::array<DashboardTile, 4> tileActions_{};
    QWidget* page_;
    QVBoxLayout* column_;
    PrerequisitesBanner* banner_;
    TileGrid* grid_;
    RecentChangesBox* recentChanges_;
    QWidget* notices_;
    QVBoxLayout* noticesLayout_;
    EmptyStateWidget* placeholder_;
};

}  // namespace velmora::app
