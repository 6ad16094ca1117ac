#pragma once

#include <functional>
#include <memory>

#include <QDialog>

#include "Ostrakit/Records/InstalledApp.hpp"
#include "Ostrakit/Records/Snapshot.hpp"
#include "Velmora/Models/RemovalModel.hpp"
#include "Velmora/Models/RemovalRequest.hpp"

class QLabel;
class QPushButton;
class QScrollArea;

namespace ostrakit {
class ActionRunner;
}

namespace velmora::app {

class AppIconCache;
class AppModel;
class ConfirmationButtonRow;
class ElidingLabel;
class InfoLabel;
class NoticeList;
class PathText;
class RemovalSelectionRows;
class SearchStatusView;
class SheetFit;

// For an application installed as a Homebrew cask: the terminal command that removes it, to copy,
// instead of removing anything here.
class HomebrewHint : public QWidget {
    Q_OBJECT
  public:
    HomebrewHint(const std::string& command, RemovalRequest::Mode mode, QWidget* parent = nullptr);

    QString firstSentence() const;
    QString command() const;
    QPushButton* copyButton() const { return copy_; }
    // What the last copy told assistive technologies; empty before the first.
    QString lastAnnouncement() const { return announcement_; }

  private:
    QLabel* sentence_;
    QLabel* command_;
    QPushButton* copy_;
    QString announcement_;
};

// The sheet in which the user reviews and removes one installed application: never this program
// itself, only the command for a Homebrew cask, and otherwise what the application left behind, its
// grants and its autostart items as a ticked list, blocked while the application runs. Confirming
// closes the sheet and hands the plan to the runner; the apps screen shows the outcome. The model is
// made with the sheet and lives as long as it; every way of closing the sheet rejects or accepts it.
class RemovalSheet : public QDialog {
    Q_OBJECT
  public:
    struct Services {
        // The latest snapshot when the sheet opens; a scan while it is open changes nothing here.
        std::shared_ptr<const ostrakit::Snapshot> snapshot;
        RemovalModel::Environment model;
        ostrakit::ActionRunner* actions = nullptr;
        // Asks every running instance of the application to quit; false when one refused or none ran.
        std::function<bool(const ostrakit::InstalledApp&)> terminate;
        // Without a cache the header shows the placeholder symbol.
        AppIconCache* icons = nullptr;
    };

    RemovalSheet(RemovalRequest request, Services services, QWidget* parent = nullptr);
    // What the application's graph gives the sheet: the snapshot of this moment, the leftover search,
    // the running-application check, the runner and the icons.
    static Services servicesOf(const AppModel& appModel);
    // The sheet for a request over the application's graph, following its runner.
    static RemovalSheet* make(const RemovalRequest& request, AppModel& appModel, QWidget* parent);
    ~RemovalSheet() override;

    // The application calls this when the runner reported a change (its one observer is the app's).
    void actionsChanged();

    RemovalModel& model() { return *model_; }
    QString titleText() const;
    QString pathText() const;
    // "velmoraItself", "homebrew" or "removable".
    QString routeName() const;
    InfoLabel* selfRemovalText() const { return selfRemoval_; }
    HomebrewHint* homebrewHint() const { return homebrew_; }
    // The running notice in its current wording; empty while it is not shown.
    QString runningNoticeText() const;
    QPushButton* quitButton() const { return quit_; }
    InfoLabel* noSnapshotText() const { return noSnapshot_; }
    SearchStatusView* searchStatus() const { return searchStatus_; }
    RemovalSelectionRows* rows() const { return rows_; }
    // Holds the notice on unreadable locations while the review has one.
    NoticeList* unreadableNote() const { return unreadable_; }
    QLabel* summary() const { return summary_; }
    QLabel* summaryNote() const { return summaryNote_; }
    QPushButton* cancelButton() const { return cancel_; }
    // Absent for a route that removes nothing.
    QPushButton* confirmButton() const { return confirm_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

  private:
    void buildReview(QWidget* body);
    void renderSearch();
    void renderReview();
    void renderRunning();
    void renderSelection();
    void confirmRemoval();
    void quitApp();

    RemovalRequest request_;
    Services services_;
    std::unique_ptr<RemovalModel> model_;

    ElidingLabel* title_ = nullptr;
    PathText* path_ = nullptr;
    InfoLabel* selfRemoval_ = nullptr;
    HomebrewHint* homebrew_ = nullptr;
    NoticeList* runningNotice_ = nullptr;
    QWidget* runningLine_ = nullptr;
    QPushButton* quit_ = nullptr;
    InfoLabel* noSnapshot_ = nullptr;
    SearchStatusView* searchStatus_ = nullptr;
    QScrollArea* list_ = nullptr;
    SheetFit* fit_ = nullptr;
    RemovalSelectionRows* rows_ = nullptr;
    NoticeList* unreadable_ = nullptr;
    QWidget* summaryBlock_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* summaryNote_ = nullptr;
    ConfirmationButtonRow* buttons_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

}  // namespace velmora::app
