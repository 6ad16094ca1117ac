// The application's start on the preset Mac, as main() builds it (the launch sequence: delegate, scenes,
// launch in turns of the event loop), until the dashboard's tiles show the first scan's figures, beside its
// floor timed in the same iteration: a bare Qt window shown, plus the same scan alone (the app's own five
// sources sharing one signature cache between the resolver and the inventory, as the app builds them, then
// the risk rules). Reported beside the ratio "xFloor": the longest gap between two turns of the GUI thread's
// event loop during the start and the first scan ("longestGapMs", and the GUI thread's CPU time in its
// longest such stretch, "longestGapCpuMs"; in the longest gap, how long the thread was runnable but
// waiting for a core, "longestGapQueuedMs", how long it was blocked, "longestGapBlockedMs", and how often
// it gave up its core by itself, "longestGapBlocks"), and the process's resident memory with the window open
// after the first scan ("rssMB"; the benchmark's own process, so it includes the benchmark's share), the GUI
// thread's processor time from the start to the figures ("guiCpuMs"), and the
// time until the first scan has ended with its result stored in the history ("scanEndSeconds"). Each
// iteration starts with a fresh history folder, so its first scan is a first scan. The floor runs once
// untimed before the iterations, so neither side is timed in a process that has not yet warmed up.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport.hpp"
#include "Ostrakit/HelperClient/HelperClient.hpp"
#include "Ostrakit/HelperClient/HelperSocketConnection.hpp"
#include "Ostrakit/Monitoring/RiskEvaluator.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/Workspace.hpp"
#include "Velmora/Components/MetricTile.hpp"
#include "Velmora/Desktop/AppStyle.hpp"
#include "Velmora/Screens/DashboardView.hpp"
#include "Velmora/Shell/AppDelegate.hpp"
#include "Velmora/App/LaunchSequence.hpp"
#include "Velmora/Shell/RootView.hpp"
#include "Velmora/App/VelmoraApp.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using velmora::app::AppDelegate;
using velmora::app::AppModel;
using velmora::app::DashboardView;
using velmora::app::LaunchSequence;
using velmora::app::VelmoraApp;

constexpr const char* bundleID = "de.quenlid.Velmora";

double threadCpuMilliseconds();

// The application, timing for VELMORA_BENCH_VERBOSE each event it delivers from its loop (not one
// delivered from within another), to tell which turns a long gap was made of.
class TimingApplication final : public QApplication {
  public:
    struct Delivery {
        double cpuMs;
        double endedAt;  // seconds on the steady clock
        QString what;
    };

    TimingApplication(int& argc, char** argv)
        : QApplication(argc, argv), timing_(std::getenv("VELMORA_BENCH_VERBOSE") != nullptr) {}

    bool notify(QObject* receiver, QEvent* event) override {
        if (!timing_ || depth_ > 0) {
            return QApplication::notify(receiver, event);
        }
        ++depth_;
        const double before = threadCpuMilliseconds();
        const QString what =
            QStringLiteral("%1 '%2' event %3")
                .arg(QString::fromLatin1(receiver->metaObject()->className()), receiver->objectName(),
                     QString::number(static_cast<int>(event->type())));
        const bool result = QApplication::notify(receiver, event);
        --depth_;
        const double cpu = threadCpuMilliseconds() - before;
        if (cpu >= 1.0) {
            deliveries_.push_back(
                {cpu,
                 std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(),
                 what});
        }
        return result;
    }

    // The deliveries of over a millisecond since the last call.
    std::vector<Delivery> takeDeliveries() { return std::exchange(deliveries_, {}); }

  private:
    bool timing_;
    int depth_ = 0;
    std::vector<Delivery> deliveries_;
};

