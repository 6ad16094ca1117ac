// Monitoring on a simulated Mac with the real sources, store and inotify watcher, at the application's
// settings (2 s debounce, 0.5 s event latency):
//  - Monitoring/WriteToBroadcast: from rewriting a launch agent's plist to the broadcast state that
//    shows the change. The floor is what that path cannot be faster than: the debounce plus one scan
//    of the same sources outside the engine, measured in the same run ("xFloor").
//  - Monitoring/IdleWakeups: how often the process's threads woke while the engine sat idle for 60 s
//    (counted as voluntary context switches of all threads but the measuring one); the only timer due
//    then is the 900 s interval, so the goal is none.
//
// VELMORA_BENCH_SMOKE=1 waits 3 s idle and writes twice, so a smoke run takes seconds.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "BenchSupport.hpp"
#include "Simulator/MacBuilder.hpp"
#include "tests/Ostrakit/Monitoring/MonitoringRig.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

bool smoke() {
    const char* value = std::getenv("VELMORA_BENCH_SMOKE");
    return value != nullptr && std::string(value) != "0";
}

// A temp Mac with one launch agent and the stand-in tools, and the engine running on it.
struct Bench {
    fs::path folder;
    std::unique_ptr<velmora::sim::MacBuilder> builder;
    std::shared_ptr<const velmora::platform::SystemRoot> root;
    std::unique_ptr<ostrakit::testing::MonitoringRig> rig;

    Bench() {
        folder = velmora::bench::makeBenchFolder("velmora-monitoring-bench");
        velmora::sim::MacBuilder::Options options;
        options.toolLinks = false;
        builder = std::make_unique<velmora::sim::MacBuilder>(folder / "root", options);
        builder->installToolLinks(velmora::sim::MacBuilder::locateSystool());
        writeAgent(false);
        builder->flush();
        root = std::make_shared<const velmora::platform::SystemRoot>(folder / "root");
        fs::create_directories(folder / "storage");
        rig = std::make_unique<ostrakit::testing::MonitoringRig>(root, folder / "storage");
    }
    ~Bench() {
        rig.reset();
        builder.reset();
        std::error_code error;
        fs::remove_all(folder, error);
    }

    void writeAgent(bool disabled) {
        velmora::sim::MacBuilder::LaunchdPlist plist;
        plist.folder = velmora::sim::LaunchdFolder::userAgents;
        plist.label = "com.example.bench";
        plist.program = "/usr/local/bin/bench";
        plist.disabled = disabled;
        builder->addLaunchdPlist(plist);
    }

    // Waits for the first idle state whose agent has the given enabled flag.
    static bool shows(const ostrakit::MonitoringState& state, bool enabled) {
        if (state.isScanning || !state.snapshot || state.snapshot->autostartItems.empty()) {
            return false;
        }
        return state.snapshot->autostartItems.front().isEnabled == enabled;
    }
};

void WriteToBroadcast(benchmark::State& state) {
    Bench bench;
    bench.rig->engine->start();
    auto states = bench.rig->engine->states();
    while (auto current = states.next()) {
        if (Bench::shows(*current, true)) {
            break;
        }
    }
    const auto scanStart = std::chrono::steady_clock::now();
    bench.rig->coordinator->collect(nullptr);
    const double scanSeconds = Seconds(std::chrono::steady_clock::now() - scanStart).count();
    const double floor = Seconds(ostrakit::ScanTriggers::standardDebounce).count() + scanSeconds;

    bool disabled = false;
    double total = 0;
    for (auto _ : state) {
        disabled = !disabled;
        const auto start = std::chrono::steady_clock::now();
        bench.writeAgent(disabled);
        while (auto current = states.next()) {
            if (Bench::shows(*current, !disabled)) {
                break;
            }
        }
        const double seconds = Seconds(std::chrono::steady_clock::now() - start).count();
        total += seconds;
        state.SetIterationTime(seconds);
    }
    bench.rig->engine->stop();
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["floorSeconds"] = floor;
    state.counters["xFloor"] = mean / floor;
}
BENCHMARK(WriteToBroadcast)
    ->Name("Monitoring/WriteToBroadcast")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(smoke() ? 2 : 5);

// Voluntary context switches of every thread of this process but the calling one.
long otherThreadsSwitches() {
    const long self = ::syscall(SYS_gettid);
    long total = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == std::to_string(self)) {
            continue;
        }
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                total += std::stol(line.substr(line.find(':') + 1));
            }
        }
    }
    return total;
}

void IdleWakeups(benchmark::State& state) {
    Bench bench;
    bench.rig->engine->start();
    auto states = bench.rig->engine->states();
    while (auto current = states.next()) {
        if (Bench::shows(*current, true)) {
            break;
        }
    }
    // Let the launch scan's stragglers (source threads, the event stream's last delivery) settle.
    std::this_thread::sleep_for(3s);
    const auto idle = smoke() ? 3s : 60s;
    long wakeups = 0;
    for (auto _ : state) {
        const long before = otherThreadsSwitches();
        std::this_thread::sleep_for(idle);
        wakeups = otherThreadsSwitches() - before;
    }
    bench.rig->engine->stop();
    state.counters["idleSeconds"] = static_cast<double>(idle.count());
    state.counters["wakeups"] = static_cast<double>(wakeups);
}
BENCHMARK(IdleWakeups)->Name("Monitoring/IdleWakeups")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
