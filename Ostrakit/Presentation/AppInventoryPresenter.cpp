/*
 * Turns the installed applications into the rows the apps screen draws. The filter first picks and
 * orders the entries, then each entry becomes one row with its details, its severity, the current
 * date and the calendar. The two overloads differ only in the kind of list they read, and both end
 * in the same row building.
 */
#include "Ostrakit/Presentation/AppInventoryPresenter.hpp"

namespace ostrakit {

namespace {

// Rows keep the entries' order. Each row is built from the application its entry points to, so the
// list the entries came from must still be alive here.
std::vector<InstalledAppRow> rowsOf(const std::vector<AppListEntry>& entries, velmora::support::Date now,
                                    const velmora::support::Calendar& calendar) {
    std::vector<InstalledAppRow> rows;
    rows.reserve(entries.size());
    for (const AppListEntry& entry : entries) {
        rows.emplace_back(*entry.app, entry.details, entry.severity, now, calendar);
    }
    return rows;
}

}  // namespace

std::vector<InstalledAppRow> AppInventoryPresenter::rows(const std::vector<InstalledApp>& apps,
                                                         const AppListFilter::DetailsByPath& details,
                                                         const AppListFilter::SeverityLookup& severity,
                                                         std::string_view search, const AppListFilter& filter,
                                                         velmora::support::Date now,
                                                         const velmora::support::Calendar& calendar) {
    // The entries point into `apps`, which is alive for the whole call, so the rows are made
    // before the temporary entries go away.
    return rowsOf(filter.entries(apps, details, severity, search), now, calendar);
}

std::vector<InstalledAppRow> AppInventoryPresenter::rows(const std::vector<SharedInstalledApp>& apps,
                                                         const AppListFilter::DetailsByPath& details,
                                                         const AppListFilter::SeverityLookup& severity,
                                                         std::string_view search, const AppListFilter& filter,
                                                         velmora::support::Date now,
                                                         const velmora::support::Calendar& calendar) {
    return rowsOf(filter.entries(apps, details, severity, search), now, calendar);
}

}  // namespace ostrakit