TimingApplication& application() {
    static int argc = 1;
    static char name[] = "velmora-bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Never destroyed: Qt's own globals may go first at exit.
    static TimingApplication* instance = [] {
        auto* made = new TimingApplication(argc, argv);
        // As main() sets it up.
        QApplication::setStyle(new velmora::app::AppStyle);
        return made;
    }();
    return *instance;
}

struct ShellMac {
    fs::path folder = velmora::bench::makeBenchFolder("velmora-shell-bench");
    std::shared_ptr<const velmora::platform::SystemRoot> root;

    ShellMac() {
        root = std::make_shared<const velmora::platform::SystemRoot>(velmora::bench::createPresetMac(
            folder, velmora::bench::benchPreset(), velmora::sim::MacBuilder::Options{}));
    }
    ~ShellMac() {
        std::error_code error;
        fs::remove_all(folder, error);
    }
};

// Runs the event loop until `done` holds, looking every few milliseconds.
template <class Done>
void spinUntil(Done done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    poll.start(2);
    if (!done()) {
        loop.exec();
    }
}

double threadCpuMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// What the calling thread has spent, as the scheduler counts it: on a core, runnable but waiting for
// one (the rest of a stretch of wall time it was blocked or asleep), and how often it gave up its core
// by itself (it blocked) or had it taken (preempted).
struct ThreadTimes {
    double cpuMs = 0;
    double queuedMs = 0;
    long voluntarySwitches = 0;
    long involuntarySwitches = 0;

    static ThreadTimes now() {
        ThreadTimes times;
        times.cpuMs = threadCpuMilliseconds();
        // Run-queue time, the second field of the thread's schedstat; 0 where the kernel keeps none. Kept
        // open: the probe runs every millisecond and should cost the thread it measures next to nothing.
        static const int schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        char text[128];
        const ssize_t length = schedstat >= 0 ? ::pread(schedstat, text, sizeof(text) - 1, 0) : -1;
        unsigned long long onCpu = 0;
        unsigned long long waiting = 0;
        if (length > 0) {
            text[length] = '\0';
            if (std::sscanf(text, "%llu %llu", &onCpu, &waiting) == 2) {
                times.queuedMs = static_cast<double>(waiting) / 1e6;
            }
        }
        rusage usage{};
        ::getrusage(RUSAGE_THREAD, &usage);
        times.voluntarySwitches = usage.ru_nvcsw;
        times.involuntarySwitches = usage.ru_nivcsw;
        return times;
    }
};

double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

// The floor's work: a bare window shown, then the app's scan and risk rules on their own.
void runFloor(const ShellMac& mac) {
    {
        QWidget window;
        window.resize(VelmoraApp::defaultSize);
        window.show();
        QCoreApplication::processEvents();
    }
    AppModel::Environment scanEnvironment;
    scanEnvironment.root = mac.root;
    scanEnvironment.helperClient =
        ostrakit::HelperClient::make(ostrakit::HelperClient::Configuration::standard(
            [root = mac.root] { return ostrakit::HelperSocketConnection::toHelper(root); }));
    scanEnvironment.workspace = std::make_shared<velmora::platform::SimulatedWorkspace>(mac.root, bundleID);
    // One signature cache for the resolver and the inventory, as the delegate builds it: with two, the
    // floor would check each bundle twice and flatter the app.
    scanEnvironment.signingInspector = AppModel::makeSigningInspector(mac.root);
    scanEnvironment.appResolver =
        AppModel::makeAppResolver(mac.root, scanEnvironment.workspace, scanEnvironment.signingInspector);
    const auto coordinator = AppModel::makeScanCoordinator(scanEnvironment);
    const auto snapshot = coordinator.collect(nullptr, std::stop_token());
    benchmark::DoNotOptimize(
        ostrakit::RiskEvaluator{ostrakit::RiskEvaluator::defaultRules(mac.root)}.evaluate(snapshot));
}

