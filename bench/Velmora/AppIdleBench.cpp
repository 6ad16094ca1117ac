// The whole application left alone between two scans: built on the preset Mac as main() builds it
// (delegate, scenes, launch, the activation listener, settings, the desktop's notification service),
// with this build's helper installed and allowed and the setup done; the first scan awaited and
// settled, then VELMORA_BENCH_IDLE_SECONDS (60 by default) with the main window open and as long
// again with it closed (the app stays in the tray). Every thread's voluntary
// and involuntary context switches over each stretch are read from /proc/self/task/*/status, printed
// on stderr for each thread that had any, and summed in the counters "open" and "closed"
// ("guiOpen"/"guiClosed": the GUI thread alone). The floor is no wake-up at all. The engine's
// periodic rescan is due only after 15 minutes, far beyond the stretch, so none is expected. The Qt
// timers armed at the start of each stretch are printed too ("timersOpen"/"timersClosed"), and the
// threads that ended during a stretch ("endedOpen"/"endedClosed": pool workers timing out after the
// work before it, once, not again).
//
// The counting thread is left out; it starts the stretch a moment after the GUI thread went back to
// its event loop and ends it before waking that loop, so neither end of a stretch shows up.
#include <benchmark/benchmark.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../BenchSupport.hpp"
#include "BenchApplication.hpp"
#include "Platform/ActivationChannel.hpp"
#include "Platform/DaemonRegistry.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/ServiceManager.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/Workspace.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Simulator/DaemonApproval.hpp"
#include "Simulator/MacBuilder.hpp"
#include "Simulator/SignatureRegistry.hpp"
#include "Simulator/VelmoraInstaller.hpp"
#include "Support/PlistValue.hpp"
#include "Support/Sha256.hpp"
#include "Velmora/Desktop/DBusNotificationService.hpp"
#include "Velmora/Shell/AppDelegate.hpp"
#include "Velmora/Shell/RootView.hpp"
#include "Velmora/App/VelmoraApp.hpp"

namespace {

namespace fs = std::filesystem;
using velmora::app::AppDelegate;
using velmora::app::VelmoraApp;

constexpr const char* bundleID = "de.quenlid.Velmora";

double idleSeconds() {
    const char* configured = std::getenv("VELMORA_BENCH_IDLE_SECONDS");
    const double seconds = configured != nullptr ? std::atof(configured) : 0;
    return seconds > 0 ? seconds : 60.0;
}

// How long the app is left after its first scan before the window's stretch begins:
// VELMORA_BENCH_IDLE_SETTLE, 5 s by default (1 s in a smoke run). What follows the last work once
// (Qt's pixmap cache and thread pool tidying 30 s later, the helper connection closed after 60 s
// without calls) falls into the stretch unless this is longer.
double settleSeconds() {
    const char* configured = std::getenv("VELMORA_BENCH_IDLE_SETTLE");
    if (configured != nullptr && std::atof(configured) > 0) {
        return std::atof(configured);
    }
    const char* value = std::getenv("VELMORA_BENCH_SMOKE");
    return value != nullptr && std::string(value) != "0" ? 1.0 : 5.0;
}

struct ThreadSwitches {
    std::string name;
    long long voluntary = 0;
    long long involuntary = 0;
};

// Every thread of this process but `except`, by thread id.
std::map<long, ThreadSwitches> threadSwitches(long except) {
    std::map<long, ThreadSwitches> threads;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
        const long tid = std::atol(task.path().filename().c_str());
        if (tid == except) {
            continue;
        }
        ThreadSwitches counts;
        std::ifstream comm(task.path() / "comm");
        std::getline(comm, counts.name);
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:")) {
                counts.voluntary = std::stoll(line.substr(line.find(':') + 1));
            } else if (line.starts_with("nonvoluntary_ctxt_switches:")) {
                counts.involuntary = std::stoll(line.substr(line.find(':') + 1));
            }
        }
        threads.emplace(tid, counts);
    }
    return threads;
}

// The Qt timers armed on the GUI thread among `roots`, every widget and their children: what will wake
// its event loop. Printed as class, object name and interval.
int armedTimers(const char* label, const std::vector<QObject*>& roots) {
    auto* dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
    std::set<QObject*> seen;
    int armed = 0;
    const std::function<void(QObject*)> visit = [&](QObject* object) {
        if (!seen.insert(object).second) {
            return;
        }
        for (const auto& timer : dispatcher->registeredTimers(object)) {
            ++armed;
            QObject* parent = object->parent();
            std::fprintf(stderr, "idle %s: timer of %s \"%s\" (in %s) every %d ms\n", label,
                         object->metaObject()->className(), qPrintable(object->objectName()),
                         parent != nullptr ? parent->metaObject()->className() : "-", timer.interval);
        }
        for (QObject* child : object->children()) {
            visit(child);
        }
    };
    for (QObject* root : roots) {
        visit(root);
    }
    for (QWidget* widget : QApplication::allWidgets()) {
        visit(widget);
    }
    return armed;
}

