// The leftover scan of every application of the `large` preset, beside the floor that the same run
// measures: a plain listing (opendir/readdir) of the 14 leftover locations once per application. The
// preset's Library gets what such a Mac holds: a cache folder and a preference file for every
// application and an Application Support folder by name for every third. Reports the ratio to the
// floor as "xFloor".
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "Ostrakit/Foundation/FileSizeCalculator.hpp"
#include "Ostrakit/Leftovers/LeftoverScanner.hpp"
#include "Platform/SystemRoot.hpp"
#include "Simulator/MacPreset.hpp"

namespace {

namespace fs = std::filesystem;

// Holds the large preset Mac with its leftovers, built once, together with the installed apps and
// the host paths of the leftover locations. The floor and the scan share these.
struct LargeMacWithLeftovers {
    fs::path folder;
    std::shared_ptr<const velmora::platform::SystemRoot> root;
    std::vector<ostrakit::InstalledApp> apps;
    std::vector<std::string> locationHostPaths;

    LargeMacWithLeftovers() {
        folder = velmora::bench::makeBenchFolder("velmora-bench-left");
        velmora::sim::MacBuilder::Options options;
        options.toolLinks = false;
        root = std::make_shared<const velmora::platform::SystemRoot>(
            velmora::bench::createPresetMac(folder, velmora::bench::benchPreset(), options));
        auto builder = velmora::sim::MacBuilder::open(folder / "mac");
        velmora::sim::MacBuilder::Batch batch(builder);
        apps = velmora::bench::installedApps(*root, builder);
        int index = 0;
        for (const auto& app : apps) {
            builder.addFile("~/Library/Caches/" + *app.bundleID + "/Cache.db", "x");
            builder.addFile("~/Library/Preferences/" + *app.bundleID + ".plist", "x");
            // The check index++ % 3 == 0 picks apps 0, 3, 6 and so on, so ten apps get four
            // Application Support folders.
            if (index++ % 3 == 0) {
                builder.addFile("~/Library/Application Support/" + app.name + "/daten", "x");
            }
        }
        // Flushing before the locations are resolved puts every added file on disk before anything
        // is listed or scanned.
        builder.flush();
        // These are the host paths of the leftover locations, read once here so the floor's timed
        // listing does no path resolution.
        for (const auto& location : ostrakit::LibraryLayout::current(root).leftoverLocations()) {
            locationHostPaths.push_back(root->resolve(location.directory)->string());
        }
    }
    ~LargeMacWithLeftovers() {
        // Removal errors are ignored at exit.
        std::error_code error;
        fs::remove_all(folder, error);
    }
};

LargeMacWithLeftovers& largeMac() {
    static LargeMacWithLeftovers mac;
    return mac;
}

// Every entry counts, including "." and "..". A location that cannot be opened is skipped and adds
// nothing.
std::size_t listLocationsOnce(const LargeMacWithLeftovers& mac) {
    std::size_t entries = 0;
    for (const std::string& path : mac.locationHostPaths) {
        if (DIR* directory = ::opendir(path.c_str())) {
            while (::readdir(directory) != nullptr) {
                ++entries;
            }
            ::closedir(directory);
        }
    }
    return entries;
}

double floorSeconds() {
    // The floor is measured once per process as the best of three runs, each listing every
    // location once per application.
    static const double seconds = [] {
        const LargeMacWithLeftovers& mac = largeMac();
        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            const auto start = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < mac.apps.size(); ++i) {
                benchmark::DoNotOptimize(listLocationsOnce(mac));
            }
            best = std::min(best,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }();
    return seconds;
}

// This benchmark shows the floor through the framework's own timing, beside the cached figure that
// xFloor divides by.
void BM_Floor_ListLocationsPerApp(benchmark::State& state) {
    const LargeMacWithLeftovers& mac = largeMac();
    for (auto _ : state) {
        for (std::size_t i = 0; i < mac.apps.size(); ++i) {
            benchmark::DoNotOptimize(listLocationsOnce(mac));
        }
    }
    state.counters["apps"] = static_cast<double>(mac.apps.size());
}

void BM_LeftoverScan_EveryApp(benchmark::State& state) {
    const LargeMacWithLeftovers& mac = largeMac();
    // The floor is computed before the timed loop, so building the Mac and measuring the floor
    // stay outside the scan's timing.
    const double floor = floorSeconds();
    const auto sizes = std::make_shared<ostrakit::FileSizeCalculator>(
        mac.root, ostrakit::FileSizeCalculator::leftoverTimeout);
    const auto appSizes = std::make_shared<ostrakit::FileSizeCalculator>(
        mac.root, ostrakit::FileSizeCalculator::applicationTimeout);
    // Two calculators with separate timeouts are used, one for leftovers and one for application
    // sizes.
    const ostrakit::LeftoverScanner scanner(ostrakit::LibraryLayout::current(mac.root), sizes, appSizes);
    std::int64_t iterations = 0;
    double total = 0;
    std::size_t candidates = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The count is reset every iteration, so the counter shows the candidates of a single pass
        // over all apps.
        candidates = 0;
        for (const auto& app : mac.apps) {
            candidates += scanner.scan(app, mac.apps).candidates.size();
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++iterations;
    }
    // For example, 40 ms per pass against an 8 ms floor gives xFloor 5.
    state.counters["xFloor"] = total / static_cast<double>(iterations) / floor;
    state.counters["apps"] = static_cast<double>(mac.apps.size());
    state.counters["candidates"] = static_cast<double>(candidates);
}

}  // namespace

BENCHMARK(BM_Floor_ListLocationsPerApp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// A single iteration, since one pass scans every app of the preset.
BENCHMARK(BM_LeftoverScan_EveryApp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
