// The orphan scan of the `large` preset beside the floor that the same run measures: a plain walk of
// the folders the scan reads (the two application folders to three levels, the 14 leftover locations
// with the status of each entry, the component folders). The preset's Library gets what such a Mac
// holds: a cache folder and a preference file for every installed application, and the remains of 300
// removed applications (caches, preferences, a container and a vendor folder for every tenth). Presence
// is decided by the real resolver: LaunchServices, then Spotlight through the stand-in tools, so the
// scan's floor adds the Spotlight queries no scan can spare, as many at once as the resolver runs.
// Reports the ratio to the floor as "xFloor".
//
// VELMORA_BENCH_SMOKE=1 scans the `demo` preset with 20 removed applications instead, so a smoke run
// takes seconds.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Ostrakit/AppMetadata/BundleLocation.hpp"
#include "Ostrakit/AppMetadata/BundleNameReader.hpp"
#include "Ostrakit/AppMetadata/SecuritySigningInspector.hpp"
#include "Ostrakit/AppMetadata/SpotlightBundleLocator.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Ostrakit/Foundation/FileSizeCalculator.hpp"
#include "Ostrakit/Leftovers/OrphanScanner.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/Workspace.hpp"
#include "Shared/ProcessCommandRunner.hpp"
#include "Simulator/MacPreset.hpp"
#include "Support/ForEachAtOnce.hpp"

namespace {

namespace fs = std::filesystem;

bool smokeRun() {
    const char* smoke = std::getenv("VELMORA_BENCH_SMOKE");
    return smoke != nullptr && std::string(smoke) != "0";
}

struct MacWithOrphans {
    fs::path folder;
    std::shared_ptr<const velmora::platform::SystemRoot> root;
    ostrakit::Snapshot snapshot;
    std::vector<std::string> applicationFolders;
    std::vector<std::string> flatFolders;

    MacWithOrphans() {
        folder = velmora::bench::makeBenchFolder("velmora-bench-orphans");
        const bool smoke = smokeRun();
        root = std::make_shared<const velmora::platform::SystemRoot>(velmora::bench::createPresetMac(
            folder, smoke ? velmora::sim::MacPreset::demo : velmora::sim::MacPreset::large,
            velmora::sim::MacBuilder::Options{}));
        auto builder = velmora::sim::MacBuilder::open(folder / "mac");
        velmora::sim::MacBuilder::Batch batch(builder);
        snapshot.installedApps = velmora::bench::installedApps(*root, builder);
        for (const auto& app : snapshot.installedApps) {
            builder.addFile("~/Library/Caches/" + *app.bundleID + "/Cache.db", "x");
            builder.addFile("~/Library/Preferences/" + *app.bundleID + ".plist", "x");
        }
        const int removed = smoke ? 20 : 300;
        for (int index = 0; index < removed; ++index) {
            const std::string vendor = "verlassen" + std::to_string(index / 10);
            const std::string identifier = "de." + vendor + ".app" + std::to_string(index);
            builder.addFile("~/Library/Caches/" + identifier + "/Cache.db", "x");
            builder.addFile("~/Library/Preferences/" + identifier + ".plist", "x");
            builder.addFile("~/Library/Containers/" + identifier + ".helfer/Data/daten", "x");
            if (index % 10 == 0) {
                builder.addFile("~/Library/Application Support/" + vendor + "/daten", "x");
            }
        }
        builder.flush();
        snapshot.baselineSources = {ostrakit::SourceID::apps()};

        const auto layout = ostrakit::LibraryLayout::current(root);
        for (const std::string& applications : layout.applicationFolders()) {
            applicationFolders.push_back(root->resolve(applications)->string());
        }
        for (const auto& location : layout.leftoverLocations()) {
            flatFolders.push_back(root->resolve(location.directory)->string());
        }
        for (const std::string& components : layout.componentFolders()) {
            flatFolders.push_back(root->resolve(components)->string());
        }
    }
    ~MacWithOrphans() {
        std::error_code error;
        fs::remove_all(folder, error);
    }
};

MacWithOrphans& mac() {
    static MacWithOrphans made;
    return made;
}

std::size_t walk(const std::string& path, int depth) {
    std::size_t entries = 0;
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) {
        return 0;
    }
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        ++entries;
        const std::string child = path + "/" + entry->d_name;
        struct stat status {};
        if (::lstat(child.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && depth > 0 &&
            !child.ends_with(".app")) {
            entries += walk(child, depth - 1);
        }
    }
    ::closedir(directory);
    return entries;
}

