/*
 * Holds at most one pending request in a single slot: open() fills it and calls the owner's
 * callbacks, and deliver() lets the window consume it. A newer request replaces one not yet
 * delivered. requestChanged fires only when the stored value actually changes.
 */
#include "Velmora/Shell/MainWindowNavigator.hpp"

#include "Velmora/Navigation/MainWindowModel.hpp"

namespace velmora::app {

MainWindowRequest MainWindowRequest::forTarget(const ostrakit::NotificationDestination& target) {
    using Destination = ostrakit::NotificationDestination;
    // A check's kind is turned into its raw string value, which then serves as the focused record
    // ID.
    if (const auto* check = std::get_if<Destination::SecurityCheck>(&target.value)) {
        return {MainSection::security, std::string(support::rawValue(check->kind))};
    }
    if (const auto* app = std::get_if<Destination::InstalledApp>(&target.value)) {
        return {MainSection::apps, app->recordID};
    }
    // Every other destination kind opens the history.
    return {MainSection::history, std::nullopt};
}

MainWindowNavigator::MainWindowNavigator(QObject* parent) : QObject(parent) {}

void MainWindowNavigator::setRequest(std::optional<MainWindowRequest> request) {
    // The defaulted operator== compares section and focused ID, so setting an equal request emits
    // nothing.
    if (request_ != request) {
        request_ = std::move(request);
        emit requestChanged();
    }
}

void MainWindowNavigator::open(MainWindowRequest request) {
    setRequest(std::move(request));
    // Either callback may be unset. The request still waits in the slot until deliver() takes it.
    if (openWindow) {
        openWindow();
    }
    if (activateApplication) {
        activateApplication();
    }
}

void MainWindowNavigator::deliver(MainWindowModel& window) {
    if (!request_) {
        return;
    }
    // The copy keeps the values independent of request_, which setRequest clears afterwards.
    // Observers of requestChanged therefore see the slot emptied only after the window has been
    // updated.
    const MainWindowRequest request = *request_;
    window.show(request.section, false);
    window.setFocusedRecordID(request.focusedRecordID);
    setRequest(std::nullopt);
}

}  // namespace velmora::app
