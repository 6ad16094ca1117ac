// Wake-ups of the idle helper: the real velmora-helper on the benchmark's Mac, left alone for
// VELMORA_BENCH_IDLE_SECONDS (60 by default), its context switches counted over every thread from
// /proc/<pid>/task/*/status. The floor is no wake-up at all, so the figure is reported as it is.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "BenchSupport.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Voluntary and involuntary context switches of every thread of a process.
long long contextSwitches(pid_t pid) {
    long long total = 0;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("voluntary_ctxt_switches:") ||
                line.starts_with("nonvoluntary_ctxt_switches:")) {
                total += std::stoll(line.substr(line.find(':') + 1));
            }
        }
    }
    return total;
}

void BM_IdleWakeups_helper(benchmark::State& state) {
    const char* configured = std::getenv("VELMORA_BENCH_IDLE_SECONDS");
    const double seconds = configured != nullptr ? std::atof(configured) : 60.0;
    auto& mac = velmora::bench::benchMac();
    const std::string program = VELMORA_HELPER_PROGRAM;
    const std::string rootText = mac.root->hostRoot().string();
    const fs::path socket = mac.root->hostRoot() / "var/run/de.quenlid.Velmora.Helper.sock";
    for (auto _ : state) {
        const char* argv[] = {program.c_str(),  "--system-root", rootText.c_str(),
                              "--idle-timeout", "86400",         nullptr};
        pid_t pid = 0;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
            0) {
            state.SkipWithError("velmora-helper could not be started");
            return;
        }
        // Listening and settled: the socket is there, and a moment has passed for start-up work.
        for (int i = 0; i < 1000 && !fs::exists(socket); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const long long before = contextSwitches(pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const long long after = contextSwitches(pid);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        state.SetIterationTime(seconds);
        state.counters["wakeups"] = static_cast<double>(after - before);
        state.counters["floor"] = 0;
        state.counters["idle_s"] = seconds;
    }
}

}  // namespace

BENCHMARK(BM_IdleWakeups_helper)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
