#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QListView>
#include <QTimer>
#include <QWidget>

#include "Velmora/Screens/AppsScreenModel.hpp"
#include "Velmora/Shell/RemoveAppAction.hpp"

namespace ostrakit {
class ActionRunner;
}

class QFrame;
class QStackedWidget;

namespace velmora::app {

class ActionResultContainer;
class AppFilterMenu;
class AppIconCache;
class EmptyStateWidget;
class InstalledAppDetailView;
class InstalledAppRowView;
class ListDetailSplit;
class NoFilterMatchesView;
class NoSelectionView;
class NoticeList;

// The list of installed applications. It is what offers "App entfernen …" to the menu command, so the
// command sees the removal only while the keyboard focus lies in the list. It tells the screen's model
// which rows are on screen, so usage details are loaded for those first.
class AppsListView : public QListView, public RemoveAppPublisher {
    Q_OBJECT
  public:
    AppsListView(AppsScreenModel* screen, QWidget* parent = nullptr);
    ~AppsListView() override;

    std::optional<RemoveAppAction> removeSelectedApp() const override;
    // The paths of the rows on screen, as last told to the model.
    const std::vector<std::string>& shownPaths() const { return shownPaths_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void scheduleShownRows();
    void updateShownRows();

    AppsScreenModel* screen_;
    std::vector<std::string> shownPaths_;
    QTimer shownRowsTimer_;
};

// The apps section: the installed applications in a list (notices of the scan above it, a placeholder
// over it while it is empty) beside the chosen application's detail, under the banner of the last
// outcome of an action on applications. The search field and the filter menu sit in the window's
// toolbar; the screen gives its filter menu to whoever places it.
class AppsView : public QWidget {
    Q_OBJECT
  public:
    // Without an icon cache the rows and the detail show placeholder icons; without a runner there is
    // no outcome banner and the detail is never busy. The screen follows the runner through the
    // application model's actionsChanged().
    AppsView(AppModel* appModel, AppDetailsModel* details, MainWindowModel* window, AppIconCache* icons,
             ostrakit::ActionRunner* actions, AppsScreenModel::Environment environment, QWidget* parent = nullptr);
    ~AppsView() override;

    AppsScreenModel* model() const { return screen_; }
    AppsListView* list() const { return list_; }
    InstalledAppRowView* rowView() const { return rowView_; }
    AppFilterMenu* filterMenu() const { return filterMenu_; }
    // The placeholder of an empty list, unless no filter matches (noMatches()).
    EmptyStateWidget* placeholder() const { return placeholder_; }
    NoFilterMatchesView* noMatches() const { return noMatches_; }
    ActionResultContainer* resultContainer() const { return result_; }
    InstalledAppDetailView* detailView() const { return detail_; }
    NoSelectionView* noSelection() const { return noSelection_; }
    // The notice lines above the list, in order.
    QStringList noticeTexts() const;
    // Whether the detail column shows the detail (else the no-selection hint).
    bool isShowingDetail() const;

    // The record identifier of the action now running, for the detail's busy state; follows the runner.
    void setRunningRecordID(std::optional<std::string> recordID);

  signals:
    // The application bundle at this path is to be revealed in a file browser window.
    void revealRequested(const QString& path);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void followRows();
    void followSelection();
    void followDetail();
    void followNotices();
    void selectInList();
    void openContextMenu(const QPoint& position);

    void followActions();

    AppsScreenModel* screen_;
    AppIconCache* icons_;
    ostrakit::ActionRunner* actions_;
    AppFilterMenu* filterMenu_;
    ListDetailSplit* split_;
    QWidget* notices_;
    NoticeList* noticeList_;
    AppsListView* list_;
    InstalledAppRowView* rowView_;
    EmptyStateWidget* placeholder_;
    NoFilterMatchesView* noMatches_;
    ActionResultContainer* result_;
    QStackedWidget* detailStack_;
    InstalledAppDetailView* detail_;
    NoSelectionView* noSelection_;
    bool selecting_ = false;
};

}  // namespace velmora::app
