#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QTimer>

#include "Ostrakit/HelperClient/HelperActivityLock.hpp"
#include "Ostrakit/Presentation/ActionOutcomePresentation.hpp"
#include "Ostrakit/Records/ActionPolicy.hpp"
#include "Velmora/Screens/AutostartDetailContent.hpp"
#include "Velmora/Screens/AutostartListModel.hpp"

namespace ostrakit {
class ActionRunner;
struct PresentationSnapshot;
}  // namespace ostrakit

namespace velmora::app {

class AppModel;
class MainWindowModel;

// The autostart screen's state without its widgets: the list narrowed by the section's search and
// filter, the selected item looked up in the unfiltered snapshot, and what the action runner says about running actions and their result. Lives on the
// GUI thread; created empty with the screen, so the selection and the pending action go with it.
class AutostartScreenModel : public QObject {
    Q_OBJECT
  public:
    struct Environment {
        // Null while the application has no runner: every action control is then disabled.
        ostrakit::ActionRunner* actions = nullptr;
        std::shared_ptr<const ostrakit::ActionPolicy> policy;
        // Opens a System Settings link; may be empty.
        std::function<void(const std::string&)> openURL;
        // The lock that keeps actions and helper maintenance apart; followed when given, since
        // maintenance changes whether an action may start without the runner noticing.
        std::shared_ptr<ostrakit::HelperActivityLock> activity;
    };

    static constexpr const char* noSelectionHint =
        "Wähle links einen Autostart-Eintrag, um Details und Aktionen zu sehen.";
    static constexpr const char* searchPrompt = "Autostart-Einträge durchsuchen";

    AutostartScreenModel(AppModel* appModel, MainWindowModel* window, Environment environment,
                         QObject* parent = nullptr);
    ~AutostartScreenModel() override;

    AutostartListModel* list() { return &list_; }
    const std::shared_ptr<const ostrakit::PresentationSnapshot>& presentation() const;
    bool hasSnapshot() const { return presentation() != nullptr; }
    MainWindowModel* window() const { return window_; }
    ostrakit::ActionRunner* actions() const { return environment_.actions; }

    // The identifier stays when its item goes, so the item's detail returns with it.
    const std::optional<std::string>& selection() const { return selection_; }
    void select(std::optional<std::string> recordID);
    // The selected item in the unfiltered snapshot; null when there is none.
    const ostrakit::AutostartItem* selectedItem() const;

    AutostartDetailContent::Actions actionsFor(const ostrakit::AutostartItem& item) const;
    std::vector<ostrakit::RecordBadge> badges(const ostrakit::AutostartItem& item) const;

    // What the screen shows of the runner. An action the runner reports done was confirmed by a fresh
    // scan, but that scan's presentation may reach the window after the runner's answer: until a
    // presentation shows the item changed (or gone), the item is shown as still running, nothing may
    // start and no outcome is shown, so the screen never offers the old state again. Without such a
    // presentation the hold ends after the settle limit.
    bool canStartAction() const;
    std::optional<std::string> runningRecordID() const;
    // The outcome of the last action started from this screen, until it is dismissed; none while held.
    std::optional<ostrakit::ActionOutcomePresentation> result() const;
    void dismissResult();
    // No action started here is under way or waiting for its presentation: its outcome may show.
    bool isSettled() const { return !settling_ && !performed_; }
    static constexpr int settleLimit = 10'000;
    void setSettleLimit(int milliseconds) { settleTimer_.setInterval(milliseconds); }
    // Whether the presentation shows what the action did: the item gone, or in its new state.
    bool presentationShows(const AutostartAction& action) const;

    // Starts a confirmed action from the GUI thread's queue, after the sheet that confirmed it is gone.
    void perform(const AutostartAction& action);

    void openURL(const std::string& url) const;

    // The runner or its activity lock changed; the application calls this on every change.
    void refreshActions();

  signals:
    // The narrowed list was rebuilt.
    void listChanged();
    void selectionChanged();
    // The selected item or its snapshot changed: the detail must be drawn anew.
    void detailChanged();
    // Whether actions may start, which one runs, or the last result changed.
    void actionsChanged();
    // A deep link asks the list to bring this row to its middle.
    void scrollRequested(const QString& recordID);

  private:
    void rebuildList();
    void followFocus();
    void settle();
    const ostrakit::AutostartItem* presented(const std::string& recordID) const;

    AppModel* appModel_;
    MainWindowModel* window_;
    Environment environment_;
    AutostartListModel list_;
    std::optional<std::string> selection_;
    ostrakit::HelperActivityLock::ObserverToken activityToken_ = 0;
    // The action started from here, until the runner has ended it.
    std::optional<AutostartAction> performed_;
    std::optional<std::string> runnerRunning_;
    std::optional<AutostartAction> settling_;
    QTimer settleTimer_;
};

}  // namespace velmora::app