void BM_StartupToFirstScanFigures(benchmark::State& state) {
    application();
    const ShellMac mac;
    // Once, untimed: what a process does only the first time (its heap growing, tables built on first
    // use, the window system set up) is paid before either side is timed. Otherwise the app's first
    // iteration pays all of it, and the floor, always timed after the app, none.
    runFloor(mac);
    double measured = 0;
    double guiCpu = 0;
    double floor = 0;
    double scanEnd = 0;
    double longestGap = 0;
    double longestGapCpu = 0;
    double longestGapQueued = 0;
    double longestGapBlocked = 0;
    long longestGapVoluntary = 0;
    double rss = 0;
    int run = 0;
    // VELMORA_BENCH_VERBOSE lists every gap over 10 ms, with the deliveries in it that took over 1 ms.
    const bool verbose = std::getenv("VELMORA_BENCH_VERBOSE") != nullptr;
    for (auto _ : state) {
        ++run;
        // The app, from nothing to the first scan's figures on the dashboard.
        double gap = 0;
        double gapCpu = 0;
        double gapQueuedAt = 0;
        double gapBlockedAt = 0;
        long gapVoluntaryAt = 0;
        const auto start = Clock::now();
        const double guiCpuAtStart = threadCpuMilliseconds();
        {
            AppDelegate::Environment environment;
            environment.root = mac.root;
            environment.workspace = std::make_shared<velmora::platform::SimulatedWorkspace>(mac.root, bundleID);
            environment.notificationCenter =
                std::make_shared<velmora::platform::SimulatedNotificationCenter>(mac.root, bundleID, "Velmora", nullptr);
            environment.defaults = velmora::platform::UserDefaults::open(*mac.root, bundleID);
            environment.storage = ostrakit::StorageLocation::at("/Users/Shared/velmora-bench-" + std::to_string(run));
            // The longest stretch the GUI thread spent away from its event loop.
            QElapsedTimer sinceTurn;
            sinceTurn.start();
            // And what the scheduler counted for the GUI thread over the same stretches: a long gap with
            // little CPU and much run-queue time is the thread waiting for a core; one with voluntary
            // switches and time neither on a core nor queued is the thread blocked.
            ThreadTimes atTurn = ThreadTimes::now();
            QTimer turns;
            QObject::connect(&turns, &QTimer::timeout, [&] {
                const double thisGap = static_cast<double>(sinceTurn.nsecsElapsed()) / 1e6;
                const ThreadTimes times = ThreadTimes::now();
                const double cpu = times.cpuMs - atTurn.cpuMs;
                const double queued = times.queuedMs - atTurn.queuedMs;
                const long voluntary = times.voluntarySwitches - atTurn.voluntarySwitches;
                if (thisGap > gap) {
                    gap = thisGap;
                    gapQueuedAt = queued;
                    gapBlockedAt = std::max(0.0, thisGap - cpu - queued);
                    gapVoluntaryAt = voluntary;
                }
                if (thisGap > 10 && verbose) {
                    std::fprintf(stderr,
                                 "gap %.1f ms: %.1f on the CPU, %.1f waiting for a core, %.1f blocked "
                                 "(%ld voluntary, %ld involuntary switches), ending %.1f ms after the start "
                                 "(%.6f s monotonic)\n",
                                 thisGap, cpu, queued, std::max(0.0, thisGap - cpu - queued), voluntary,
                                 times.involuntarySwitches - atTurn.involuntarySwitches,
                                 std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                                 std::chrono::duration<double>(Clock::now().time_since_epoch()).count());
                }
                const auto deliveries = application().takeDeliveries();
                if (thisGap > 10 && verbose) {
                    for (const auto& delivery : deliveries) {
                        std::fprintf(stderr, "    %.1f ms on the CPU: %s\n", delivery.cpuMs,
                                     qPrintable(delivery.what));
                    }
                }
                gapCpu = std::max(gapCpu, cpu);
                atTurn = times;
                sinceTurn.restart();
            });
            // Every millisecond, not at every turn: a zero timer would keep the GUI thread busy on a core
            // the app's scan could use, which the floor never pays. A gap is still timed to within 1 ms.
            turns.setTimerType(Qt::PreciseTimer);
            turns.start(1);
            // As main() starts the app: the sequence builds the delegate and the scenes in turns of the loop.
            LaunchSequence sequence(std::move(environment));
            sequence.start();
            spinUntil([&] { return sequence.isLaunched(); });
            AppDelegate& delegate = *sequence.delegate();
            auto* dashboard =
                qobject_cast<DashboardView*>(sequence.scenes()->mainWindow().screen(velmora::app::MainSection::overview));
            AppModel& model = delegate.appModel();
            // A presentation exists only for a state with a snapshot, and the history folder is new: the
            // figures are the first scan's. They may show before the scan has stored its result.
            // Timed when the dashboard has them, in the turn that gave them: the loop is not polled for it.
            std::optional<Clock::time_point> figuresAt;
            double guiCpuAtFigures = 0;
            const auto lookForFigures = [&] {
                if (!figuresAt && model.presentation() && model.monitoring().lastCheckedAt && dashboard &&
                    !dashboard->tileGrid()->tiles()[0]->valueText().isEmpty() &&
                    dashboard->shownElements().contains(QStringLiteral("tileGrid"))) {
                    figuresAt = Clock::now();
                    guiCpuAtFigures = threadCpuMilliseconds();
                }
            };
            const QMetaObject::Connection onPresentation =
                QObject::connect(&model, &AppModel::presentationChanged, lookForFigures);
            const QMetaObject::Connection onMonitoring =
                QObject::connect(&model, &AppModel::monitoringChanged, lookForFigures);
            lookForFigures();
            spinUntil([&] { return figuresAt.has_value(); });
            QObject::disconnect(onPresentation);
            QObject::disconnect(onMonitoring);
            measured += std::chrono::duration<double>(*figuresAt - start).count();
            guiCpu += guiCpuAtFigures - guiCpuAtStart;
            // The scan's end, its result stored in the history.
            spinUntil([&] { return !model.monitoring().isScanning; });
            scanEnd += std::chrono::duration<double>(Clock::now() - start).count();
            turns.stop();
            rss = residentMegabytes();
            bool ended = false;
            QObject::connect(&delegate, &AppDelegate::mayTerminate, [&] { ended = true; });
            delegate.applicationShouldTerminate();
            spinUntil([&] { return ended; });
        }
        if (gap > longestGap) {
            longestGap = gap;
            longestGapQueued = gapQueuedAt;
            longestGapBlocked = gapBlockedAt;
            longestGapVoluntary = gapVoluntaryAt;
        }
        longestGapCpu = std::max(longestGapCpu, gapCpu);

        // The floor: a bare window on screen, then the same scan and rules on their own.
        const auto floorStart = Clock::now();
        runFloor(mac);
        floor += std::chrono::duration<double>(Clock::now() - floorStart).count();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["xFloor"] = floor > 0 ? measured / floor : 0;
    state.counters["startupSeconds"] = measured / static_cast<double>(state.iterations());
    state.counters["guiCpuMs"] = guiCpu / static_cast<double>(state.iterations());
    state.counters["scanEndSeconds"] = scanEnd / static_cast<double>(state.iterations());
    state.counters["floorSeconds"] = floor / static_cast<double>(state.iterations());
    state.counters["longestGapMs"] = longestGap;
    state.counters["longestGapCpuMs"] = longestGapCpu;
    state.counters["longestGapQueuedMs"] = longestGapQueued;
    state.counters["longestGapBlockedMs"] = longestGapBlocked;
    state.counters["longestGapBlocks"] = static_cast<double>(longestGapVoluntary);
    state.counters["rssMB"] = rss;
}

BENCHMARK(BM_StartupToFirstScanFigures)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(velmora::bench::iterations(3));

}  // namespace
