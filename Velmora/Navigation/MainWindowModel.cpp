/*
 * Implements the window model's setters, each comparing before writing so its signal goes out only
 * on a real change. Per-section search texts and filters live in maps, where a missing key means
 * the default. startOver and both show overloads are built from these setters and from direct map
 * edits, so each sends only the signals of fields it actually changes.
 */
#include "Velmora/Navigation/MainWindowModel.hpp"

namespace velmora::app {

MainWindowModel::MainWindowModel(QObject* parent) : QObject(parent) {}

void MainWindowModel::setSection(MainSection section) {
    if (section_ != section) {
        section_ = section;
        emit sectionChanged();
    }
}

QString MainWindowModel::searchText(MainSection section) const {
    const auto found = searchTexts_.find(section);
    return found == searchTexts_.end() ? QString() : found->second;
}

void MainWindowModel::setSearchText(MainSection section, const QString& text) {
    const auto found = searchTexts_.find(section);
    // Only an equal stored entry returns early; an empty text is stored too, so the key then
    // exists with an empty value.
    if (found != searchTexts_.end() && found->second == text) {
        return;
    }
    searchTexts_[section] = text;
    emit searchTextChanged();
}

ListFilter MainWindowModel::filter(MainSection section) const {
    const auto found = filters_.find(section);
    return found == filters_.end() ? ListFilter{} : found->second;
}

void MainWindowModel::setFilter(MainSection section, const ListFilter& filter) {
    const auto found = filters_.find(section);
    // Storing a default filter still adds an entry; only resetFilter removes it.
    if (found != filters_.end() && found->second == filter) {
        return;
    }
    filters_[section] = filter;
    emit filtersChanged();
}

void MainWindowModel::resetFilter(MainSection section) {
    // erase returns the count removed, so a section with no stored filter sends no signal.
    if (filters_.erase(section) > 0) {
        emit filtersChanged();
    }
}

void MainWindowModel::startOver() {
    // The sheet and focus go first and the section switches last, so sectionChanged listeners find
    // the rest already reset.
    setRemovalRequest(std::nullopt);
    setFocusedRecordID(std::nullopt);
    if (!searchTexts_.empty()) {
        searchTexts_.clear();
        emit searchTextChanged();
    }
    if (!filters_.empty()) {
        filters_.clear();
        emit filtersChanged();
    }
    setHistoryFilter({});
    setAppFilter({});
    setPermissionsGrouping(PermissionsGrouping::byApp);
    setSection(MainSection::overview);
}

void MainWindowModel::setHistoryFilter(const ostrakit::HistoryFilter& filter) {
    if (!(historyFilter_ == filter)) {
        historyFilter_ = filter;
        emit historyFilterChanged();
    }
}

void MainWindowModel::setAppFilter(const ostrakit::AppListFilter& filter) {
    if (!(appFilter_ == filter)) {
        appFilter_ = filter;
        emit appFilterChanged();
    }
}

void MainWindowModel::setPermissionsGrouping(PermissionsGrouping grouping) {
    if (permissionsGrouping_ != grouping) {
        permissionsGrouping_ = grouping;
        emit permissionsGroupingChanged();
    }
}

void MainWindowModel::setFocusedRecordID(std::optional<std::string> recordID) {
    if (focusedRecordID_ != recordID) {
        focusedRecordID_ = std::move(recordID);
        emit focusedRecordIDChanged();
    }
}

void MainWindowModel::setRemovalRequest(std::optional<RemovalRequest> request) {
    if (removalRequest_ != request) {
        removalRequest_ = std::move(request);
        emit removalRequestChanged();
    }
}

void MainWindowModel::setOnboardingPresented(bool presented) {
    if (isOnboardingPresented_ != presented) {
        isOnboardingPresented_ = presented;
        emit onboardingPresentedChanged();
    }
}

void MainWindowModel::show(MainSection section, bool onlyFlagged) {
    // Erased rather than emptied, so the section has no key and searchText falls back to empty.
    if (searchTexts_.erase(section) > 0) {
        emit searchTextChanged();
    }
    // For example, show(apps, true) stores {all, all, true}, for which isOnlyFlagged is true.
    setFilter(section, ListFilter{ostrakit::GrantStateFilter::all, ostrakit::ScopeFilter::all, onlyFlagged});
    setFocusedRecordID(std::nullopt);
    if (section == MainSection::apps) {
        // The sort order is kept; only origin, architecture and the flag are overwritten.
        ostrakit::AppListFilter apps = appFilter_;
        apps.origin = ostrakit::AppOriginFilter::all;
        apps.architecture = ostrakit::AppArchitectureFilter::all;
        apps.onlyFlagged = onlyFlagged;
        setAppFilter(apps);
    }
    if (section == MainSection::history) {
        setHistoryFilter(ostrakit::HistoryFilter{});
    }
    setSection(section);
}

void MainWindowModel::show(const ostrakit::HistoryEvent& event) {
    const auto& change = event.event;
    // A removal opens the history without focusing any record.
    if (change.kind() == ostrakit::ChangeEvent::Kind::removed) {
        show(MainSection::history);
        return;
    }
    const ostrakit::ChangeSubject& subject = change.subject();
    if (subject.is<ostrakit::PermissionGrant>()) {
        show(MainSection::permissions);
        // show never touches the grouping, so byApp is set here after it.
        setPermissionsGrouping(PermissionsGrouping::byApp);
    } else if (subject.is<ostrakit::AutostartItem>()) {
        show(MainSection::autostart);
    } else if (subject.is<ostrakit::SecurityCheck>()) {
        show(MainSection::security);
    } else {
        show(MainSection::apps);
    }
    // Written after show, since show clears the focus; a grant event thus ends on permissions,
    // grouped by app, with its record focused.
    setFocusedRecordID(subject.recordID());
}

}  // namespace velmora::app
