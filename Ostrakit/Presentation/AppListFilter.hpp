#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Ostrakit/AppMetadata/AppDetailsLoader.hpp"
#include "Ostrakit/Monitoring/RiskFinding.hpp"
#include "Ostrakit/Records/InstalledApp.hpp"
#include "Ostrakit/Records/SharedRecords.hpp"
#include "Support/RawValueEnum.hpp"

namespace ostrakit {

enum class AppSortOrder { name, size, lastUsed };
enum class AppOriginFilter { all, appStore, homebrew, apple, direct };
enum class AppArchitectureFilter { all, appleSilicon, intel, universal };

// One application that stays in the list, with what its row is built from. Points into the list of
// applications handed to AppListFilter::entries, which must outlive it.
struct AppListEntry {
    const InstalledApp* app = nullptr;
    AppUsageDetails details;
    std::optional<RiskFinding::Severity> severity;
};

// The installed-apps list's filter settings and how they narrow and order the applications: origin,
// architecture, only flagged applications, a search text and the sort order. Pure.
struct AppListFilter {
    using SeverityLookup = std::function<std::optional<RiskFinding::Severity>(const std::string& recordID)>;
    using DetailsByPath = std::map<std::string, AppUsageDetails, std::less<>>;

    AppOriginFilter origin = AppOriginFilter::all;
    AppArchitectureFilter architecture = AppArchitectureFilter::all;
    bool onlyFlagged = false;
    AppSortOrder sort = AppSortOrder::name;

    // "Name", "Größe", "Zuletzt benutzt".
    static std::string_view title(AppSortOrder order);
    // "Alle Herkünfte", "App Store", "Homebrew", "Apple", "Direkt".
    static std::string_view title(AppOriginFilter origin);
    // "Alle Architekturen", "Apple Silicon", "Intel", "Universal".
    static std::string_view title(AppArchitectureFilter architecture);

    // Origin and architecture: an unverified origin passes only "all", a universal application is
    // neither Apple Silicon nor Intel, an unknown architecture passes only "all".
    bool admits(const InstalledApp& app) const;

    // The applications that pass origin, architecture, the search (trimmed; name, bundle identifier,
    // developer name and cask, ignoring case and diacritics) and, when asked, having a finding; in
    // display order. Applications without loaded details get empty ones.
    std::vector<AppListEntry> entries(const std::vector<SharedInstalledApp>& apps, const DetailsByPath& details,
                                      const SeverityLookup& severity, std::string_view search) const;
    std::vector<AppListEntry> entries(const std::vector<InstalledApp>& apps, const DetailsByPath& details,
                                      const SeverityLookup& severity, std::string_view search) const;

    // Puts entries in display order for `order`: by name (case, diacritics ignored, digit runs by value,
    // then the path in plain order), or largest / most recently used first with unknown values last
    // and ties by name.
    static void sortEntries(std::vector<AppListEntry>& entries, AppSortOrder order);

    friend bool operator==(const AppListFilter&, const AppListFilter&) = default;

  private:
    template <class Apps>
    std::vector<AppListEntry> entriesOf(const Apps& apps, const DetailsByPath& details, const SeverityLookup& severity,
                                        std::string_view search) const;
};

}  // namespace ostrakit

template <>
struct velmora::support::RawValueTraits<ostrakit::AppSortOrder> {
    using T = ostrakit::AppSortOrder;
    static constexpr std::string_view typeName = "AppSortOrder";
    static constexpr std::array cases{
        std::pair{T::name, std::string_view{"name"}},
        std::pair{T::size, std::string_view{"size"}},
        std::pair{T::lastUsed, std::string_view{"lastUsed"}},
    };
};

template <>
struct velmora::support::RawValueTraits<ostrakit::AppOriginFilter> {
    using T = ostrakit::AppOriginFilter;
    static constexpr std::string_view typeName = "AppOriginFilter";
    static constexpr std::array cases{
        std::pair{T::all, std::string_view{"all"}},
        std::pair{T::appStore, std::string_view{"appStore"}},
        std::pair{T::homebrew, std::string_view{"homebrew"}},
        std::pair{T::apple, std::string_view{"apple"}},
        std::pair{T::direct, std::string_view{"direct"}},
    };
};

template <>
struct velmora::support::RawValueTraits<ostrakit::AppArchitectureFilter> {
    using T = ostrakit::AppArchitectureFilter;
    static constexpr std::string_view typeName = "AppArchitectureFilter";
    static constexpr std::array cases{
        std::pair{T::all, std::string_view{"all"}},
        std::pair{T::appleSilicon, std::string_view{"appleSilicon"}},
        std::pair{T::intel, std::string_view{"intel"}},
        std::pair{T::universal, std::string_view{"universal"}},
    };
};

template <>
struct std::hash<ostrakit::AppListFilter> {
    std::size_t operator()(const ostrakit::AppListFilter& value) const;
};
