#include "Velmora/Screens/AutostartScreenModel.hpp"

#include <QMetaObject>
#include <QPointer>

#include "Ostrakit/Actions/ActionRunner.hpp"
#include "Ostrakit/Presentation/InventoryPresenter.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/MainWindowModel.hpp"

namespace velmora::app {

AutostartScreenModel::AutostartScreenModel(AppModel* appModel, MainWindowModel* window, Environment environment,
                                           QObject* parent)
    : QObject(parent), appModel_(appModel), window_(window), environment_(std::move(environment)) {
    connect(appModel_, &AppModel::presentationChanged, this, [this] {
        rebuildList();
        emit detailChanged();
    });
    connect(window_, &MainWindowModel::searchTextChanged, this, &AutostartScreenModel::rebuildList);
    connect(window_, &MainWindowModel::filtersChanged, this, &AutostartScreenModel::rebuildList);
    connect(window_, &MainWindowModel::focusedRecordIDChanged, this, &AutostartScreenModel::followFocus);
    if (environment_.activity) {
        activityToken_ = environment_.activity->observe([this] { refreshActions(); });
    }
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
        return;
    }
    select(*focused);
    emit scrollRequested(QString::fromStdString(*focused));
}

void AutostartScreenModel::select(std::optional<std::string> recordID) {
    if (recordID == selection_) {
        return;
    }
    selection_ = std::move(recordID);
    emit selectionChanged();
    emit detailChanged();
}

const ostrakit::AutostartItem* AutostartScreenModel::selectedItem() const {
    const auto& snapshot = presentation();
    if (!snapshot || !selection_) {
        return nullptr;
    }
    for (const auto& section : snapshot->autostartSections) {
        for (const auto& item : section.items) {
            if (item->id() == *selection_) {
                return &*item;
            }
        }
    }
    return nullptr;
}

AutostartDetailContent::Actions AutostartScreenModel::actionsFor(const ostrakit::AutostartItem& item) const {
    const auto availability = environment_.policy ? environment_.policy->availability(item)
                                                  : ostrakit::ActionAvailability::available();
    return AutostartDetailContent::actions(item, availability);
}

std::vector<ostrakit::RecordBadge> AutostartScreenModel::badges(const ostrakit::AutostartItem& item) const {
    const auto& snapshot = presentation();
    return snapshot ? snapshot->badges.badges(item.id()) : std::vector<ostrakit::RecordBadge>{};
}

bool AutostartScreenModel::canStartAction() const {
    return environment_.actions && environment_.actions->canStartAction();
}

std::optional<std::string> AutostartScreenModel::runningRecordID() const {
    return environment_.actions ? environment_.actions->runningRecordID() : std::nullopt;
}

std::optional<ostrakit::ActionOutcomePresentation> AutostartScreenModel::result() const {
    return environment_.actions ? environment_.actions->result(ostrakit::ActionContext::autostart) : std::nullopt;
}

void AutostartScreenModel::dismissResult() {
    if (environment_.actions) {
        environment_.actions->dismissResult();
    }
}

void AutostartScreenModel::perform(const AutostartAction& action) {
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
        },
        Qt::QueuedConnection);
}

void AutostartScreenModel::openURL(const std::string& url) const {
    if (environment_.openURL) {
        environment_.openURL(url);
    }
}

void AutostartScreenModel::refreshActions() {
    emit actionsChanged();
}

}  // namespace velmora::app
