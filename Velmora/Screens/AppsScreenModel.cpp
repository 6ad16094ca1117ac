/*
 * Turns the shell's presentation, the usage-details model and the window's search text and filter
 * into rows for the list model through recomputeRows(), which filters and orders the
 * presentation's applications with the window's app filter. The selection is a path looked up
 * again in the whole presentation on every query. selectedFound_ records whether that lookup
 * succeeded, so a new presentation that drops the application clears the selection. Whether the
 * screen is shown drives the details model: usage details are refreshed on showing, loaded in the
 * background while the sort needs usage values, and that loading is stopped on hiding. The
 * selected application's path counts as visible while the screen is shown. After each build, the
 * calendar and the day used for the row texts are recorded, so texts are remade when either one
 * changes.
 */
#include "Velmora/Screens/AppsScreenModel.hpp"

#include <QPointer>

#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Velmora/Models/AppDetailsModel.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"

namespace velmora::app {

using ostrakit::AppArchitectureFilter;
using ostrakit::AppListFilter;
using ostrakit::AppOriginFilter;
using ostrakit::AppSortOrder;

AppsScreenModel::Placeholder AppsScreenModel::placeholder(bool hasPresentation, const QString& searchText,
                                                          const AppListFilter& filter) {
    // The checks run in a fixed order. For example, a search for "foo" under only-flagged with no
    // rows gives noSearchResults, not nothingFlagged.
    if (!hasPresentation) {
        return {EmptyReason::noPresentation, "magnifyingglass", QStringLiteral("Noch keine Daten"),
                QStringLiteral("Der erste Scan ist noch nicht abgeschlossen."), false};
    }
    if (!searchText.isEmpty()) {
        return {EmptyReason::noSearchResults, "magnifyingglass",
                QStringLiteral("Keine Ergebnisse für „") + searchText + QStringLiteral("“"),
                QStringLiteral("Überprüfe die Schreibweise oder versuche eine neue Suche."), false};
    }
    // The reference filter takes over the caller's sort, so only-flagged with any sort matches.
    // Only-flagged together with an origin does not match and ends in noFilterMatches.
    AppListFilter onlyFlagged;
    onlyFlagged.onlyFlagged = true;
    onlyFlagged.sort = filter.sort;
    if (filter == onlyFlagged) {
        return {EmptyReason::nothingFlagged, "checkmark.shield", QStringLiteral("Nichts Auffälliges"),
                QStringLiteral("Keine App hat einen Prüfhinweis."), false};
    }
    // Nothing is filtered and the list is still empty, so the folders themselves held no app.
    if (!isFilterActive(filter)) {
        return {EmptyReason::noEntries, "square.stack.3d.up", QStringLiteral("Keine Apps"),
                QStringLiteral("In den Programme-Ordnern wurde keine App gefunden."), false};
    }
    return {EmptyReason::noFilterMatches, "line.3.horizontal.decrease.circle", QStringLiteral("Keine Treffer"),
            QStringLiteral("Keine App passt zu den gewählten Filtern."), true};
}

bool AppsScreenModel::isFilterActive(const AppListFilter& filter) {
    return filter.origin != AppOriginFilter::all || filter.architecture != AppArchitectureFilter::all ||
           filter.onlyFlagged;
}

AppListFilter AppsScreenModel::withoutFilters(AppListFilter filter) {
    filter.origin = AppOriginFilter::all;
    filter.architecture = AppArchitectureFilter::all;
    filter.onlyFlagged = false;
    return filter;
}

AppsScreenModel::AppsScreenModel(AppModel* appModel, AppDetailsModel* details, MainWindowModel* window,
                                 Environment environment, QObject* parent)
    : QObject(parent),
      appModel_(appModel),
      details_(details),
      window_(window),
      environment_(std::move(environment)),
      list_([this](const AppsListModel::Row& row) {
          // The lambda runs only when a row's texts are first read. It uses the calendar recorded
          // by takeCurrentCalendar(), and the current one before the first record, so all texts of
          // one build count days in the same calendar.
          return ostrakit::InstalledAppRow(*row.app, row.details, row.severity, environment_.now(),
                                           rowsCalendar_ ? *rowsCalendar_ : environment_.calendar());
      }) {
    connect(appModel_, &AppModel::presentationChanged, this, &AppsScreenModel::presentationChanged);
    // New usage details change the rows' loading state and values, and they may change the open
    // detail.
    connect(details_, &AppDetailsModel::detailsChanged, this, [this] {
        recomputeRows();
        emit detailChanged();
    });
    connect(window_, &MainWindowModel::searchTextChanged, this, [this] {
        // Every section's search text changes under this one signal.
        if (window_->searchText(MainSection::apps) != shownSearch_) {
            recomputeRows();
        }
    });
    connect(window_, &MainWindowModel::appFilterChanged, this, [this] {
        recomputeRows();
        // A new filter may bring a new sort, which changes whether usage details are loaded in the
        // background.
        followSort();
    });
    connect(window_, &MainWindowModel::focusedRecordIDChanged, this, &AppsScreenModel::followFocus);
    connect(window_, &MainWindowModel::removalRequestChanged, this, &AppsScreenModel::removeActionChanged);
    connect(window_, &MainWindowModel::onboardingPresentedChanged, this, &AppsScreenModel::removeActionChanged);
    // The first build, so the list has rows before any signal arrives.
    recomputeRows();
}

AppsScreenModel::~AppsScreenModel() {
    // details_ is a QPointer: once the details model is gone there is nothing to unmark.
    // setShown(false) does nothing unless the screen is shown; otherwise it stops background
    // loading and marks the detail's path hidden.
    if (details_) {
        setShown(false);
    }
}

const std::shared_ptr<const ostrakit::PresentationSnapshot>& AppsScreenModel::presentation() const {
    return appModel_->presentation();
}

void AppsScreenModel::recomputeRows() {
    const auto& presentation = appModel_->presentation();
    std::vector<AppsListModel::Row> rows;
    if (presentation) {
        const auto& loaded = details_->details();
        const AppListFilter::DetailsByPath details(loaded.begin(), loaded.end());
        const auto severity = [&presentation](const std::string& recordID) {
            return presentation->severity(recordID);
        };
        // What the inventory presenter's rows are made of; the list makes each row's texts when it is
        // first drawn.
        const auto entries = window_->appFilter().entries(presentation->installedApps, details, severity,
                                                          window_->searchText(MainSection::apps).toStdString());
        rows.reserve(entries.size());
        for (const auto& entry : entries) {
            // A row counts as loading while its path has no entry among the loaded details.
            rows.push_back({entry.app, entry.details, entry.severity, presentation->badges.badges(entry.app->path),
                            !loaded.contains(entry.app->path)});
        }
    }
    // Recorded for the searchTextChanged handler above.
    shownSearch_ = window_->searchText(MainSection::apps);
    // The snapshot is passed as the owner because the rows point into its installedApps.
    list_.setRows(presentation, std::move(rows));
    // Runs after setRows(): if the calendar or the day changed, remakeTexts() drops every cached
    // text, including those setRows() carried over.
    takeCurrentCalendar();
    emit rowsChanged();
}

void AppsScreenModel::takeCurrentCalendar() {
    support::Calendar calendar = environment_.calendar();
    const std::optional<support::Date> day = calendar.startOfDay(environment_.now());
    // For example, with the same calendar, the first build after midnight gives another start of
    // day, and all texts are remade.
    if (calendar == rowsCalendar_ && day == rowsDay_) {
        return;
    }
    // Before the first record no texts were made for another calendar, so there is nothing to
    // drop.
    const bool hadTexts = rowsCalendar_.has_value();
    rowsCalendar_ = std::move(calendar);
    rowsDay_ = day;
    if (hadTexts) {
        list_.remakeTexts();
    }
}

void AppsScreenModel::presentationChanged() {
    // The rows are rebuilt before the selection is checked. Only a selection that resolved before
    // and no longer does counts as lost; one that never resolved stays as it is.
    recomputeRows();
    const bool found = selectedApp() != nullptr;
    const bool lost = selectedFound_ && !found;
    selectedFound_ = found;
    if (lost) {
        // setSelection() emits the selection, detail and remove-action signals itself; the other
        // branch emits the detail and remove-action signals directly.
        setSelection(std::nullopt);
    } else {
        updateDetailVisibility();
        emit detailChanged();
        emit removeActionChanged();
    }
}

std::optional<AppsScreenModel::Placeholder> AppsScreenModel::placeholder() const {
    // A filter that hides every application also gives a placeholder, since only the rows shown
    // are counted.
    if (list_.rowCount() > 0) {
        return std::nullopt;
    }
    return placeholder(appModel_->presentation() != nullptr, window_->searchText(MainSection::apps),
                       window_->appFilter());
}

void AppsScreenModel::resetFilter() {
    window_->setAppFilter(withoutFilters(window_->appFilter()));
}

void AppsScreenModel::setSelection(std::optional<std::string> path) {
    // The same path changes nothing and emits nothing.
    if (path == selection_) {
        return;
    }
    selection_ = std::move(path);
    // presentationChanged() compares against this value to tell a selection that was lost from one
    // that never resolved.
    selectedFound_ = selectedApp() != nullptr;
    updateDetailVisibility();
    emit selectionChanged();
    emit detailChanged();
    emit removeActionChanged();
}

const ostrakit::InstalledApp* AppsScreenModel::selectedApp() const {
    const auto& presentation = appModel_->presentation();
    if (!presentation || !selection_) {
        return nullptr;
    }
    // Searches all applications of the snapshot, not the rows, and the returned pointer points
    // into the snapshot held by the shell model.
    for (const ostrakit::InstalledApp& app : presentation->installedApps) {
        if (app.path == *selection_) {
            return &app;
        }
    }
    return nullptr;
}

std::optional<ostrakit::InstalledAppDetail> AppsScreenModel::selectedDetail() const {
    const ostrakit::InstalledApp* app = selectedApp();
    if (app == nullptr) {
        return std::nullopt;
    }
    const auto& loaded = details_->details();
    const auto found = loaded.find(app->path);
    std::optional<ostrakit::AppUsageDetails> details;
    if (found != loaded.end()) {
        // Details not yet loaded are passed as absent. The detail uses the current calendar, not
        // the one recorded for the rows.
        details = found->second;
    }
    return appModel_->presentation()->appDetail(*app, details, environment_.now(), environment_.calendar(),
                                                environment_.home);
}

std::optional<RemoveAppAction> AppsScreenModel::removeSelectedApp() const {
    if (window_->isPresentingSheet()) {
        return std::nullopt;
    }
    const ostrakit::InstalledApp* app = selectedApp();
    if (app == nullptr) {
        return std::nullopt;
    }
    // The application as it is now: a later scan does not change what the command was offered for.
    return RemoveAppAction{[window = QPointer<MainWindowModel>(window_), app = *app] {
        if (window) {
            window->setRemovalRequest(RemovalRequest{app, RemovalRequest::Mode::uninstall, false});
        }
    }};
}

void AppsScreenModel::requestRemoval(const ostrakit::InstalledApp& app, bool onlyLeftovers) const {
    window_->setRemovalRequest(RemovalRequest{
        app, onlyLeftovers ? RemovalRequest::Mode::leftovers : RemovalRequest::Mode::uninstall, false});
}

void AppsScreenModel::setShown(bool shown) {
    // Repeated calls with the same value do nothing, which keeps refresh and stop paired.
    if (shown == shown_) {
        return;
    }
    shown_ = shown;
    if (shown) {
        details_->refresh();
        // Forgetting the last sort makes followSort() set background loading again after hiding
        // stopped it, even if the sort did not change.
        backgroundSort_.reset();
        followSort();
        // A focus requested while the screen was hidden is taken up now.
        followFocus();
    } else {
        details_->stopBackgroundLoading();
    }
    updateDetailVisibility();
}

void AppsScreenModel::rowShown(const std::string& path) {
    details_->markVisible(path);
}

void AppsScreenModel::rowHidden(const std::string& path) {
    details_->markHidden(path);
}

void AppsScreenModel::followSort() {
    if (!shown_) {
        return;
    }
    const AppSortOrder sort = window_->appFilter().sort;
    // A filter change that keeps the sort leaves the loading as it is.
    if (sort == backgroundSort_) {
        return;
    }
    backgroundSort_ = sort;
    // Sorting by size or last use needs every application's usage details; other sorts load only
    // what is on screen.
    details_->setBackgroundLoading(sort == AppSortOrder::size || sort == AppSortOrder::lastUsed);
}

void AppsScreenModel::followFocus() {
    if (!shown_) {
        return;
    }
    const auto& focused = window_->focusedRecordID();
    if (!focused) {
        return;
    }
    // The focused record stays set, so each later showing selects it again.
    setSelection(*focused);
    emit scrollRequested(QString::fromStdString(*focused));
}

void AppsScreenModel::updateDetailVisibility() {
    std::optional<std::string> path;
    if (shown_) {
        if (const ostrakit::InstalledApp* app = selectedApp()) {
            path = app->path;
        }
    }
    // The path is absent while the screen is hidden or the selection does not resolve. An
    // unchanged path returns early, so each path is marked visible once and hidden once, the old
    // one before the new one.
    if (path == visibleDetailPath_) {
        return;
    }
    if (visibleDetailPath_) {
        details_->markHidden(*visibleDetailPath_);
    }
    visibleDetailPath_ = path;
    if (visibleDetailPath_) {
        details_->markVisible(*visibleDetailPath_);
    }
}

}  // namespace velmora::app
