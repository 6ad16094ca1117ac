#include "Ostrakit/Presentation/AppInventoryPresenter.hpp"

namespace ostrakit {

std::vector<InstalledAppRow> AppInventoryPresenter::rows(const std::vector<InstalledApp>& apps,
                                                         const AppListFilter::DetailsByPath& details,
                                                         const AppListFilter::SeverityLookup& severity,
                                                         std::string_view search, const AppListFilter& filter,
                                                         velmora::support::Date now,
                                                         const velmora::support::Calendar& calendar) {
    const std::vector<AppListEntry> entries = filter.entries(apps, details, severity, search);
    std::vector<InstalledAppRow> rows;
    rows.reserve(entries.size());
    for (const AppListEntry& entry : entries) {
        rows.emplace_back(*entry.app, entry.details, entry.severity, now, calendar);
    }
    return rows;
}

}  // namespace ostrakit