// Every event the GUI thread delivers while installed, by type and receiver: what woke it.
class DeliveredEvents : public QObject {
  public:
    explicit DeliveredEvents(const char* label) : label_(label) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~DeliveredEvents() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        QObject* parent = watched->parent();
        std::fprintf(stderr, "idle %s: event %d to %s \"%s\" (in %s)\n", label_,
                     static_cast<int>(event->type()), watched->metaObject()->className(),
                     qPrintable(watched->objectName()),
                     parent != nullptr ? parent->metaObject()->className() : "-");
        return false;
    }

  private:
    const char* label_;
};

struct Stretch {
    long long total = 0;
    long long gui = 0;
    int threads = 0;
    int timers = 0;
    int ended = 0;
};

// Runs the GUI thread's event loop for `seconds` untouched and counts what woke every thread meanwhile.
Stretch idleStretch(const char* label, double seconds, const std::vector<QObject*>& roots) {
    const int timers = armedTimers(label, roots);
    const long gui = ::syscall(SYS_gettid);
    std::map<long, ThreadSwitches> before;
    std::map<long, ThreadSwitches> after;
    QEventLoop loop;
    std::thread counter;
    std::optional<DeliveredEvents> events;
    QTimer::singleShot(0, &loop, [&] {
        events.emplace(label);
        counter = std::thread([&] {
            const long self = ::syscall(SYS_gettid);
            // By now the GUI thread sleeps in its event loop again.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            before = threadSwitches(self);
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            after = threadSwitches(self);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    });
    loop.exec();
    counter.join();
    events.reset();

    Stretch stretch;
    stretch.threads = static_cast<int>(after.size());
    stretch.timers = timers;
    for (const auto& [tid, now] : after) {
        const auto earlier = before.find(tid);
        const long long voluntary = now.voluntary - (earlier != before.end() ? earlier->second.voluntary : 0);
        const long long involuntary =
            now.involuntary - (earlier != before.end() ? earlier->second.involuntary : 0);
        stretch.total += voluntary + involuntary;
        if (tid == gui) {
            stretch.gui = voluntary + involuntary;
        }
        if (voluntary + involuntary > 0 || tid == gui || earlier == before.end()) {
            std::fprintf(stderr, "idle %s: thread %ld %-16s %s%lld voluntary, %lld involuntary\n", label, tid,
                         now.name.c_str(),
                         tid == gui                ? "(GUI) "
                         : earlier == before.end() ? "(new) "
                                                   : "",
                         voluntary, involuntary);
        }
    }
    for (const auto& [tid, earlier] : before) {
        if (!after.contains(tid)) {
            // Its last switches are lost with it: it woke at least to end. Counted apart, as this is
            // an idle worker timing out once after the work before the stretch, not a repeating wake-up.
            ++stretch.ended;
            std::fprintf(stderr, "idle %s: thread %ld %-16s ended\n", label, tid, earlier.name.c_str());
        }
    }
    std::fprintf(
        stderr,
        "idle %s: %lld context switches in %.1f s over %d threads (the others: none), %d threads ended\n",
        label, stretch.total, seconds, stretch.threads, stretch.ended);
    return stretch;
}

// Runs the event loop until `done` holds, looking every few milliseconds.
template <class Done>
bool spinUntil(Done done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void settle(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Velmora with this build's helper installed, registered by this build and allowed, and this process
// signed as the app, so the scans talk to the real helper and its client holds its idle connection as
// the app's does. A German reason when that cannot be set up.
std::optional<std::string> installApprovedHelper(const velmora::platform::SystemRoot& root) {
    try {
        velmora::sim::VelmoraInstaller::Options options;
        options.buildDirectory = VELMORA_BINARY_DIR;
        velmora::sim::VelmoraInstaller::install(root.hostRoot(), options);
        auto builder = velmora::sim::MacBuilder::open(root.hostRoot());
        builder.mapRealUid(static_cast<std::uint32_t>(::geteuid()), builder.userName());
        builder.addSignatureForHash(
            velmora::support::Sha256::hexOfFile("/proc/self/exe"),
            velmora::sim::signatures::developerID(
                bundleID, std::string(velmora::shared::VelmoraIdentity::teamIdentifier), "Quenlid GmbH",
                true));
        builder.flush();
        velmora::sim::DaemonApproval::setDaemonsRequireApproval(root.hostRoot(), false);
        const auto shared = std::make_shared<const velmora::platform::SystemRoot>(root);
        velmora::platform::SimulatedServiceManager(shared, bundleID,
                                                   velmora::sim::VelmoraInstaller::bundlePath)
            .registerDaemon(std::string(velmora::shared::VelmoraIdentity::helperPlistName));
        const auto defaults = velmora::platform::UserDefaults::open(root, bundleID);
        if (!defaults) {
            return std::string("Einstellungen nicht verfügbar");
        }
        defaults->set(
            velmora::support::PlistValue(velmora::sim::VelmoraInstaller::defaultShortVersion() + " (" +
                                         velmora::sim::VelmoraInstaller::defaultBuildVersion() + ")"),
            "helperRegisteredBuild");
        defaults->set(velmora::support::PlistValue(true), "onboardingCompleted");
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

void IdleWakeups(benchmark::State& state) {
    velmora::bench::benchApplication();
    const fs::path folder = velmora::bench::makeBenchFolder("velmora-idle-bench");
    const auto root = std::make_shared<const velmora::platform::SystemRoot>(velmora::bench::createPresetMac(
        folder, velmora::bench::benchPreset(), velmora::sim::MacBuilder::Options{}));
    if (const auto problem = installApprovedHelper(*root)) {
        state.SkipWithError(problem->c_str());
        return;
    }
    const double seconds = idleSeconds();
    Stretch open;
    Stretch closed;
    for (auto _ : state) {
        AppDelegate::Environment environment;
        environment.root = root;
        environment.workspace = std::make_shared<velmora::platform::SimulatedWorkspace>(root, bundleID);
        environment.notificationCenter = std::make_shared<velmora::platform::SimulatedNotificationCenter>(
            root, bundleID, "Velmora",
            std::make_shared<velmora::app::DBusNotificationService>(QDBusConnection::sessionBus()));
        environment.defaults = velmora::platform::UserDefaults::open(*root, bundleID);
        environment.storage = ostrakit::StorageLocation::at("/Users/Shared/velmora-idle-bench");
        AppDelegate delegate(std::move(environment));
        VelmoraApp scenes(delegate);
        // The tray the desktop session offers, so closing the window leaves the app running.
        scenes.setTrayAvailability([] { return true; });
        std::string problem;
        auto activation = velmora::platform::ActivationChannel::listen(
            *root, [] {}, problem);
        delegate.applicationDidFinishLaunching();
        scenes.launch();

        auto& model = delegate.appModel();
        if (!spinUntil([&] { return model.monitoring().lastCheckedAt && !model.monitoring().isScanning; },
                       std::chrono::seconds(300))) {
            state.SkipWithError("the first scan did not finish");
            return;
        }
        // The scan's stragglers: saving, the views taking the new state, the prerequisites read.
        settle(settleSeconds());
        const std::vector<QObject*> roots{QCoreApplication::instance(), &delegate, &scenes};
        open = idleStretch("open", seconds, roots);

        scenes.mainWindow().close();
        settle(1.0);
        if (delegate.isTerminating()) {
            state.SkipWithError("closing the window quit the app");
            return;
        }
        closed = idleStretch("closed", seconds, roots);

        bool ended = false;
        QObject::connect(&delegate, &AppDelegate::mayTerminate, [&] { ended = true; });
        delegate.applicationShouldTerminate();
        spinUntil([&] { return ended; }, std::chrono::seconds(60));
        state.SetIterationTime(2 * seconds);
    }
    state.counters["open"] = static_cast<double>(open.total);
    state.counters["closed"] = static_cast<double>(closed.total);
    state.counters["guiOpen"] = static_cast<double>(open.gui);
    state.counters["guiClosed"] = static_cast<double>(closed.gui);
    state.counters["threads"] = open.threads;
    state.counters["timersOpen"] = open.timers;
    state.counters["endedOpen"] = open.ended;
    state.counters["endedClosed"] = closed.ended;
    state.counters["timersClosed"] = closed.timers;
    state.counters["idle_s"] = seconds;
    state.counters["floor"] = 0;
    // The helper started on demand ends with its Mac.
    try {
        for (const auto& registration : velmora::platform::DaemonRegistry::all(*root)) {
            velmora::platform::DaemonRegistry::terminateStartedCopy(registration);
        }
    } catch (const std::exception&) {
    }
    std::error_code error;
    fs::remove_all(folder, error);
}

}  // namespace

BENCHMARK(IdleWakeups)->Name("App/IdleWakeups")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
