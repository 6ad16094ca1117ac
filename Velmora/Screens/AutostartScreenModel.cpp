/*
 * Joins the app's presentation snapshot and the window's search, filters, focused record and
 * section to the autostart list, the selection and the action state. The list is rebuilt on each
 * change of presentation, search or filter, and the selection is a record id looked up in the
 * current snapshot. perform queues a call to the action runner, and refreshActions, driven by the
 * activity observer, follows the running record and the result. A positive result whose effect the
 * presentation does not show yet starts a hold, which ends when the presentation catches up or
 * when the settle timer fires. While held, no action can start, the held item counts as running,
 * and the result is withheld.
 */
#include "Velmora/Screens/AutostartScreenModel.hpp"

#include <QMetaObject>
#include <QPointer>

#include "Ostrakit/Presentation/ActionRunner.hpp"
#include "Ostrakit/Presentation/InventoryPresenter.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"

namespace velmora::app {

AutostartScreenModel::AutostartScreenModel(AppModel* appModel, MainWindowModel* window, Environment environment,
                                           QObject* parent)
    : QObject(parent), appModel_(appModel), window_(window), environment_(std::move(environment)) {
    // Single-shot with the settle limit: a hold lasts at most that long even if the presentation
    // never shows the change.
    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(settleLimit);
    connect(&settleTimer_, &QTimer::timeout, this, &AutostartScreenModel::settle);
    connect(appModel_, &AppModel::presentationChanged, this, [this] {
        rebuildList();
        emit detailChanged();
        // The new snapshot shows the held action's effect, so the hold ends before the timer.
        if (settling_ && presentationShows(*settling_)) {
            settle();
        }
    });
    connect(window_, &MainWindowModel::searchTextChanged, this, &AutostartScreenModel::rebuildList);
    connect(window_, &MainWindowModel::filtersChanged, this, &AutostartScreenModel::rebuildList);
    connect(window_, &MainWindowModel::focusedRecordIDChanged, this, &AutostartScreenModel::followFocus);
    connect(window_, &MainWindowModel::sectionChanged, this, [this] {
        // Another section's screen is shown: the selection goes, as it would with the screen; shown
        // again, the screen looks at the focused record once more, as a new one would.
        if (window_->section() == MainSection::autostart) {
            followFocus();
        } else {
            select(std::nullopt);
        }
    });
    if (environment_.activity) {
        // The token is kept so the destructor can remove this observer.
        activityToken_ = environment_.activity->observe([this] { refreshActions(); });
    }
    // Runs once at construction so the list and selection match the window from the start.
    rebuildList();
    followFocus();
}

AutostartScreenModel::~AutostartScreenModel() {
    if (environment_.activity) {
        environment_.activity->removeObserver(activityToken_);
    }
}

const std::shared_ptr<const ostrakit::PresentationSnapshot>& AutostartScreenModel::presentation() const {
    return appModel_->presentation();
}

void AutostartScreenModel::rebuildList() {
    const auto& snapshot = presentation();
    if (!snapshot) {
        // Without a snapshot the list is emptied, and listChanged is still emitted.
        list_.setSections({}, ostrakit::RecordBadges{});
    } else {
        const auto filter = window_->filter(MainSection::autostart);
        const auto search = window_->searchText(MainSection::autostart).toStdString();
        list_.setSections(ostrakit::InventoryPresenter::filterAutostartSections(
                              snapshot->autostartSections, search, filter.state, filter.scope, filter.onlyFlagged),
                          snapshot->badges);
    }
    emit listChanged();
}

void AutostartScreenModel::followFocus() {
    const auto& focused = window_->focusedRecordID();
    if (!focused) {
        // With no focused record the current selection stays as it is.
        return;
    }
    select(*focused);
    emit scrollRequested(QString::fromStdString(*focused));
}

void AutostartScreenModel::select(std::optional<std::string> recordID) {
    // Selecting the id already selected, or nullopt again, emits nothing.
    if (recordID == selection_) {
        return;
    }
    selection_ = std::move(recordID);
    emit selectionChanged();
    emit detailChanged();
}

const ostrakit::AutostartItem* AutostartScreenModel::selectedItem() const {
    // Looked up in the current snapshot each time, so a record that left the presentation gives
    // null while selection_ keeps its id.
    return selection_ ? presented(*selection_) : nullptr;
}

const ostrakit::AutostartItem* AutostartScreenModel::presented(const std::string& recordID) const {
    const auto& snapshot = presentation();
    if (!snapshot) {
        return nullptr;
    }
    for (const auto& section : snapshot->autostartSections) {
        for (const auto& item : section.items) {
            if (item->id() == recordID) {
                return &*item;
            }
        }
    }
    return nullptr;
}

bool AutostartScreenModel::presentationShows(const AutostartAction& action) const {
    const auto* item = presented(action.item.id());
    if (action.kind == AutostartAction::Kind::remove) {
        // A removal is shown once the item is gone. A change is shown once isEnabled matches, or
        // once the item is gone, so a hold never waits for a row that will not come back.
        return item == nullptr;
    }
    return item == nullptr || item->isEnabled == action.enabled;
}

AutostartDetailContent::Actions AutostartScreenModel::actionsFor(const ostrakit::AutostartItem& item) const {
    // Without a policy every action counts as available.
    const auto availability = environment_.policy ? environment_.policy->availability(item)
                                                  : ostrakit::ActionAvailability::available();
    return AutostartDetailContent::actions(item, availability);
}

std::vector<ostrakit::RecordBadge> AutostartScreenModel::badges(const ostrakit::AutostartItem& item) const {
    const auto& snapshot = presentation();
    return snapshot ? snapshot->badges.badges(item.id()) : std::vector<ostrakit::RecordBadge>{};
}

bool AutostartScreenModel::canStartAction() const {
    // A hold blocks new actions even while the runner itself is free.
    return !settling_ && environment_.actions && environment_.actions->canStartAction();
}

std::optional<std::string> AutostartScreenModel::runningRecordID() const {
    if (settling_) {
        // While held, the held item still reads as running, so views keep its row busy.
        return settling_->item.id();
    }
    return environment_.actions ? environment_.actions->runningRecordID() : std::nullopt;
}

std::optional<ostrakit::ActionOutcomePresentation> AutostartScreenModel::result() const {
    if (!isSettled() || !environment_.actions) {
        return std::nullopt;
    }
    return environment_.actions->result(ostrakit::ActionContext::autostart);
}

void AutostartScreenModel::dismissResult() {
    if (environment_.actions) {
        environment_.actions->dismissResult();
    }
}

void AutostartScreenModel::perform(const AutostartAction& action) {
    // Queued, so the runner is called on a later pass of the event loop rather than inside the
    // caller's handler.
    QMetaObject::invokeMethod(
        this,
        [this, action] {
            if (!environment_.actions) {
                return;
            }
            if (action.kind == AutostartAction::Kind::remove) {
                environment_.actions->removeAutostart(action.item, ostrakit::ActionContext::autostart);
            } else {
                environment_.actions->changeAutostart(action.item, action.enabled,
                                                      ostrakit::ActionContext::autostart);
            }
            // Remembered only when the runner took it (it starts nothing while busy).
            if (environment_.actions->runningRecordID() == action.item.id()) {
                performed_ = action;
            }
        },
        Qt::QueuedConnection);
}

void AutostartScreenModel::openURL(const std::string& url) const {
    if (environment_.openURL) {
        environment_.openURL(url);
    }
}

void AutostartScreenModel::refreshActions() {
    const auto running = environment_.actions ? environment_.actions->runningRecordID() : std::nullopt;
    // Only a different running record ends a hold; the same record seen again leaves it alone.
    if (running && running != runnerRunning_) {
        // A new action ends any hold: the runner has moved on.
        settling_.reset();
        settleTimer_.stop();
    }
    runnerRunning_ = running;
    // The runner clears its running record before it stores the result; the hold is decided on the
    // result, which a new action clears, so the one seen here is this action's.
    if (performed_ && running != performed_->item.id()) {
        // The result is read only once the runner no longer runs this action's record.
        if (const auto done = environment_.actions->result(ostrakit::ActionContext::autostart)) {
            // Held only for a success the snapshot does not show yet; a failure, or a change
            // already visible, starts no hold.
            if (done->tone == ostrakit::PresentationTone::positive && !presentationShows(*performed_)) {
                settling_ = performed_;
                settleTimer_.start();
            }
            // performed_ is used up once a result is seen, whether or not a hold started.
            performed_.reset();
        } else if (!environment_.actions->lastResult()) {
            // Still between the two writes; the next notification brings the result.
        } else {
            // The result belongs to another screen: this action was not the runner's last.
            performed_.reset();
        }
    }
    // Emitted on every notification, so views re-read canStartAction, runningRecordID and result.
    emit actionsChanged();
}

void AutostartScreenModel::settle() {
    // Both the timer and the presentation path call this; whichever comes second finds no hold and
    // does nothing.
    if (settling_) {
        settling_.reset();
        settleTimer_.stop();
        emit actionsChanged();
    }
}

}  // namespace velmora::app
