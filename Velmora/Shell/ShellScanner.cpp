/*
 * Wires the scan engine once in the constructor and runs each scan on a background jthread.
 * scanNow flags the model as scanning. The worker then collects a snapshot, evaluates its findings
 * and builds a presentation. It posts the result to the application's thread, where the model
 * takes it (on failure the model only loses its scanning flag) and scanFinished is emitted. Each
 * snapshot goes into the next collect as the previous one, and the destructor stops and joins a
 * running worker.
 */
#include "Velmora/Shell/ShellScanner.hpp"

#include <QCoreApplication>
#include <QPointer>

#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Ostrakit/AppMetadata/BundleLocation.hpp"
#include "Ostrakit/AppMetadata/BundleNameReader.hpp"
#include "Ostrakit/AppMetadata/CachingSigningInspector.hpp"
#include "Ostrakit/AppMetadata/SecuritySigningInspector.hpp"
#include "Ostrakit/AppMetadata/SpotlightBundleLocator.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Ostrakit/Monitoring/RiskEvaluator.hpp"
#include "Ostrakit/Scanning/AppInventorySource.hpp"
#include "Ostrakit/Scanning/BTMDumpProviding.hpp"
#include "Ostrakit/Scanning/ScanCoordinator.hpp"
#include "Ostrakit/Scanning/StandardSources.hpp"
#include "Platform/Workspace.hpp"
#include "Shared/ProcessCommandRunner.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Support/Clock.hpp"
#include "Support/Log.hpp"
#include "Velmora/Shell/AppModel.hpp"

namespace velmora::app {

namespace {

// The background-task dump straight from the Mac's tool; with the engine it comes through the helper.
class ToolBTMDump final : public ostrakit::BTMDumpProviding {
  public:
    explicit ToolBTMDump(std::shared_ptr<const shared::CommandRunning> runner) : runner_(std::move(runner)) {}
    std::string dumpBTM(std::stop_token stop) override {
        // Only standard output is kept; the stop token is handed on to the runner.
        return runner_->run("/usr/bin/sfltool", {"dumpbtm"}, stop).standardOutput;
    }

  private:
    std::shared_ptr<const shared::CommandRunning> runner_;
};

}  // namespace

ShellScanner::ShellScanner(std::shared_ptr<const velmora::platform::SystemRoot> root, AppModel* appModel,
                           QObject* parent)
    : QObject(parent), root_(std::move(root)), appModel_(appModel) {
    using namespace ostrakit;
    const auto now = support::systemDateProvider();
    const auto runner = std::make_shared<shared::ProcessCommandRunner>(root_);
    // One caching signing inspector is shared by the app resolver and the inventory source, so
    // both read the same cache.
    const auto inspector = std::make_shared<CachingSigningInspector>(
        root_, std::make_shared<SecuritySigningInspector>(root_, std::chrono::seconds(10),
                                                          std::make_shared<BlockingCallGuard>(4)));
    const auto names =
        std::make_shared<BundleNameReader>(root_, [] { return std::vector<std::string>{"de"}; });
    const auto resolver = std::make_shared<AppResolver>(
        root_,
        std::make_shared<WorkspaceBundleLocator>(std::make_shared<velmora::platform::SimulatedWorkspace>(
            root_, std::string(shared::VelmoraIdentity::appBundleIdentifier))),
        inspector, std::make_shared<SpotlightBundleLocator>(runner, std::chrono::seconds(5), now), names, now,
        3600);
    const auto apps = std::make_shared<const AppInventorySource>(
        root_, AppInventorySource::defaultRoots(*root_), inspector, HomebrewCaskIndex::defaultCaskrooms(),
        names, std::make_shared<BlockingCallGuard>(4), std::make_shared<BlockingCallGuard>(2));
    coordinator_ = std::make_shared<const ScanCoordinator>(
        StandardSources::sources(root_, std::make_shared<ToolBTMDump>(runner), resolver, runner, now, apps),
        SecurityPolicy::standard(), ScanCoordinator::defaultSourceTimeout, now);
    evaluator_ = std::make_shared<const RiskEvaluator>(RiskEvaluator{RiskEvaluator::defaultRules(root_)});
}

ShellScanner::~ShellScanner() {
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
}

void ShellScanner::scanNow() {
    // scanning_ is set here and cleared only by the posted callback on the main thread, so a call
    // while a scan runs returns at once.
    if (scanning_) {
        return;
    }
    scanning_ = true;
    // Getting here means the last worker's result has already been handled, so this join only
    // waits for that thread to return.
    if (worker_.joinable()) {
        worker_.join();
    }
    // The current state is copied with just isScanning set, so the shown snapshot and findings
    // stay until new ones arrive.
    ostrakit::MonitoringState scanningState = appModel_->monitoring();
    scanningState.isScanning = true;
    appModel_->setMonitoring(scanningState);

    // The worker and the posted callback hold only a QPointer, so a scanner destroyed in the
    // meantime is noticed before it is used.
    QPointer<ShellScanner> self(this);
    worker_ = std::jthread([self, coordinator = coordinator_, evaluator = evaluator_, previous = previous_,
                            root = root_](std::stop_token stop) {
        ostrakit::MonitoringState state;
        std::shared_ptr<const ostrakit::PresentationSnapshot> presentation;
        // A std::exception thrown anywhere here is logged and leaves state without a snapshot,
        // which the callback treats as a failed scan.
        try {
            auto snapshot =
                std::make_shared<const ostrakit::Snapshot>(coordinator->collect(previous.get(), stop));
            state.snapshot = snapshot;
            state.findings = evaluator->evaluate(*snapshot);
            state.lastCheckedAt = snapshot->takenAt;
            presentation =
                std::make_shared<const ostrakit::PresentationSnapshot>(ostrakit::PresentationSnapshot::make(
                    *snapshot, state.findings, {}, {}, support::Date::now(),
                    ostrakit::PresentationContext{root, support::Calendar::current()}));
        } catch (const std::exception& error) {
            support::Logger(ostrakit::Ostrakit::subsystem(), "scan")
                .error("Scan abgebrochen: {}", error.what());
        }
        // Only the destructor requests a stop, and it is blocked in join, so no result is posted
        // for a scanner being destroyed.
        if (stop.stop_requested()) {
            return;
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, state, presentation] {
                if (!self) {
                    return;
                }
                self->scanning_ = false;
                // On success the snapshot becomes previous_ for the next collect, and the model
                // takes the worker's state and presentation together.
                if (state.snapshot) {
                    self->previous_ = state.snapshot;
                    self->appModel_->setMonitoring(state);
                    self->appModel_->setPresentation(presentation);
                } else {
                    // On failure the model keeps its last results and only the scanning flag is
                    // cleared.
                    ostrakit::MonitoringState idle = self->appModel_->monitoring();
                    idle.isScanning = false;
                    self->appModel_->setMonitoring(idle);
                }
                emit self->scanFinished();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace velmora::app
