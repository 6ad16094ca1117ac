// What every benchmark shares: the simulated Mac it runs on, built once per run, and the comparison of
// each measured piece of work with its floor, both timed in the same iterations.
//
// VELMORA_BENCH_PRESET chooses the preset (large by default) and VELMORA_BENCH_ITERATIONS, when set,
// the iterations of every benchmark; CI runs each once on demo as a smoke check, where the figures
// mean nothing.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Ostrakit/Records/InstalledApp.hpp"
#include "Platform/SystemRoot.hpp"
#include "Simulator/MacBuilder.hpp"
#include "Simulator/MacPreset.hpp"
#include "Support/FileIO.hpp"
#include "Support/PlistValue.hpp"

namespace velmora::bench {

namespace fs = std::filesystem;

// The iterations of a benchmark: its own number, or the one VELMORA_BENCH_ITERATIONS sets for all.
inline benchmark::IterationCount iterations(benchmark::IterationCount own) {
    const char* configured = std::getenv("VELMORA_BENCH_ITERATIONS");
    const long long count = configured != nullptr ? std::atoll(configured) : 0;
    return count > 0 ? count : own;
}

inline sim::MacPreset benchPreset() {
    const char* name = std::getenv("VELMORA_BENCH_PRESET");
    if (name == nullptr || *name == '\0') {
        return sim::MacPreset::large;
    }
    const auto preset = sim::parseMacPreset(name);
    if (!preset) {
        throw std::runtime_error(std::string("unknown preset in VELMORA_BENCH_PRESET: ") + name);
    }
    return *preset;
}

// A new, empty temp folder named after `prefix` (followed by a unique tail); its user removes it.
inline fs::path makeBenchFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

// A preset Mac built at <folder>/mac with the default seed; returns its root.
inline fs::path createPresetMac(const fs::path& folder, sim::MacPreset preset,
                                const sim::MacBuilder::Options& options) {
    const fs::path mac = folder / "mac";
    sim::MacPresets::create(mac, preset, sim::MacPresets::defaultSeed, options);
    return mac;
}

// The apps of /Applications and ~/Applications as a scan records them, in listing order: identifier and
// name from their Info.plist, signed by a developer with the team of their signature record.
inline std::vector<ostrakit::InstalledApp> installedApps(const platform::SystemRoot& root,
                                                         const sim::MacBuilder& builder) {
    std::vector<ostrakit::InstalledApp> apps;
    for (const char* applications : {"/Applications", "/Users/anna/Applications"}) {
        for (const auto& entry : fs::directory_iterator(*root.resolve(applications))) {
            // Links and wrapped iOS apps have no Info.plist of their own where a bundle has it.
            if (entry.path().extension() != ".app" || entry.is_symlink() ||
                !fs::is_regular_file(entry.path() / "Contents/Info.plist")) {
                continue;
            }
            const auto info = support::PlistValue::tryParse(
                support::readFile(entry.path() / "Contents/Info.plist", 1 << 20));
            const std::string* identifier = info ? info->stringForKey("CFBundleIdentifier") : nullptr;
            const std::string* name = info ? info->stringForKey("CFBundleName") : nullptr;
            if (identifier == nullptr || name == nullptr) {
                continue;
            }
            ostrakit::InstalledApp& app = apps.emplace_back();
            app.path = std::string(applications) + "/" + entry.path().filename().string();
            app.bundleID = *identifier;
            app.name = *name;
            app.signing.kind = ostrakit::SigningInfo::Kind::developerID;
            if (const auto signature = builder.signatures().byPath.find(app.path);
                signature != builder.signatures().byPath.end()) {
                app.signing.teamID = signature->second.teamIdentifier;
            }
        }
    }
    return apps;
}

// The Mac of this run in a temp folder, removed at the end; its bundles are the .app folders in
// /Applications and in the console user's ~/Applications.
struct BenchMac {
    fs::path folder;
    std::shared_ptr<const platform::SystemRoot> root;
    std::vector<std::string> bundles;                  // Mac paths, sorted
    std::vector<std::vector<fs::path>> filesOfBundle;  // host paths of every regular file, per bundle