std::size_t plainWalk(const MacWithOrphans& mac) {
    std::size_t entries = 0;
    for (const std::string& path : mac.applicationFolders) {
        entries += walk(path, 3);
    }
    for (const std::string& path : mac.flatFolders) {
        entries += walk(path, 0);
    }
    return entries;
}

void BM_Floor_PlainWalk(benchmark::State& state) {
    mac();
    std::size_t entries = 0;
    for (auto _ : state) {
        entries = plainWalk(mac());
    }
    state.counters["entries"] = static_cast<double>(entries);
}

// A new resolver each time: a scan must not profit from an earlier scan's Spotlight answers.
std::shared_ptr<ostrakit::AppResolver> freshResolver(const MacWithOrphans& made,
                                                     std::shared_ptr<const velmora::shared::CommandRunning> runner) {
    const auto now = [] { return velmora::support::Date{0}; };
    return std::make_shared<ostrakit::AppResolver>(
        made.root,
        std::make_shared<ostrakit::WorkspaceBundleLocator>(
            std::make_shared<velmora::platform::SimulatedWorkspace>(made.root, "de.quenlid.Velmora")),
        std::make_shared<ostrakit::SecuritySigningInspector>(made.root, std::chrono::seconds(10),
                                                             std::make_shared<ostrakit::BlockingCallGuard>(4)),
        std::make_shared<ostrakit::SpotlightBundleLocator>(std::move(runner), std::chrono::seconds(10), now),
        std::make_shared<ostrakit::BundleNameReader>(made.root, [] { return std::vector<std::string>{"de"}; }), now,
        3600);
}

ostrakit::OrphanScanner scannerOf(const MacWithOrphans& made, std::shared_ptr<ostrakit::AppResolving> resolver) {
    return ostrakit::OrphanScanner(
        ostrakit::LibraryLayout::current(made.root), std::move(resolver),
        std::make_shared<ostrakit::FileSizeCalculator>(made.root, ostrakit::FileSizeCalculator::leftoverTimeout),
        [] { return std::vector<std::string>{"de"}; });
}

// Every distinct identifier the walk keeps: here each is asked, for every bucket's application is gone.
std::vector<std::string> walkedIdentifiers(const MacWithOrphans& made) {
    const ostrakit::OrphanScanner scanner = scannerOf(made, freshResolver(made, nullptr));
    const auto inventory = ostrakit::OrphanInventory::build(made.snapshot, scanner.layout(),
                                                            [] { return std::vector<std::string>{"de"}; });
    std::vector<std::string> identifiers;
    std::set<std::string> seen;
    for (const auto& entry : scanner.collectEntries(inventory).entries) {
        if (seen.insert(entry.identifier).second) {
            identifiers.push_back(entry.identifier);
        }
    }
    return identifiers;
}

// The scan beside its floor, the two alternating in every iteration: the plain walk, then the indexing
// probe and one Spotlight query for every identifier, as many at once as the resolver may run.
void BM_OrphanScan(benchmark::State& state) {
    MacWithOrphans& made = mac();
    const auto runner = std::make_shared<velmora::shared::ProcessCommandRunner>(made.root);
    const std::vector<std::string> identifiers = walkedIdentifiers(made);
    std::optional<ostrakit::OrphanScanner> scanner;
    std::size_t groups = 0;
    std::size_t files = 0;
    velmora::bench::compareWithFloor(
        state,
        [&] {
            benchmark::DoNotOptimize(plainWalk(made));
            benchmark::DoNotOptimize(runner->run("/usr/bin/mdutil", {"-s", "/System/Volumes/Data"}));
            velmora::support::forEachAtOnce(
                identifiers.size(), ostrakit::AppResolver::maximumInFlight(), [&](std::size_t index) {
                    benchmark::DoNotOptimize(
                        runner->run("/usr/bin/mdfind", {"kMDItemCFBundleIdentifier == '" + identifiers[index] + "'c"}));
                });
        },
        [&] {
            const ostrakit::OrphanScanResult result = scanner->scan(made.snapshot);
            groups = result.groups.size();
            files = result.candidates().size();
        },
        [&] {
            scanner.reset();
            scanner.emplace(scannerOf(made, freshResolver(made, runner)));
        });
    state.counters["lookups"] = static_cast<double>(identifiers.size());
    state.counters["groups"] = static_cast<double>(groups);
    state.counters["files"] = static_cast<double>(files);
}

}  // namespace

BENCHMARK(BM_Floor_PlainWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OrphanScan)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(velmora::bench::iterations(3));
