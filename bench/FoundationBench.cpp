// The size walk and the bundle fingerprint, each beside the floor that the same tree costs without
// us, timed in the same iterations (see BenchSupport.hpp for the ratios reported):
//
//   SizeWalk_calculatorPerBundle  every bundle measured as the app does it (a guarded call on a thread
//                                 of its own) against a bare fts walk of every bundle
//   SizeWalk_countAllocatedBytes  /Applications in one walk against one bare fts walk, and against du
//   BundleFingerprint_ofBundle    every bundle against two bare lstat calls per bundle
//   GuardedCall_noop              a guarded call that does nothing against starting and joining a bare
//                                 thread that does nothing: the fixed cost of a guarded call
#include <benchmark/benchmark.h>
#include <fts.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Ostrakit/Foundation/FileFingerprint.hpp"
#include "Ostrakit/Foundation/FileSizeCalculator.hpp"

namespace {

namespace fs = std::filesystem;
using ostrakit::FileFingerprint;
using ostrakit::FileSizeCalculator;
using velmora::bench::benchMac;
using velmora::bench::compareWithFloor;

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

std::vector<fs::path> hostBundles() {
    std::vector<fs::path> hosts;
    for (const auto& bundle : benchMac().bundles) {
        hosts.push_back(benchMac().host(bundle));
    }
    return hosts;
}

void BM_SizeWalk_countAllocatedBytes(benchmark::State& state) {
    auto& mac = benchMac();
    const fs::path applications = mac.host("/Applications");
    velmora::support::SystemContinuousClock clock;
    compareWithFloor(
        state, [&] { benchmark::DoNotOptimize(bareFtsBytes(applications)); },
        [&] {
            benchmark::DoNotOptimize(FileSizeCalculator::countAllocatedBytes(
                *mac.root, "/Applications", clock.now() + std::chrono::hours(1), [] { return false; },
                clock));
        });
}

void BM_SizeWalk_countAllocatedBytesVsDu(benchmark::State& state) {
    auto& mac = benchMac();
    const fs::path applications = mac.host("/Applications");
    velmora::support::SystemContinuousClock clock;
    compareWithFloor(
        state, [&] { benchmark::DoNotOptimize(duBytes(applications)); },
        [&] {
            benchmark::DoNotOptimize(FileSizeCalculator::countAllocatedBytes(
                *mac.root, "/Applications", clock.now() + std::chrono::hours(1), [] { return false; },
                clock));
        });
}

// The whole measurement as the app runs it: under the shared guard, on a thread of its own.
void BM_SizeWalk_calculatorPerBundle(benchmark::State& state) {
    auto& mac = benchMac();
    const auto hosts = hostBundles();
    FileSizeCalculator calculator(mac.root, FileSizeCalculator::applicationTimeout);
    compareWithFloor(
        state,
        [&] {
            for (const auto& host : hosts) {
                benchmark::DoNotOptimize(bareFtsBytes(host));
            }
        },
        [&] {
            for (const auto& bundle : mac.bundles) {
                benchmark::DoNotOptimize(calculator.measureBlocking(bundle));
            }
        });
    state.counters["bundles"] = static_cast<double>(mac.bundles.size());
}

// What a bundle fingerprint has to ask the file system at least: the folder and the file inside.
void bareFingerprintCalls(const std::vector<fs::path>& hosts) {
    struct stat status {};
    for (const auto& bundle : hosts) {
        ::lstat(bundle.c_str(), &status);
        if (::lstat((bundle / "Contents/_CodeSignature/CodeResources").c_str(), &status) != 0) {
            ::lstat((bundle / "Contents/Info.plist").c_str(), &status);
        }
        benchmark::DoNotOptimize(status);
    }
}

void BM_BundleFingerprint_ofBundle(benchmark::State& state) {
    auto& mac = benchMac();
    const auto hosts = hostBundles();
    compareWithFloor(
        state, [&] { bareFingerprintCalls(hosts); },
        [&] {
            for (const auto& bundle : mac.bundles) {
                benchmark::DoNotOptimize(FileFingerprint::ofBundle(*mac.root, bundle));
            }
        });
    state.counters["bundles"] = static_cast<double>(mac.bundles.size());
}

constexpr int guardedCallsPerIteration = 1000;

void BM_GuardedCall_noop(benchmark::State& state) {
    ostrakit::BlockingCallGuard guard(2);
    // The same stack size as a guard thread's: a default stack of several megabytes costs more, and
    // varies more, than the rest of a thread's life. The bare threads all start on the benchmark's own
    // CPU, as guard threads do, for the cheapest way a thread can start: waking another, idle CPU
    // costs several times as much and varies with what the machine's other CPUs do.
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setstacksize(&attributes, ostrakit::BlockingCallGuard::threadStackBytes);
    compareWithFloor(
        state,
        [&] {
            cpu_set_t every;
            const bool pinned = ::sched_getaffinity(0, sizeof every, &every) == 0;
            if (pinned) {
                cpu_set_t here;
                CPU_ZERO(&here);
                CPU_SET(::sched_getcpu(), &here);
                ::pthread_setaffinity_np(::pthread_self(), sizeof here, &here);
            }
            for (int call = 0; call < guardedCallsPerIteration; ++call) {
                pthread_t thread;
                if (::pthread_create(&thread, &attributes, [](void*) -> void* { return nullptr; }, nullptr) == 0) {
                    ::pthread_join(thread, nullptr);
                }
            }
            if (pinned) {
                ::pthread_setaffinity_np(::pthread_self(), sizeof every, &every);
            }
        },
        [&] {
            for (int call = 0; call < guardedCallsPerIteration; ++call) {
                benchmark::DoNotOptimize(guard.run(std::chrono::seconds(60), [] { return 1; }));
            }
        });
    ::pthread_attr_destroy(&attributes);
    state.counters["calls"] = guardedCallsPerIteration;
}

}  // namespace

BENCHMARK(BM_SizeWalk_countAllocatedBytes)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(velmora::bench::iterations(15));
BENCHMARK(BM_SizeWalk_countAllocatedBytesVsDu)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(velmora::bench::iterations(9));
BENCHMARK(BM_SizeWalk_calculatorPerBundle)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(velmora::bench::iterations(15));
BENCHMARK(BM_BundleFingerprint_ofBundle)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(velmora::bench::iterations(101));
BENCHMARK(BM_GuardedCall_noop)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(velmora::bench::iterations(15));
