// The list filters of the screens on the large Mac's records, each beside a floor timed in the same
// iterations:
//  - ListFilter/SearchApps, ListFilter/SearchAutostart: one keystroke in the search field, that is
//    the apps list filtered (and ordered by name) or the autostart items filtered by a search text.
//    The floor looks for the same text in the same fields with a plain, case-sensitive find. The goal
//    is an absolute one: work_ms at most 2.
//  - ListFilter/SortApps/<order>: the apps list ordered by name, size or last use; the floor orders
//    the same entries by their path as a plain string. The goal is xFloor at most 3.
//
// The applications are read from the bundles' Info.plists, the autostart items from the launchd
// property lists, each owned by the application its plist names; sizes and last uses are made up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "Ostrakit/Presentation/AppListFilter.hpp"
#include "Ostrakit/Presentation/InventoryFilter.hpp"

namespace {

namespace fs = std::filesystem;
using ostrakit::AppListEntry;
using ostrakit::AppListFilter;
using ostrakit::AppSortOrder;
using velmora::support::PlistValue;

struct Records {
    std::vector<ostrakit::InstalledApp> apps;
    AppListFilter::DetailsByPath details;
    std::vector<ostrakit::AutostartItem> items;

    Records() {
        const auto& mac = velmora::bench::benchMac();
        std::map<std::string, ostrakit::AppIdentity> owners;
        for (const std::string& bundle : mac.bundles) {
            const fs::path plist = mac.host(bundle) / "Contents/Info.plist";
            const auto info = fs::is_regular_file(plist)
                                  ? PlistValue::tryParse(velmora::support::readFile(plist, 1 << 20))
                                  : std::nullopt;
            const std::string* identifier = info ? info->stringForKey("CFBundleIdentifier") : nullptr;
            const std::string* name = info ? info->stringForKey("CFBundleName") : nullptr;
            if (identifier == nullptr || name == nullptr) {
                continue;
            }
            ostrakit::InstalledApp& app = apps.emplace_back();
            app.path = bundle;
            app.bundleID = *identifier;
            app.name = *name;
            app.signing.kind = ostrakit::SigningInfo::Kind::developerID;
            app.signing.developerName = "Entwickler " + std::to_string(apps.size() % 97);
            owners.emplace(*identifier, ostrakit::AppIdentity{app.bundleID, app.path, app.name, app.signing,
                                                              ostrakit::Presence::present});
            // Two in three have loaded details; sizes and dates repeat, so ties go by name.
            if (apps.size() % 3 != 0) {
                details.emplace(app.path,
                                ostrakit::AppUsageDetails{
                                    static_cast<std::int64_t>(apps.size() % 50) * 1'000'000,
                                    velmora::support::Date{static_cast<double>(apps.size() % 40) * 86'400}});
            }
        }
        const struct {
            const char* folder;
            ostrakit::AutostartKind kind;
            ostrakit::AutostartDomain domain;
        } folders[] = {
            {"/Users/anna/Library/LaunchAgents", ostrakit::AutostartKind::launchAgent,
             ostrakit::AutostartDomain::user},
            {"/Library/LaunchAgents", ostrakit::AutostartKind::launchAgent,
             ostrakit::AutostartDomain::system},
            {"/Library/LaunchDaemons", ostrakit::AutostartKind::launchDaemon,
             ostrakit::AutostartDomain::system},
        };
        for (const auto& folder : folders) {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(mac.host(folder.folder), error)) {
                const auto plist = PlistValue::tryParse(velmora::support::readFile(entry.path(), 1 << 20));
                const std::string* label = plist ? plist->stringForKey("Label") : nullptr;
                if (label == nullptr) {
                    continue;
                }
                ostrakit::AutostartItem& item = items.emplace_back();
                item.kind = folder.kind;
                item.domain = folder.domain;
                item.label = *label;
                item.isEnabled = true;
                item.plistPath = std::string(folder.folder) + "/" + entry.path().filename().string();
                const PlistValue* associated = plist->get("AssociatedBundleIdentifiers");
                const auto* identifiers = associated != nullptr ? associated->array() : nullptr;
                if (identifiers != nullptr && !identifiers->empty() &&
                    identifiers->front().string() != nullptr) {
                    if (const auto owner = owners.find(*identifiers->front().string());
                        owner != owners.end()) {
                        item.owner = owner->second;
                    }
                }
            }
        }
    }
};

const Records& records() {
    static const Records value;
    return value;
}

// The first keystroke, the heaviest: most names and labels hold an "e", so nearly every record stays
// (and the apps list orders nearly all of them).
constexpr const char* query = "e";

bool plainlyContains(const std::string& text) {
    return text.find(query) != std::string::npos;
}

void SearchApps(benchmark::State& state) {
    const Records& all = records();
    const AppListFilter filter;
    std::size_t kept = 0;
    velmora::bench::compareWithFloor(
        state,
        [&] {
            std::vector<const ostrakit::InstalledApp*> found;
            for (const auto& app : all.apps) {
                if (plainlyContains(app.name) || plainlyContains(*app.bundleID) ||
                    plainlyContains(*app.signing.developerName)) {
                    found.push_back(&app);
                }
            }
            benchmark::DoNotOptimize(found);
        },
        [&] {
            const auto entries = filter.entries(all.apps, all.details, nullptr, query);
            kept = entries.size();
            benchmark::DoNotOptimize(entries);
        });
    state.counters["apps"] = static_cast<double>(all.apps.size());
    state.counters["kept"] = static_cast<double>(kept);
}

void SearchAutostart(benchmark::State& state) {
    const Records& all = records();
    std::size_t kept = 0;
    velmora::bench::compareWithFloor(
        state,
        [&] {
            std::vector<const ostrakit::AutostartItem*> found;
            for (const auto& item : all.items) {
                if (plainlyContains(item.label) || (item.owner && (plainlyContains(item.owner->displayName) ||
                                                                   plainlyContains(*item.owner->bundleID)))) {
                    found.push_back(&item);
                }
            }
            benchmark::DoNotOptimize(found);
        },
        [&] {
            const ostrakit::InventoryFilter filter(query, ostrakit::GrantStateFilter::all,
                                                   ostrakit::ScopeFilter::all, false);
            const auto found = filter.kept(all.items, nullptr);
            kept = found.size();
            benchmark::DoNotOptimize(found);
        });
    state.counters["items"] = static_cast<double>(all.items.size());
    state.counters["kept"] = static_cast<double>(kept);
}

void SortApps(benchmark::State& state) {
    const Records& all = records();
    const auto order = static_cast<AppSortOrder>(state.range(0));
    const auto unsorted = AppListFilter{}.entries(all.apps, all.details, nullptr, "");
    std::vector<AppListEntry> work;
    std::vector<AppListEntry> floor;
    velmora::bench::compareWithFloor(
        state,
        [&] {
            std::stable_sort(floor.begin(), floor.end(), [](const AppListEntry& a, const AppListEntry& b) {
                return a.app->path < b.app->path;
            });
            benchmark::DoNotOptimize(floor);
        },
        [&] {
            AppListFilter::sortEntries(work, order);
            benchmark::DoNotOptimize(work);
        },
        [&] {
            // Each run starts from the same shuffled order.
            work = unsorted;
            std::reverse(work.begin(), work.end());
            std::rotate(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(work.size() / 3),
                        work.end());
            floor = work;
        });
    state.SetLabel(std::string(velmora::support::rawValue(order)));
}

}  // namespace

BENCHMARK(SearchApps)
    ->Name("ListFilter/SearchApps")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(velmora::bench::iterations(50));
BENCHMARK(SearchAutostart)
    ->Name("ListFilter/SearchAutostart")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(velmora::bench::iterations(50));
BENCHMARK(SortApps)
    ->Name("ListFilter/SortApps")
    ->Arg(static_cast<int>(AppSortOrder::name))
    ->Arg(static_cast<int>(AppSortOrder::size))
    ->Arg(static_cast<int>(AppSortOrder::lastUsed))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(velmora::bench::iterations(30));
