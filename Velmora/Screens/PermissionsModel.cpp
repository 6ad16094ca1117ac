/*
 * Derives the permissions list and detail from the app model's presentation and the window's
 * navigation state. recompute rebuilds the rows from the presenter's filtered groups for the
 * current grouping, and emits rowsChanged only when the result differs. Each grouping keeps its
 * selection as an identifier, and the detail group is found from it on demand in the unfiltered
 * snapshot. The window's focused record selects the first by-app row holding that grant and asks
 * the view to reveal it. followActions turns the runner's state into the shown running record and
 * start permission, holding a successful reset until its presentation arrives or the timer fires.
 */
#include "Velmora/Screens/PermissionsModel.hpp"

#include <QTimer>

#include "Ostrakit/History/RecordWords.hpp"
#include "Ostrakit/Presentation/ActionRunner.hpp"
#include "Ostrakit/Presentation/InventoryPresenter.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Support/IsolatedText.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"
#include "Velmora/Shell/AppModel.hpp"

namespace velmora::app {

namespace {

// Empty lists that are filtered instead of the presentation's groups when there is none, so the
// same path runs and yields no rows.
const std::vector<ostrakit::AppGroup> noAppGroups;
const std::vector<ostrakit::ServiceGroup> noServiceGroups;

// Maps each grant to text with the given function and joins them with ", ". Two grants titled "A"
// and "B" give "A, B"; no grants give an empty string.
QString joined(const std::vector<ostrakit::SharedGrant>& grants,
               const std::function<std::string(const ostrakit::PermissionGrant&)>& text) {
    QStringList parts;
    for (const ostrakit::PermissionGrant& grant : grants) {
        parts << PlainText::from(text(grant));
    }
    return parts.join(QStringLiteral(", "));
}

std::vector<std::string> idsOf(const std::vector<ostrakit::SharedGrant>& grants) {
    std::vector<std::string> ids;
    ids.reserve(grants.size());
    for (const ostrakit::PermissionGrant& grant : grants) {
        ids.push_back(grant.id());
    }
    return ids;
}

// The first group with the identifier, in the unfiltered list.
template <class Group>
const Group* findGroup(const std::vector<Group>& groups, const std::optional<std::string>& id) {
    // Without an identifier nothing is selected, so there is no group to find.
    if (!id) {
        return nullptr;
    }
    for (const Group& group : groups) {
        if (group.id() == *id) {
            return &group;
        }
    }
    return nullptr;
}

}  // namespace

// Empty title, subtitle or badge texts are removed before joining, so no ", , " appears. Title
// "X", an empty subtitle and one badge "Y" give "X, Y".
QString PermissionsModel::Row::spokenText() const {
    QStringList parts{title, subtitle};
    for (const auto& badge : badges) {
        parts << PlainText::from(badge.accessibilityText());
    }
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

PermissionsModel::PermissionsModel(AppModel* appModel, MainWindowModel* window, QObject* parent)
    : QObject(parent), appModel_(appModel), window_(window) {
    // This single-shot timer bounds the hold on a finished reset. followActions starts it; settle
    // or a new action stops it.
    settleTimer_ = new QTimer(this);
    settleTimer_->setSingleShot(true);
    settleTimer_->setInterval(settleLimit);
    connect(settleTimer_, &QTimer::timeout, this, &PermissionsModel::settle);
    // Every new presentation rebuilds the rows and lets the detail redraw before it checks whether
    // the hold can end.
    connect(appModel_, &AppModel::presentationChanged, this, [this] {
        recompute();
        emit detailChanged();
        // The presentation of the scan that confirmed the reset has come once the grant is gone from it.
        if (settling_ && !holdsGrant(*settling_)) {
            settle();
        }
    });
    // Search and filter narrow only the rows. The detail looks up the unfiltered snapshot, so it
    // is not signalled here.
    connect(window_, &MainWindowModel::searchTextChanged, this, &PermissionsModel::recompute);
    connect(window_, &MainWindowModel::filtersChanged, this, &PermissionsModel::recompute);
    // A grouping switch changes which stored selection is current, so selection and detail are
    // both signalled after the rows are rebuilt.
    connect(window_, &MainWindowModel::permissionsGroupingChanged, this, [this] {
        recompute();
        emit selectionChanged();
        emit detailChanged();
        // The by-app list is shown anew and looks at the focused record once more.
        if (grouping() == PermissionsGrouping::byApp) {
            applyFocus();
        }
    });
    // The focused record is applied only in the by-app grouping; by-service rows are never
    // searched for it.
    connect(window_, &MainWindowModel::focusedRecordIDChanged, this, [this] {
        if (grouping() == PermissionsGrouping::byApp) {
            applyFocus();
        }
    });
    connect(window_, &MainWindowModel::sectionChanged, this, &PermissionsModel::sectionChanged);
    recompute();
}

PermissionsGrouping PermissionsModel::grouping() const {
    return window_->permissionsGrouping();
}

bool PermissionsModel::hasSnapshot() const {
    return appModel_->presentation() != nullptr;
}

// Searches only the filtered, shown rows, so a selected group hidden by search or filter gives -1.
int PermissionsModel::rowOf(const std::string& id) const {
    for (std::size_t at = 0; at < rows_.size(); ++at) {
        if (rows_[at].id == id) {
            return static_cast<int>(at);
        }
    }
    return -1;
}

const std::optional<std::string>& PermissionsModel::selectedID() const {
    return grouping() == PermissionsGrouping::byApp ? selectedAppID_ : selectedServiceID_;
}

void PermissionsModel::select(std::optional<std::string> id) {
    // A reference to the current grouping's selection, so selecting in one grouping leaves the
    // other's untouched. Selecting the same identifier again emits nothing.
    auto& selection = grouping() == PermissionsGrouping::byApp ? selectedAppID_ : selectedServiceID_;
    if (selection == id) {
        return;
    }
    selection = std::move(id);
    emit selectionChanged();
    emit detailChanged();
}

const ostrakit::AppGroup* PermissionsModel::selectedAppGroup() const {
    const auto& presentation = appModel_->presentation();
    // Gives null in the by-service grouping even when an app is selected, so the view shows at
    // most one kind of pane.
    if (!presentation || grouping() != PermissionsGrouping::byApp) {
        return nullptr;
    }
    return findGroup(presentation->appGroups, selectedAppID_);
}

const ostrakit::ServiceGroup* PermissionsModel::selectedServiceGroup() const {
    const auto& presentation = appModel_->presentation();
    if (!presentation || grouping() != PermissionsGrouping::byService) {
        return nullptr;
    }
    return findGroup(presentation->serviceGroups, selectedServiceID_);
}

QString PermissionsModel::noSelectionHint() const {
    return grouping() == PermissionsGrouping::byApp
               ? QStringLiteral("Wähle links eine App, um ihre Berechtigungen zu sehen.")
               : QStringLiteral("Wähle links eine Berechtigung, um die Apps damit zu sehen.");
}

// Sums the badges of the group's grant identifiers through the snapshot's badge table.
std::vector<ostrakit::RecordBadge> PermissionsModel::groupBadges(const ostrakit::PresentationSnapshot* presentation,
                                                                 const std::vector<ostrakit::SharedGrant>& grants) {
    if (presentation == nullptr) {
        return {};
    }
    return presentation->badges.combinedBadges(idsOf(grants));
}

void PermissionsModel::recompute() {
    const auto& presentation = appModel_->presentation();
    const std::string search = window_->searchText(MainSection::permissions).toStdString();
    const ListFilter filter = window_->filter(MainSection::permissions);
    std::vector<Row> rows;
    if (grouping() == PermissionsGrouping::byApp) {
        const auto groups = ostrakit::InventoryPresenter::filterAppGroups(
            presentation ? presentation->appGroups : noAppGroups, search, filter.state, filter.scope,
            filter.onlyFlagged);
        for (const ostrakit::AppGroup& group : groups) {
            // The presenter keeps groups that hold only autostart items; this list is about grants.
            if (group.grants.empty()) {
                continue;
            }
            rows.push_back(Row{
                group.id(), PlainText::isolated(group.app->displayName),
                joined(group.grants,
                       [](const auto& grant) { return ostrakit::RecordWords::serviceTitle(grant); }),
                groupBadges(presentation.get(), group.grants), group.app, std::nullopt, idsOf(group.grants)});
        }
    } else {
        const auto groups = ostrakit::InventoryPresenter::filterServiceGroups(
            presentation ? presentation->serviceGroups : noServiceGroups, search, filter.state, filter.scope,
            filter.onlyFlagged);
        for (const ostrakit::ServiceGroup& group : groups) {
            rows.push_back(
                Row{group.id(), PlainText::from(group.service.displayName),
                    joined(group.grants,
                           [](const auto& grant) { return support::isolatedText(grant.client.displayName); }),
                    groupBadges(presentation.get(), group.grants), std::nullopt, group.service,
                    idsOf(group.grants)});
        }
    }
    // The defaulted Row equality compares every field. A presentation that leaves the shown rows
    // equal therefore causes no list reset and no rebuilding of row widgets.
    if (rows != rows_) {
        rows_ = std::move(rows);
        emit rowsChanged();
    }
}

void PermissionsModel::listShown() {
    if (grouping() == PermissionsGrouping::byApp) {
        applyFocus();
    }
}

void PermissionsModel::applyFocus() {
    // With no focused record there is nothing to select or reveal.
    const auto& focused = window_->focusedRecordID();
    if (!focused) {
        return;
    }
    // The first row whose grant identifiers include the focused one is selected and revealed. The
    // window keeps its focused record, so showing the list again or switching back to by-app
    // applies it again.
    for (std::size_t at = 0; at < rows_.size(); ++at) {
        for (const std::string& id : rows_[at].grantIDs) {
            if (id == *focused) {
                select(rows_[at].id);
                emit revealRequested(static_cast<int>(at));
                return;
            }
        }
    }
}

// Showing this section reapplies the focus. Any other section clears both selections and signals
// only if one was set.
void PermissionsModel::sectionChanged() {
    if (window_->section() == MainSection::permissions) {
        listShown();
        return;
    }
    // The screen of another section is shown: this one's selections go, as they would with the screen.
    if (selectedAppID_ || selectedServiceID_) {
        selectedAppID_.reset();
        selectedServiceID_.reset();
        emit selectionChanged();
        emit detailChanged();
    }
}

// Detects when a reset ends: the last call saw a running record and this one sees none. For
// example, the last call ran "g" and now the runner is idle with a positive permissions result. If
// the presentation still holds "g", settling_ becomes "g" and the timer starts. If the
// presentation already lacks "g", no hold begins.
void PermissionsModel::followActions(const ostrakit::ActionRunner* runner) {
    runner_ = runner;
    const std::optional<std::string> running = runner_ ? runner_->runningRecordID() : std::nullopt;
    // A null runner never starts a hold and leaves nothing running.
    if (runnerRunning_ && !running && runner_) {
        const auto result = runner_->result(ostrakit::ActionContext::permissions);
        if (result && result->tone == ostrakit::PresentationTone::positive && holdsGrant(*runnerRunning_)) {
            settling_ = runnerRunning_;
            settleTimer_->start();
        }
    }
    if (running) {
        // A new action ends any hold: the runner has moved on.
        settling_.reset();
        settleTimer_->stop();
    }
    // Remembered so the next call can see whether the run has ended.
    runnerRunning_ = running;
    applyActionState();
}

// Searches the by-service groups of the current presentation. Without a presentation no grant
// counts as held.
bool PermissionsModel::holdsGrant(const std::string& recordID) const {
    const auto& presentation = appModel_->presentation();
    if (!presentation) {
        return false;
    }
    for (const ostrakit::ServiceGroup& group : presentation->serviceGroups) {
        for (const ostrakit::PermissionGrant& grant : group.grants) {
            if (grant.id() == recordID) {
                return true;
            }
        }
    }
    return false;
}

void PermissionsModel::setSettleLimit(int milliseconds) {
    settleTimer_->setInterval(milliseconds);
}

// Reached from the timer or from a presentation without the grant; it does nothing when no hold is
// active, so a second call is harmless.
void PermissionsModel::settle() {
    if (settling_) {
        settling_.reset();
        settleTimer_->stop();
        applyActionState();
    }
}

void PermissionsModel::applyActionState() {
    // While a hold lasts, the held record is shown as running and no action may start. For
    // example, with settling_ "g" and an idle runner, the shown running record is "g" and
    // shownCanStart_ is false.
    shownRunning_ = settling_ ? settling_ : runnerRunning_;
    shownCanStart_ = !settling_ && runner_ != nullptr && runner_->canStartAction();
    emit actionStateChanged();
}

}  // namespace velmora::app
