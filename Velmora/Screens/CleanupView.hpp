#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "Ostrakit/Actions/RemovalPlan.hpp"
#include "Ostrakit/Records/ActionPolicy.hpp"

class QLabel;
class QPushButton;
class QScrollArea;

namespace ostrakit {
class ActionRunner;
class HelperActivityLock;
}

namespace velmora::app {

class ActionConfirmationSheet;
class ActionResultContainer;
class AppModel;
template <class Item>
class ConfirmedAction;
class NoticeList;
class BusyIndicator;
class CleanupModel;
class EmptyStateWidget;
class RemovalSelectionRows;
class SearchStatusView;

// The cleanup section: searches, only when asked, for what applications that are gone left behind,
// shows it by owner, and after a confirmation moves the ticked files to the Trash and removes the
// ticked autostart items. A result that no longer fits the installed applications, or that has grown
// old, is marked outdated and cannot be acted on until the user searches again. Everything but the plan
// waiting for confirmation lives in the application's cleanup model, so the page survives leaving the
// section.
class CleanupView : public QWidget {
    Q_OBJECT
  public:
    struct Sources {
        CleanupModel* cleanup = nullptr;
        // The runner tells one observer, the application's, which calls actionsChanged().
        ostrakit::ActionRunner* actions = nullptr;
        std::string home;
        // Opens a System Settings link.
        std::function<void(const std::string&)> openSettings;
        // Marks the autostart items that may not be touched; without it every item is offered.
        std::shared_ptr<const ostrakit::ActionPolicy> policy;
    };

    // The screen of the application, following its runner through the application model's signals.
    explicit CleanupView(AppModel* appModel, QWidget* parent = nullptr);
    CleanupView(AppModel* appModel, Sources sources, QWidget* parent = nullptr);
    ~CleanupView() override;

    void actionsChanged();

    // The result exists and the snapshot is gone, the result expired or the installed apps changed.
    bool isResultStale() const;
    // Searches the current snapshot; nothing without one.
    void startSearch();
    // The confirmation's action: nothing when the result has become outdated meanwhile.
    void performRemoval(const ostrakit::RemovalPlan& plan);

    QPushButton* searchButton() const { return searchButton_; }
    QLabel* summary() const { return summary_; }
    QPushButton* trashButton() const { return trashButton_; }
    BusyIndicator* removalProgress() const { return progress_; }
    SearchStatusView* searchStatus() const { return status_; }
    QWidget* outdatedNotice() const { return outdated_; }
    QPushButton* outdatedSearchButton() const { return outdatedButton_; }
    // The coverage and unreadable notes, in this order, as shown.
    QStringList notes() const;
    EmptyStateWidget* placeholder() const { return placeholder_; }
    bool isPlaceholderShown() const;
    RemovalSelectionRows* rows() const { return rows_; }
    QScrollArea* list() const { return list_; }
    // The grant rows' texts and their settings buttons, in order.
    QStringList grantTexts() const;
    QList<QPushButton*> settingsButtons() const;
    ActionResultContainer* resultContainer() const { return container_; }
    const std::optional<ostrakit::RemovalPlan>& pendingPlan() const;
    // The confirmation while it is up.
    ActionConfirmationSheet* confirmation() const;

  private:
    void render();
    void renderPage();
    void requestRemoval();

    AppModel* appModel_;
    Sources sources_;
    std::unique_ptr<ConfirmedAction<ostrakit::RemovalPlan>> remove_;
    ActionResultContainer* container_;
    QPushButton* searchButton_;
    QLabel* summary_;
    QPushButton* trashButton_;
    BusyIndicator* progress_;
    SearchStatusView* status_;
    QWidget* outdated_;
    QPushButton* outdatedButton_;
    QWidget* notesArea_;
    NoticeList* notes_;
    QScrollArea* list_;
    RemovalSelectionRows* rows_ = nullptr;
    EmptyStateWidget* placeholder_;
    QList<QLabel*> grantLabels_;
    QList<QPushButton*> settingsButtons_;
    std::shared_ptr<ostrakit::HelperActivityLock> lock_;
    std::uint64_t lockToken_ = 0;
};

}  // namespace velmora::app
