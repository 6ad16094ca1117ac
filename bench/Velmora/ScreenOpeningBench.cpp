// The first opening of each section's screen in the whole application: built on the preset Mac as main()
// builds it (the launch sequence: delegate, scenes, launch in turns of the event loop), the first scan's
// figures awaited on the dashboard and the stragglers after it settled, then every section chosen once
// in the sidebar's order, as a user clicks through them. Each opening is followed by the event loop's
// turns it caused (the screen made, laid out and painted, its rows filled); the longest single event
// delivery among them is the longest time the GUI thread could not answer: "<section>Ms" in wall time,
// "<section>CpuMs" on the GUI thread's CPU (what remains once a loaded machine's scheduling is left out).
// Each iteration starts a fresh application over a fresh history folder; the figures are the largest of
// the iterations (the first is the coldest, as a real first opening is). Goal: every figure at most 16.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../BenchSupport.hpp"
#include "BenchApplication.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/Workspace.hpp"
#include "Support/RawValueEnum.hpp"
#include "Velmora/Components/MetricTile.hpp"
#include "Velmora/Screens/DashboardView.hpp"
#include "Velmora/Shell/AppDelegate.hpp"
#include "Velmora/App/LaunchSequence.hpp"
#include "Velmora/Shell/RootView.hpp"
#include "Velmora/App/VelmoraApp.hpp"

namespace {

namespace fs = std::filesystem;
using velmora::app::AppDelegate;
using velmora::app::LaunchSequence;
using velmora::app::MainSection;

constexpr const char* bundleID = "de.quenlid.Velmora";

// Runs the event loop until `done` holds or `limit` has passed, looking every few milliseconds.
template <class Done>
bool spinUntil(Done done, std::chrono::milliseconds limit) {
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || elapsed.elapsed() > limit.count()) {
            loop.quit();
        }
    });
    poll.start(2);
    if (!done()) {
        loop.exec();
    }
    return done();
}

void runLoopFor(std::chrono::milliseconds stretch) {
    QElapsedTimer elapsed;
    elapsed.start();
    spinUntil([&] { return elapsed.elapsed() >= stretch.count(); }, stretch * 2);
}

double largest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

void FirstOpening(benchmark::State& state) {
    auto& application = velmora::bench::benchApplication();
    const fs::path folder = velmora::bench::makeBenchFolder("velmora-opening-bench");
    const auto root = std::make_shared<const velmora::platform::SystemRoot>(velmora::bench::createPresetMac(
        folder, velmora::bench::benchPreset(), velmora::sim::MacBuilder::Options{}));
    const std::vector<MainSection> sections{MainSection::apps,        MainSection::cleanup,
                                            MainSection::permissions, MainSection::autostart,
                                            MainSection::security,    MainSection::history};
    std::map<MainSection, std::vector<double>> wall;
    std::map<MainSection, std::vector<double>> cpu;
    int run = 0;
    for (auto _ : state) {
        ++run;
        const auto start = std::chrono::steady_clock::now();
        AppDelegate::Environment environment;
        environment.root = root;
        environment.workspace = std::make_shared<velmora::platform::SimulatedWorkspace>(root, bundleID);
        environment.notificationCenter = std::make_shared<velmora::platform::SimulatedNotificationCenter>(
            root, bundleID, "Velmora", nullptr);
        environment.defaults = velmora::platform::UserDefaults::open(*root, bundleID);
        environment.storage =
            ostrakit::StorageLocation::at("/Users/Shared/velmora-opening-bench-" + std::to_string(run));
        LaunchSequence sequence(std::move(environment));
        sequence.start();
        spinUntil([&] { return sequence.isLaunched(); }, std::chrono::seconds(60));
        AppDelegate& delegate = *sequence.delegate();
        auto& window = sequence.scenes()->mainWindow();
        auto* dashboard = qobject_cast<velmora::app::DashboardView*>(window.screen(MainSection::overview));
        auto& model = delegate.appModel();
        if (!spinUntil(
                [&] {
                    return model.presentation() && model.monitoring().lastCheckedAt &&
                           !model.monitoring().isScanning && dashboard != nullptr &&
                           !dashboard->tileGrid()->tiles()[0]->valueText().isEmpty();
                },
                std::chrono::seconds(300))) {
            state.SkipWithError("the first scan's figures did not show");
            return;
        }
        // What follows the first scan on its own (saving, icons, the prerequisites read) is not the
        // opening's.
        runLoopFor(std::chrono::milliseconds(1500));
        for (const MainSection section : sections) {
            application.takeLongest();
            application.takeLongestCpu();
            // The choice itself, as the sidebar's click delivers it, then the screen's own follow-ups:
            // layout, paint, rows filled as they come into view, icons.
            QElapsedTimer choice;
            choice.start();
            const double cpuBefore = velmora::bench::TimedApplication::threadCpuMilliseconds();
            window.windowModel()->setSection(section);
            const double choiceCpu = velmora::bench::TimedApplication::threadCpuMilliseconds() - cpuBefore;
            const double choiceWall = static_cast<double>(choice.nsecsElapsed()) / 1e6;
            runLoopFor(std::chrono::milliseconds(400));
            wall[section].push_back(std::max(choiceWall, application.takeLongest()));
            cpu[section].push_back(std::max(choiceCpu, application.takeLongestCpu()));
        }
        bool ended = false;
        QObject::connect(&delegate, &AppDelegate::mayTerminate, [&] { ended = true; });
        delegate.applicationShouldTerminate();
        spinUntil([&] { return ended; }, std::chrono::seconds(60));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    for (const MainSection section : sections) {
        const std::string name(velmora::support::rawValue(section));
        state.counters[name + "Ms"] = largest(wall[section]);
        state.counters[name + "CpuMs"] = largest(cpu[section]);
    }
    std::error_code error;
    fs::remove_all(folder, error);
}

}  // namespace

BENCHMARK(FirstOpening)
    ->Name("Screens/FirstOpening")
    ->Iterations(velmora::bench::iterations(3))
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
