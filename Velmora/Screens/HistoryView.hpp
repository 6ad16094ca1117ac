#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "Ostrakit/History/HistoryEvent.hpp"
#include "Ostrakit/History/ReceiptEntry.hpp"
#include "Ostrakit/Presentation/ActionRunner.hpp"
#include "Support/Date.hpp"

class QDialog;
class QLabel;
class QListView;
class QMenu;
class QPushButton;

namespace ostrakit {
class HelperActivityLock;
class HistoryModel;
}

namespace velmora::app {

class ActionConfirmationSheet;
class ActionResultBanner;
class AppModel;
template <class Item>
class ConfirmedAction;
class NoFilterMatchesView;
class EmptyStateWidget;
class FilterMenu;
class HistoryListModel;
class MainWindowModel;

// When the history screen loads the history anew: the engine's newest events, the unread count and
// the runner's last result, compared as values. Any difference means the stored history may differ
// from what is shown.
struct HistoryReloadTrigger {
    std::vector<ostrakit::HistoryEvent> recentEvents;
    std::int64_t unreadCount = 0;
    std::optional<ostrakit::ActionRunner::Result> result;

    friend bool operator==(const HistoryReloadTrigger&, const HistoryReloadTrigger&) = default;
};

// The history section: the recorded changes newest first, filtered by record kind, change kind and
// period, paged in on request, marked read all at once, and the restore of removed launchd items
// from their receipts after a confirmation. Everything it shows is worked out again from the history
// model, the monitoring state, the runner and the window's filter; the store is read only through the
// history model, off the GUI thread.
class HistoryView : public QWidget {
    Q_OBJECT
  public:
    using Now = std::function<velmora::support::Date()>;

    // The parts of the application the screen reads besides the application model. The history
    // model and the runner tell one observer each, which the application owns: it calls
    // historyChanged() and actionsChanged() when they report.
    struct Sources {
        ostrakit::HistoryModel* history = nullptr;
        ostrakit::ActionRunner* actions = nullptr;
        // The engine's mark-all-read; empty without an engine.
        std::function<void()> markAllRead;
    };

    // The screen of the application: the graph's history, runner and engine, followed through the
    // application model's signals.
    HistoryView(AppModel* appModel, MainWindowModel* window, Now now = {}, QWidget* parent = nullptr);
    HistoryView(AppModel* appModel, Sources sources, MainWindowModel* window, Now now = {},
                QWidget* parent = nullptr);
    ~HistoryView() override;

    void historyChanged();
    void actionsChanged();

    HistoryReloadTrigger reloadTrigger() const;

    HistoryListModel* listModel() const { return listModel_; }
    QListView* list() const { return list_; }
    // The widget of a row; made on demand, as the list makes rows only when they come into view.
    QWidget* rowWidget(int row);
    // Whether the rows are still on their way: a load is applied in a later turn, and the list lays its
    // new rows out and gives those in view their widgets in a later turn still.
    bool isFillingRows() const;
    FilterMenu* filterMenu() const { return filterMenu_; }
    QMenu* filterContent() const;
    QPushButton* markAllReadButton() const { return markAllRead_; }
    // The banner of the runner's last result, the list's first row while that result belongs to this
    // screen; null otherwise.
    ActionResultBanner* resultBanner() const;
    bool isShowingResult() const { return resultBanner() != nullptr; }
    // The row of the load error, after the banner; null while loading did not fail.
    QLabel* loadErrorLabel() const;
    // The empty state shown now: nothing recorded, or the filter's "Keine Treffer".
    EmptyStateWidget* emptyState() const;
    bool isEmptyStateShown() const;
    const std::optional<ostrakit::ReceiptEntry>& pendingRestore() const;
    // The restore confirmation while it is up.
    ActionConfirmationSheet* confirmation() const;

    // What a row's restore button does: asks before the receipt's item is put back.
    void requestRestore(const ostrakit::ReceiptEntry& entry);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void render();
    void reloadIfDue();
    void refreshRowControls();
    void fillFilterMenu(QMenu* menu);
    QWidget* makeRowWidget(int row);

    AppModel* appModel_;
    Sources sources_;
    MainWindowModel* window_;
    Now now_;
    std::optional<HistoryReloadTrigger> loadedFor_;
    bool renderPending_ = false;

    FilterMenu* filterMenu_;
    QPushButton* markAllRead_;
    HistoryListModel* listModel_;
    QListView* list_;
    EmptyStateWidget* emptyState_;
    NoFilterMatchesView* noMatches_;
    std::unique_ptr<ConfirmedAction<ostrakit::ReceiptEntry>> restore_;
    std::shared_ptr<ostrakit::HelperActivityLock> lock_;
    std::uint64_t lockToken_ = 0;
};

}  // namespace velmora::app