    BenchMac() {
        folder = makeBenchFolder("velmora-bench");
        sim::MacBuilder::Options options;
        options.toolLinks = false;
        root = std::make_shared<const platform::SystemRoot>(createPresetMac(folder, benchPreset(), options));
        for (const char* applications : {"/Applications", "/Users/anna/Applications"}) {
            const auto host = root->resolve(applications);
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(*host, error)) {
                // App links (to another folder, another volume or nowhere) are no bundles of their own.
                if (entry.path().extension() == ".app" && !entry.is_symlink()) {
                    bundles.push_back(std::string(applications) + "/" + entry.path().filename().string());
                }
            }
        }
        std::sort(bundles.begin(), bundles.end());
        for (const auto& bundle : bundles) {
            auto& files = filesOfBundle.emplace_back();
            for (const auto& file : fs::recursive_directory_iterator(host(bundle))) {
                if (file.is_regular_file() && !file.is_symlink()) {
                    files.push_back(file.path());
                }
            }
        }
        // Written back, so that the page cache can let go of every page when a benchmark asks it to.
        ::sync();
        // Aged as an installed Mac's files are: a signature registry changed in the last seconds is
        // parsed afresh for every question (see CodeSigning), which no real scan meets.
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    ~BenchMac() {
        std::error_code error;
        fs::remove_all(folder, error);
    }
    BenchMac(const BenchMac&) = delete;
    BenchMac& operator=(const BenchMac&) = delete;

    fs::path host(const std::string& macPath) const { return *root->resolve(macPath); }

    std::vector<fs::path> allFiles() const {
        std::vector<fs::path> all;
        for (const auto& files : filesOfBundle) {
            all.insert(all.end(), files.begin(), files.end());
        }
        return all;
    }
};

inline BenchMac& benchMac() {
    static BenchMac mac;
    return mac;
}

// Drops the files' pages from the page cache (a cold read follows); folders and inodes stay cached.
inline void evictFromPageCache(const std::vector<fs::path>& files) {
    for (const auto& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
}

template <class Work>
double secondsOf(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time used so far by this process's threads (`ownThreads`) or by its waited-for children, in
// seconds. On a machine where every core is busy, wall time says little about which side did the work.
inline double processorSeconds(bool ownThreads) {
    struct rusage usage {};
    ::getrusage(ownThreads ? RUSAGE_SELF : RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Page faults this process has taken so far. On a virtual machine each first touch of a page can cost
// more than the work done with it, and the time shows up in whatever instruction touched the page.
inline long ownPageFaults() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Times `work` and adds the processor time it took, in this process and in the tools it ran, and the
// page faults of this process.
struct ProcessorTime {
    double ownSeconds = 0;
    double toolSeconds = 0;
    long ownFaults = 0;

    template <class Work>
    double timed(Work&& work) {
        const double own = processorSeconds(true);
        const double tools = processorSeconds(false);
        const long faults = ownPageFaults();
        const double seconds = secondsOf(std::forward<Work>(work));
        ownSeconds += processorSeconds(true) - own;
        toolSeconds += processorSeconds(false) - tools;
        ownFaults += ownPageFaults() - faults;
        return seconds;
    }
    // Per iteration: milliseconds as "<prefix>OwnCpuMs" and "<prefix>ToolCpuMs", page faults as
    // "<prefix>OwnFaults".
    void report(benchmark::State& state, const std::string& prefix, std::size_t iterations) const {
        const double per = iterations == 0 ? 0 : 1000.0 / static_cast<double>(iterations);
        state.counters[prefix + "OwnCpuMs"] = ownSeconds * per;
        state.counters[prefix + "ToolCpuMs"] = toolSeconds * per;
        state.counters[prefix + "OwnFaults"] =
            iterations == 0 ? 0 : static_cast<double>(ownFaults) / static_cast<double>(iterations);
    }
};

// Times the floor and the work alternately in every iteration, so both see the same machine, and
// reports the work's time per iteration (manual time) and, as counters, the ratio of the medians
// ("xFloor"), the ratio of the minima ("xFloorMin") and both medians in milliseconds.
// `prepare` runs untimed before each of the two (to empty the page cache, for instance).
template <class Floor, class Work, class Prepare>
void compareWithFloor(benchmark::State& state, Floor&& floor, Work&& work, Prepare&& prepare) {
    std::vector<double> floors;
    std::vector<double> works;
    ProcessorTime floorTime;
    ProcessorTime workTime;
    for (auto _ : state) {
        prepare();
        floors.push_back(floorTime.timed(floor));
        prepare();
        works.push_back(workTime.timed(work));
        state.SetIterationTime(works.back());
    }
    floorTime.report(state, "floor", floors.size());
    workTime.report(state, "work", works.size());
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    };
    const double floorMedian = median(floors);
    const double workMedian = median(works);
    state.counters["xFloor"] = workMedian / floorMedian;
    state.counters["xFloorMin"] =
        *std::min_element(works.begin(), works.end()) / *std::min_element(floors.begin(), floors.end());
    state.counters["floor_ms"] = floorMedian * 1000;
    state.counters["work_ms"] = workMedian * 1000;
}

template <class Floor, class Work>
void compareWithFloor(benchmark::State& state, Floor&& floor, Work&& work) {
    compareWithFloor(state, std::forward<Floor>(floor), std::forward<Work>(work), [] {});
}

}  // namespace velmora::bench
