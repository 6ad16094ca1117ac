#pragma once

#include <string_view>
#include <vector>

#include "Ostrakit/Presentation/AppListFilter.hpp"
#include "Ostrakit/Presentation/InstalledAppRow.hpp"
#include "Ostrakit/Records/InstalledApp.hpp"
#include "Support/Calendar.hpp"
#include "Support/Date.hpp"

namespace ostrakit {

// The installed-apps list as the apps screen draws it. Pure.
struct AppInventoryPresenter {
    // The rows of the applications the filter and the search keep, in the filter's order. `severity`
    // answers by record identifier (an application's path); applications without loaded details get
    // rows without size and last use.
    static std::vector<InstalledAppRow> rows(const std::vector<InstalledApp>& apps,
                                             const AppListFilter::DetailsByPath& details,
                                             const AppListFilter::SeverityLookup& severity, std::string_view search,
                                             const AppListFilter& filter, velmora::support::Date now,
                                             const velmora::support::Calendar& calendar);
    static std::vector<InstalledAppRow> rows(const std::vector<SharedInstalledApp>& apps,
                                             const AppListFilter::DetailsByPath& details,
                                             const AppListFilter::SeverityLookup& severity, std::string_view search,
                                             const AppListFilter& filter, velmora::support::Date now,
                                             const velmora::support::Calendar& calendar);
};

}  // namespace ostrakit
