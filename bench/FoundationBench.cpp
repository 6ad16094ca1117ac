// The size walk and the bundle fingerprint on the `large` preset, each beside the floor that the same
// tree costs without us: `du` and a bare fts walk for the size, bare lstat/stat calls for the
// fingerprints. Every measured benchmark reports its ratio to its floor as "xFloor".
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fts.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Ostrakit/Foundation/FileFingerprint.hpp"
#include "Ostrakit/Foundation/FileSizeCalculator.hpp"
#include "Platform/SystemRoot.hpp"
#include "Simulator/MacPreset.hpp"

namespace {

namespace fs = std::filesystem;
using ostrakit::FileFingerprint;
using ostrakit::FileSizeCalculator;

// The large Mac, built once per run in a temp folder and removed at the end.
struct LargeMacFixture {
    fs::path folder;
    std::shared_ptr<const velmora::platform::SystemRoot> root;
    std::vector<std::string> bundles;  // Mac paths of /Applications/*.app

    LargeMacFixture() {
        std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder = pattern;
        velmora::sim::MacBuilder::Options options;
        options.toolLinks = false;
        velmora::sim::MacPresets::create(folder / "root", velmora::sim::MacPreset::large,
                                         velmora::sim::MacPresets::defaultSeed, options);
        root = std::make_shared<const velmora::platform::SystemRoot>(folder / "root");
        for (const auto& entry : fs::directory_iterator(host("/Applications"))) {
            if (entry.path().extension() == ".app") {
                bundles.push_back("/Applications/" + entry.path().filename().string());
            }
        }
        std::sort(bundles.begin(), bundles.end());
    }
    ~LargeMacFixture() {
        std::error_code error;
        fs::remove_all(folder, error);
    }
    fs::path host(const std::string& macPath) const { return *root->resolve(macPath); }
};

LargeMacFixture& largeMac() {
    static LargeMacFixture fixture;
    return fixture;
}

// Seconds one call of `work` takes at best of a few runs, measured once per name.
double floorSeconds(const std::function<void()>& work) {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Runs the measured loop and reports its time per iteration against the floor.
template <class Work>
void measureAgainst(benchmark::State& state, double floor, Work&& work) {
    std::int64_t iterations = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        work();
        ++iterations;
    }
    const double perIteration =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(iterations);
    state.counters["xFloor"] = perIteration / floor;
}

std::int64_t duBytes(const fs::path& path) {
    const std::string command = "du -s --block-size=1 '" + path.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    long long bytes = -1;
    if (!pipe || std::fscanf(pipe.get(), "%lld", &bytes) != 1) {
        throw std::runtime_error("du failed");
    }
    return bytes;
}

std::int64_t bareFtsBytes(const fs::path& path) {
    std::string cPath = path.string();
    char* paths[] = {cPath.data(), nullptr};
    FTS* walk = ::fts_open(paths, FTS_NOCHDIR | FTS_PHYSICAL | FTS_XDEV, nullptr);
    std::int64_t total = 0;
    while (FTSENT* entry = ::fts_read(walk)) {
        if (entry->fts_info == FTS_F) {
            total += static_cast<std::int64_t>(entry->fts_statp->st_blocks) * 512;
        }
    }
    ::fts_close(walk);
    return total;
}

void BM_SizeWalkFloor_du(benchmark::State& state) {
    const fs::path applications = largeMac().host("/Applications");
    for (auto _ : state) {
        benchmark::DoNotOptimize(duBytes(applications));
    }
}

void BM_SizeWalkFloor_bareFts(benchmark::State& state) {
    const fs::path applications = largeMac().host("/Applications");
    for (auto _ : state) {
        benchmark::DoNotOptimize(bareFtsBytes(applications));
    }
}

void BM_SizeWalk_countAllocatedBytes(benchmark::State& state) {
    auto& mac = largeMac();
    const fs::path applications = mac.host("/Applications");
    const double floor = floorSeconds([&] { benchmark::DoNotOptimize(bareFtsBytes(applications)); });
    velmora::support::SystemContinuousClock clock;
    measureAgainst(state, floor, [&] {
        benchmark::DoNotOptimize(FileSizeCalculator::countAllocatedBytes(
            *mac.root, "/Applications", clock.now() + std::chrono::hours(1), [] { return false; }, clock));
    });
}

// The whole measurement as the app runs it: under the shared guard, on a thread of its own.
void BM_SizeWalk_calculatorPerBundle(benchmark::State& state) {
    auto& mac = largeMac();
    const double floor = floorSeconds([&] {
        for (const auto& bundle : mac.bundles) {
            benchmark::DoNotOptimize(bareFtsBytes(mac.host(bundle)));
        }
    });
    FileSizeCalculator calculator(mac.root, FileSizeCalculator::applicationTimeout);
    measureAgainst(state, floor, [&] {
        for (const auto& bundle : mac.bundles) {
            benchmark::DoNotOptimize(calculator.measureBlocking(bundle));
        }
    });
    state.counters["bundles"] = static_cast<double>(mac.bundles.size());
}

// What a bundle fingerprint has to ask the file system at least: the folder and the file inside.
void bareFingerprintCalls(const std::vector<fs::path>& hostBundles) {
    struct stat status {};
    for (const auto& bundle : hostBundles) {
        ::lstat(bundle.c_str(), &status);
        if (::lstat((bundle / "Contents/_CodeSignature/CodeResources").c_str(), &status) != 0) {
            ::lstat((bundle / "Contents/Info.plist").c_str(), &status);
        }
        benchmark::DoNotOptimize(status);
    }
}

void BM_BundleFingerprintFloor_stat(benchmark::State& state) {
    auto& mac = largeMac();
    std::vector<fs::path> hostBundles;
    for (const auto& bundle : mac.bundles) {
        hostBundles.push_back(mac.host(bundle));
    }
    for (auto _ : state) {
        bareFingerprintCalls(hostBundles);
    }
}

void BM_BundleFingerprint_ofBundle(benchmark::State& state) {
    auto& mac = largeMac();
    std::vector<fs::path> hostBundles;
    for (const auto& bundle : mac.bundles) {
        hostBundles.push_back(mac.host(bundle));
    }
    const double floor = floorSeconds([&] { bareFingerprintCalls(hostBundles); });
    measureAgainst(state, floor, [&] {
        for (const auto& bundle : mac.bundles) {
            benchmark::DoNotOptimize(FileFingerprint::ofBundle(*mac.root, bundle));
        }
    });
    state.counters["bundles"] = static_cast<double>(mac.bundles.size());
}

// du runs in a child process and the calculator waits for its own threads: wall time is what counts.
BENCHMARK(BM_SizeWalkFloor_du)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SizeWalkFloor_bareFts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SizeWalk_countAllocatedBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SizeWalk_calculatorPerBundle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BundleFingerprintFloor_stat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BundleFingerprint_ofBundle)->Unit(benchmark::kMillisecond);

}  // namespace
