/*
 * Builds the application's object graph and carries the engine's states to the GUI thread.
 * Construction runs buildCommon(), then three parts in a fixed order: the history store's opening
 * and the scan sources, then the engine that consumes both, then the actions that need the engine.
 * start() subscribes a reader thread to the engine's states; each state passes through a one-slot
 * Mirror, is applied on the GUI thread, and feeds the presentation pipeline, the trashed-app list
 * and the recent additions. The destructor joins the reader and the start-up threads before the
 * engine they hold is released.
 */
#include "Velmora/Shell/AppModel.hpp"

#include <unistd.h>

#include <chrono>
#include <exception>
#include <utility>

#include <QCoreApplication>
#include <QPointer>

#include "Ostrakit/Actions/ActionCoordinator.hpp"
#include "Ostrakit/Actions/AutostartActions.hpp"
#include "Ostrakit/Actions/EngineScanStateFeed.hpp"
#include "Ostrakit/Actions/FinderTrash.hpp"
#include "Ostrakit/Actions/LaunchdLoadProbing.hpp"
#include "Ostrakit/Actions/PermissionActions.hpp"
#include "Ostrakit/Actions/ReceiptStore.hpp"
#include "Ostrakit/Actions/RunningApplications.hpp"
#include "Ostrakit/Actions/ScanRequesting.hpp"
#include "Ostrakit/Actions/SecurityActions.hpp"
#include "Ostrakit/AppMetadata/AppDetailsLoader.hpp"
#include "Ostrakit/AppMetadata/AppIconLoader.hpp"
#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Ostrakit/AppMetadata/BundleInfoCache.hpp"
#include "Ostrakit/AppMetadata/BundleLocation.hpp"
#include "Ostrakit/AppMetadata/BundleNameReader.hpp"
#include "Ostrakit/AppMetadata/CachingSigningInspector.hpp"
#include "Ostrakit/AppMetadata/DeepSignatureVerifier.hpp"
#include "Ostrakit/AppMetadata/SecuritySignatureValidator.hpp"
#include "Ostrakit/AppMetadata/SecuritySigningInspector.hpp"
#include "Ostrakit/AppMetadata/SpotlightBundleLocator.hpp"
#include "Ostrakit/AppMetadata/SpotlightLastUsedReader.hpp"
#include "Ostrakit/Foundation/FileSizeCalculator.hpp"
#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Ostrakit/HelperClient/HelperActivityLock.hpp"
#include "Ostrakit/HelperClient/HelperClient.hpp"
#include "Ostrakit/History/HistoryModel.hpp"
#include "Ostrakit/History/ReceiptReading.hpp"
#include "Ostrakit/History/SQLiteSnapshotStore.hpp"
#include "Ostrakit/History/SnapshotStoreError.hpp"
#include "Ostrakit/Leftovers/LeftoverScanner.hpp"
#include "Ostrakit/Leftovers/LibraryLayout.hpp"
#include "Ostrakit/Leftovers/OrphanScanner.hpp"
#include "Ostrakit/Monitoring/AppFolderBaselines.hpp"
#include "Ostrakit/Monitoring/ChangeNotifier.hpp"
#include "Ostrakit/Monitoring/FSEventsWatcher.hpp"
#include "Ostrakit/Monitoring/MonitoringEngine.hpp"
#include "Ostrakit/Monitoring/RiskEvaluator.hpp"
#include "Ostrakit/Monitoring/ScanTriggers.hpp"
#include "Ostrakit/Presentation/ActionRunner.hpp"
#include "Ostrakit/Presentation/PresentationInput.hpp"
#include "Ostrakit/Presentation/PresentationPipeline.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Ostrakit/Records/ActionPolicy.hpp"
#include "Ostrakit/Scanning/AppInventorySource.hpp"
#include "Ostrakit/Scanning/HomebrewCaskIndex.hpp"
#include "Ostrakit/Scanning/ScanCoordinator.hpp"
#include "Ostrakit/Scanning/SecurityPostureSource.hpp"
#include "Ostrakit/Scanning/StandardSources.hpp"
#include "Platform/FileEventStream.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/Workspace.hpp"
#include "Shared/PlistBackupStore.hpp"
#include "Shared/ProcessCommandRunner.hpp"
#include "Support/Calendar.hpp"
#include "Support/ContinuousClock.hpp"
#include "Support/Log.hpp"
#include "Support/NewThread.hpp"
#include "Support/WorkerTurn.hpp"
#include "Velmora/Components/AppIconCache.hpp"
#include "Velmora/Components/GuiThread.hpp"
#include "Velmora/Desktop/QtImageDecoding.hpp"
#include "Velmora/Models/AppDetailsModel.hpp"
#include "Velmora/Models/CleanupModel.hpp"
#include "Velmora/Shell/HistoryStoreOpening.hpp"

namespace velmora::app {

namespace {

using namespace std::chrono_literals;

// A function-local static, built on first use; C++ makes that first initialisation thread-safe, so
// worker threads may log through it.
const support::Logger& logger() {
    static const support::Logger instance(ostrakit::Ostrakit::subsystem(), "app");
    return instance;
}

// Passed around as a function pointer; every caller gets a fresh vector.
std::vector<std::string> preferredLanguages() {
    return {"de"};
}

// The user the app runs as, as the Mac knows them: on a simulated Mac the console user the process
// plays, on the Mac itself the real user.
std::uint32_t consoleUid(const velmora::platform::SystemRoot& root) {
    // consoleUser() may throw; the fallback is the process's own real uid.
    try {
        return static_cast<std::uint32_t>(root.consoleUser().uid);
    } catch (const std::exception&) {
        return static_cast<std::uint32_t>(::getuid());
    }
}

// The receipt file as the history reads it.
class ReceiptReader final : public ostrakit::ReceiptReading {
  public:
    // Shares ownership of the receipt store with the action coordinator, so the history can read
    // receipts for as long as it lives.
    explicit ReceiptReader(std::shared_ptr<ostrakit::ReceiptStore> store) : store_(std::move(store)) {}
    std::vector<ostrakit::ReceiptEntry> allEntries() override { return store_->allEntries(); }

  private:
    std::shared_ptr<ostrakit::ReceiptStore> store_;
};

// What the model's own threads run, logged like every worker's turn.
void runTurn(const char* what, const std::function<void()>& work) {
    // Runs the work through support::runWorkerTurn with this file's logger; start() passes it the
    // message to log if the work fails.
    support::runWorkerTurn(logger(), what, work);
}

}  // namespace

// The newest state the engine broadcast that the GUI thread has not applied yet. The reader thread
// replaces an unapplied state with a newer one, so the GUI thread may skip states but never sees one
// after a newer one.
struct AppModel::Mirror {
    // Guards pending, because the reader thread writes the slot and the GUI thread empties it.
    std::mutex mutex;
    std::optional<ostrakit::MonitoringState> pending;

    // True when the slot was empty, so a drain must be queued.
    bool put(ostrakit::MonitoringState state) {
        // Only the empty-to-full transition returns true, so at most one drain is queued per
        // filling. Example: three states arrive before the queued drain runs; the first put
        // returns true and the other two return false; the drain then applies only the third
        // state.
        std::lock_guard lock(mutex);
        const bool wasEmpty = !pending.has_value();
        pending = std::move(state);
        return wasEmpty;
    }
    std::optional<ostrakit::MonitoringState> take() {
        std::lock_guard lock(mutex);
        // Empties the slot, so the next put() reports true again and queues a new drain.
        return std::exchange(pending, std::nullopt);
    }
};

// Starts with every part counted as built, so buildNextPart() builds none of them; only
// buildCommon() runs, and with the default environment's root it takes the branch without a root.
AppModel::AppModel(QObject* parent) : QObject(parent), builtParts_(partCount) {
    buildCommon();
}

// Delegates to the in-parts constructor, then builds every remaining part at once.
AppModel::AppModel(Environment environment, QObject* parent)
    : AppModel(std::move(environment), inParts, parent) {
    while (buildNextPart()) {
    }
}

// helperClient_ is taken from the environment first, so buildActions() can later hand it to the
// autostart and security actions.
AppModel::AppModel(Environment environment, Building, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    helperClient_ = environment_.helperClient;
    buildCommon();
}

// Parts depend on each other in order: the engine (1) consumes the sources and store that part 0
// made, and the actions (2) read engine_ through the scan-state feed. Once all are built, the
// default case returns false without incrementing.
bool AppModel::buildNextPart() {
    switch (builtParts_) {
        case 0:
            openStoreAndCollectSources();
            break;
        case 1:
            buildEngine();
            break;
        case 2:
            buildActions();
            break;
        default:
            return false;
    }
    ++builtParts_;
    return !isBuilt();
}

void AppModel::openStoreAndCollectSources() {
    // Creating a new history file writes its schema: that happens off the GUI thread, and the graph is
    // built around the store being opened. Whether it is kept, only in memory, or not at all is known
    // when the opening ends (storeOpened()).
    opening_ = HistoryStoreOpening::start([root = environment_.root, directory = environment_.storage.directory,
                                           inMemory = environment_.inMemoryStore] {
        // The lambda holds its own copies of the root pointer, the directory and the flag, so it
        // does not touch the model while it runs on the opening's thread.
        return HistoryStoreOpening::open(*root, directory, inMemory);
    });
    // Built around the opening, so the engine and the history can be given store_ now, while the
    // opening is still running.
    store_ = std::make_shared<PendingSnapshotStore>(opening_);
    // The watch of the application folders starts from what the scans read of them.
    folderBaselines_ = std::make_shared<ostrakit::AppFolderBaselines>();
    // Held in an optional only until buildEngine() moves the coordinator into the engine.
    sources_.emplace(makeScanCoordinator(environment_, folderBaselines_));
}

// The rest of the graph, which works with or without an engine.
void AppModel::buildActions() {
    receipts_ = std::make_shared<ostrakit::ReceiptStore>(environment_.root, environment_.storage.receiptsFile());
    const auto& root = environment_.root;
    // One layout is shared by the orphan scanner and the removal guard, so both judge the same
    // Library locations.
    const auto layout = ostrakit::LibraryLayout::current(root);
    auto orphans = std::make_shared<const ostrakit::OrphanScanner>(
        layout, environment_.appResolver,
        std::make_shared<const ostrakit::FileSizeCalculator>(root, std::chrono::seconds(10)), &preferredLanguages);
    // Owned through its Qt parent; it replaces nothing, because only the branch of buildCommon()
    // without a root creates a cleanup model.
    cleanup_ = new CleanupModel(
        [orphans](const ostrakit::Snapshot& snapshot, std::stop_token stop) { return orphans->scan(snapshot, stop); },
        home(), {}, CleanupModel::defaultLifetime, this);

    std::shared_ptr<ostrakit::ActionPerforming> coordinator;
    {
        // One command runner serves the permission, autostart, launchctl-probe and security
        // actions.
        const auto runner = std::make_shared<shared::ProcessCommandRunner>(root);
        coordinator = std::make_shared<ostrakit::ActionCoordinator>(ostrakit::ActionCoordinator::Collaborators{
            .permissions = std::make_shared<ostrakit::PermissionActions>(runner, ostrakit::ActionPolicy(root)),
            .autostart = std::make_shared<ostrakit::AutostartActions>(ostrakit::AutostartActions::Collaborators{
                .runner = runner,
                .privileged = helperClient_,
                .userBackups = std::make_shared<const shared::PlistBackupStore>(
                    environment_.storage.backupStore(root)),
                .probe = std::make_shared<ostrakit::LaunchctlLoadProbe>(runner, root),
                .root = root,
                .uid = consoleUid(*root),
            }),
            .security = std::make_shared<ostrakit::SecurityActions>(helperClient_, runner),
            .receipts = receipts_,
            .scanner = std::make_shared<ostrakit::FreshScanRequests>(
                std::make_shared<ostrakit::EngineScanStateFeed>(engine_)),
            .trash = ostrakit::FinderTrash::standard(root),
            .runningApps = runningApps_,
            .removalGuard = std::make_shared<const ostrakit::RemovalGuard>(layout),
            .verificationTimeout = ostrakit::ActionCoordinator::defaultVerificationTimeout,
            .clock = std::make_shared<support::SystemContinuousClock>(),
            .now = support::systemDateProvider(),
            .ownBundlePath = environment_.ownBundlePath,
            .preferredLanguages = &preferredLanguages,
        });
    }
    // The coordinator reaches the runner through PendingActionPerformer, which is also given the
    // opening; the receipts reach the history through the ReceiptReader adapter.
    buildActionsAndHistory(std::make_shared<PendingActionPerformer>(opening_, coordinator),
                           std::make_shared<ReceiptReader>(receipts_));
    // Callbacks that may arrive after the model is deleted check the QPointer and then do nothing.
    QPointer<AppModel> self(this);
    actions_->setOnRemovalExecuted([self](const ostrakit::RemovalReport& report) {
        if (self) {
            self->recordRemoval(report);
        }
    });
    // Only a complete graph learns how the opening ended: dropping the engine and the store while
    // parts were still to be built around them would leave those parts holding what is gone.
    support::runOnNewThread([opening = opening_, self] {
        // Waits on a dedicated thread so the GUI thread never blocks on the opening; storeOpened()
        // itself runs on the GUI thread.
        opening.wait();
        runOnGuiThread([self] {
            if (self) {
                self->storeOpened();
            }
        });
    });
}

void AppModel::buildCommon() {
    // Created in every build and handed to the action runner.
    helperActivity_ = std::make_shared<ostrakit::HelperActivityLock>();
    // A serial executor, so history work and recent-addition loads run one at a time in the order
    // they were posted.
    background_ = std::make_unique<support::SerialExecutor>();
    const auto& root = environment_.root;
    // Without a root nothing can be loaded, and the whole rest of the graph (leftovers, running
    // apps, actions) is left unbuilt.
    if (root) {
        auto loader = std::make_shared<ostrakit::AppDetailsLoader>(
            root, std::make_shared<const ostrakit::FileSizeCalculator>(root, std::chrono::seconds(60)),
            std::make_shared<const ostrakit::SpotlightLastUsedReader>(root));
        // The details loader measures sizes with a 60-second calculator; the leftover scanner gets
        // both a 10-second and a 60-second one.
        appDetails_ = new AppDetailsModel(AppDetailsModel::loading(std::move(loader), this), this);
        leftovers_ = std::make_shared<const ostrakit::LeftoverScanner>(
            ostrakit::LibraryLayout::current(root),
            std::make_shared<const ostrakit::FileSizeCalculator>(root, std::chrono::seconds(10)),
            std::make_shared<const ostrakit::FileSizeCalculator>(root, std::chrono::seconds(60)));
        runningApps_ = std::make_shared<const ostrakit::WorkspaceRunningApplications>(environment_.workspace);
        iconCache_ = new AppIconCache(AppIconCache::loading(ostrakit::AppIconLoader::shared(root), this),
                                      std::make_shared<const QtImageDecoding>(), {}, this);
    } else {
        // Nothing to load from: details and icons never arrive, a cleanup search finds nothing.
        appDetails_ = new AppDetailsModel([](const std::string&, AppDetailsModel::Completion) {}, this);
        // No decoder is given here, since the loader never delivers anything to decode.
        iconCache_ = new AppIconCache([](const std::string&, AppIconCache::Loaded) {}, nullptr, {}, this);
        cleanup_ = new CleanupModel([](const ostrakit::Snapshot&, std::stop_token) { return ostrakit::OrphanScanResult{}; },
                                    std::string(), {}, CleanupModel::defaultLifetime, this);
        // Runs with a null performer and null receipts, so the actions are unavailable and the
        // history has no receipts to read.
        buildActionsAndHistory(nullptr, nullptr);
    }
}

// The runner and the history with this model as their one observer; without a performer the actions
// are unavailable, and without a store (store_ unset) the history stays empty.
void AppModel::buildActionsAndHistory(std::shared_ptr<ostrakit::ActionPerforming> performer,
                                      std::shared_ptr<ostrakit::ReceiptReading> receipts) {
    // Results are delivered through runOnGuiThread; home() is empty when there is no root.
    actions_ = std::make_unique<ostrakit::ActionRunner>(std::move(performer), helperActivity_,
                                                        &runOnGuiThread, home());
    // Every property change of the runner is reported as a single actionsChanged.
    actions_->setObserver([this](ostrakit::ActionRunner::Property) { emit actionsChanged(); });
    // The history posts its reads onto the serial background executor and returns results through
    // the GUI thread; store_ is whatever it is at this moment, and is null when no part has been
    // built.
    history_ = std::make_unique<ostrakit::HistoryModel>(
        store_, std::move(receipts),
        [background = background_.get()](std::function<void()> work) { background->post(std::move(work)); },
        &runOnGuiThread);
    history_->setObserver([this](ostrakit::HistoryModel::Property) { emit historyChanged(); });
}

void AppModel::storeOpened() {
    // Called only after the waiting thread saw the opening end, so its result is complete here.
    const HistoryStoreOpening& opening = opening_.get();
    // The error and the store are checked separately: an error can be reported while a store still
    // exists.
    if (opening.error) {
        setStoreError(QString::fromStdString(*opening.error));
    }
    if (!opening.store) {
        // No history, no monitoring: the engine never runs (start() stops it, should it be waiting).
        store_.reset();
        // Dropping engine_ makes scanNow() fall back to scanRequest_; the engine object itself
        // ends with its last owner, such as a running start thread.
        engine_.reset();
    }
    emit storeOpenedChanged();
}

// Takes the environment as a parameter and uses no member of the model.
ostrakit::ScanCoordinator AppModel::makeScanCoordinator(
    const Environment& environment, std::shared_ptr<ostrakit::AppFolderReadObserver> folderReads) {
    using namespace ostrakit;
    const auto& root = environment.root;
    const auto now = support::systemDateProvider();
    const auto names = std::make_shared<BundleNameReader>(root, &preferredLanguages);
    // Uses the inspector and bundle cache from the environment when given, or else builds fresh
    // ones. folderReads receives what the inventory reads of the application folders, which is how
    // the baselines learn their contents.
    const auto inventory = std::make_shared<const AppInventorySource>(
        root, AppInventorySource::defaultRoots(*root),
        environment.signingInspector ? environment.signingInspector : makeSigningInspector(root),
        HomebrewCaskIndex::defaultCaskrooms(), names, nullptr, nullptr, std::move(folderReads),
        environment.bundleInfos ? environment.bundleInfos : std::make_shared<BundleInfoCache>());
    const auto runner = std::make_shared<shared::ProcessCommandRunner>(root);
    return ScanCoordinator(
        StandardSources::sources(root, environment.helperClient, environment.appResolver, runner, now, inventory),
        SecurityPolicy::standard(), ScanCoordinator::defaultSourceTimeout, now,
        std::make_shared<const support::SystemContinuousClock>());
}

void AppModel::buildEngine() {
    using namespace ostrakit;
    const auto& root = environment_.root;
    const auto now = support::systemDateProvider();
    const auto clock = std::make_shared<const support::SystemContinuousClock>();
    // Moved out and reset, so the optional is empty afterwards and the coordinator cannot be
    // handed over twice.
    ScanCoordinator coordinator = std::move(*sources_);
    sources_.reset();
    // After the move folderBaselines_ is empty; the watcher gets the same baselines object the
    // inventory source reports its folder reads to.
    const auto baselines = std::move(folderBaselines_);
    auto notifier = std::make_shared<ChangeNotifier>(environment_.notifier, ChangeNotifier::standardWindow,
                                                     ChangeNotifier::standardIndividualLimit, clock);
    auto watcher = std::make_shared<FSEventsWatcher>(root, environment_.fileEvents,
                                                     FSEventsWatcher::standardLatency, baselines);
    auto triggers = std::make_shared<ScanTriggers>(
        watcher, watchedPaths(*root), SecurityPostureSource::watchedFiles(), AppInventorySource::defaultRootPaths(*root),
        ScanTriggers::standardDebounce, ScanTriggers::standardMaxDelay, ScanTriggers::standardInterval, clock);
    auto verifier = std::make_shared<DeepSignatureVerifier>(
        root, std::make_shared<const SecuritySignatureValidator>(root), now);
    // The engine holds store_, which at this point is the store built around the opening.
    engine_ = std::make_shared<MonitoringEngine>(std::move(coordinator), store_, std::move(notifier),
                                                 std::move(triggers), RiskEvaluator{RiskEvaluator::defaultRules(root)},
                                                 std::move(verifier), now, [root] { return root->homeDirectory(); });
}

AppModel::~AppModel() {
    // The reader and the start-up end before the engine they use; results queued meanwhile find the
    // model gone.
    if (mirrorThread_.joinable()) {
        // The stop token ends the wait in stream->next(), so the join returns even while the
        // engine keeps running.
        mirrorThread_.request_stop();
        mirrorThread_.join();
    }
    if (startThread_.joinable()) {
        // The start thread cannot be interrupted; the join waits for the engine's start or stop to
        // return.
        startThread_.join();
    }
    // Reset explicitly, pipeline first and executor second, instead of in member destruction
    // order.
    pipeline_.reset();
    background_.reset();
}

std::shared_ptr<ostrakit::SigningInspecting> AppModel::makeSigningInspector(
    std::shared_ptr<const velmora::platform::SystemRoot> root) {
    return std::make_shared<ostrakit::CachingSigningInspector>(
        root, std::make_shared<ostrakit::SecuritySigningInspector>(root));
}

std::shared_ptr<ostrakit::AppResolver> AppModel::makeAppResolver(
    std::shared_ptr<const velmora::platform::SystemRoot> root,
    std::shared_ptr<velmora::platform::Workspace> workspace,
    std::shared_ptr<ostrakit::SigningInspecting> inspector,
    std::shared_ptr<ostrakit::BundleInfoCache> bundleInfos) {
    using namespace ostrakit;
    const auto now = support::systemDateProvider();
    const auto runner = std::make_shared<shared::ProcessCommandRunner>(root);
    return std::make_shared<AppResolver>(
        root, std::make_shared<WorkspaceBundleLocator>(std::move(workspace)),
        inspector ? std::move(inspector) : makeSigningInspector(root),
        std::make_shared<SpotlightBundleLocator>(runner, std::chrono::seconds(5), now),
        std::make_shared<BundleNameReader>(root, &preferredLanguages), now, 3600, std::move(bundleInfos));
}

// Four fixed paths, only the user's LaunchAgents folder depending on the root, plus every
// directory the security posture source watches.
std::vector<std::string> AppModel::watchedPaths(const velmora::platform::SystemRoot& root) {
    std::vector<std::string> paths{"/Library/Application Support/com.apple.TCC",
                                   root.homeDirectory() + "/Library/LaunchAgents", "/Library/LaunchAgents",
                                   "/Library/LaunchDaemons"};
    for (const auto& bundle : ostrakit::SecurityPostureSource::watchedDirectories()) {
        paths.push_back(bundle);
    }
    return paths;
}

std::string AppModel::home() const {
    // Empty without a root; CleanupModel and ActionRunner are given this value.
    return environment_.root ? environment_.root->homeDirectory() : std::string();
}

void AppModel::start(std::function<void()> started) {
    // Never on half a graph: what is left is built now.
    while (buildNextPart()) {
    }
    // No engine (none built, or dropped by storeOpened()) or an earlier start (mirror_ already
    // set): started still runs, at once, and nothing is started twice.
    if (!engine_ || mirror_) {
        if (started) {
            started();
        }
        return;
    }
    // Subscribed before the engine starts, so not even its first state passes unseen.
    auto stream = std::make_shared<ostrakit::StateBroadcaster<ostrakit::MonitoringState>::Stream>(engine_->states());
    mirror_ = std::make_shared<Mirror>();
    QPointer<AppModel> self(this);
    // The thread holds the mirror and the stream itself, so neither depends on the model's
    // lifetime; only the drain it queues checks self.
    mirrorThread_ = std::jthread([stream, mirror = mirror_, self](std::stop_token stop) {
        while (auto state = stream->next(stop)) {
            // Only a put into an empty slot queues a drain; later puts just replace the unapplied
            // state.
            if (mirror->put(std::move(*state))) {
                runOnGuiThread([self] {
                    if (self) {
                        self->drainMirror();
                    }
                });
            }
        }
    });
    // Captures the engine and the opening by shared pointer, so both stay alive for the whole turn
    // even if storeOpened() drops the model's references.
    startThread_ = std::jthread([engine = engine_, opening = opening_, self, started = std::move(started)] {
        // Decided by the opening's own result, not by engine_, which storeOpened() may already
        // have reset.
        if (opening.get().store) {
            runTurn("Überwachung nicht gestartet", [&] { engine->start(); });
        } else {
            // Ends the state streams, so the mirroring ends too.
            runTurn("Überwachung nicht beendet", [&] { engine->stop(); });
        }
        // engineStarted and started both fire after the turn ends, even when runTurn caught a
        // failure.
        runOnGuiThread([self, started] {
            if (self) {
                emit self->engineStarted();
            }
            if (started) {
                started();
            }
        });
    });
}

void AppModel::drainMirror() {
    // The slot holds only the newest state, so one drain applies it and any states it replaced are
    // skipped.
    if (auto state = mirror_->take()) {
        apply(std::move(*state));
    }
}

void AppModel::scanNow() const {
    // engine_ exists only while a store may still come; otherwise the scan goes through
    // scanRequest_, if one is set.
    if (engine_) {
        // The manual reason goes through the triggers' lock only; the GUI thread never waits on a scan.
        engine_->scanNow();
    } else if (scanRequest_) {
        scanRequest_();
    }
}

void AppModel::apply(ostrakit::MonitoringState state) {
    // The first application (generation 0) always loads the additions; after that, only a change
    // in recentEvents does.
    const bool reloadAdditions = additionsGeneration_ == 0 || state.recentEvents != monitoring_.recentEvents;
    std::shared_ptr<const ostrakit::Snapshot> newSnapshot;
    // A snapshot counts as new only if its takenAt differs from the applied one; the same snapshot
    // broadcast again causes no icon invalidation and no callback.
    if (state.snapshot &&
        (!monitoring_.snapshot || monitoring_.snapshot->takenAt != state.snapshot->takenAt)) {
        newSnapshot = state.snapshot;
    }
    if (newSnapshot) {
        iconCache_->invalidate();
        const std::size_t before = trashedApps_.removedAt.size();
        // Entries are pruned against the new snapshot's time; trashedAppsChanged fires only if the
        // count dropped.
        trashedApps_.prune(newSnapshot->takenAt);
        if (trashedApps_.removedAt.size() != before) {
            emit trashedAppsChanged();
        }
    }
    // The presentation is made off the GUI thread from the new state: it starts before the screens take
    // the state in, so their work on this thread runs beside it instead of ahead of it.
    const bool changed = !(monitoring_ == state);
    monitoring_ = std::move(state);
    submitPresentation();
    if (changed) {
        emit monitoringChanged();
    }
    if (reloadAdditions) {
        loadRecentAdditions();
    }
    // Runs last, so a handler sees the model with the new state, the presentation submitted and
    // the additions load queued.
    if (newSnapshot && onNewSnapshot_) {
        onNewSnapshot_(*newSnapshot);
    }
}

void AppModel::loadRecentAdditions() {
    if (!store_) {
        return;
    }
    // Each load takes a new generation, and results carrying an older one are dropped. Example:
    // load 4 is running when load 5 starts; load 4's result then finds generation 5 and is
    // discarded.
    const std::uint64_t generation = ++additionsGeneration_;
    // The window reaches back recentAdditionsWindow seconds from now.
    const support::Date since = support::Date::now().addingSeconds(-recentAdditionsWindow);
    QPointer<AppModel> self(this);
    background_->post([store = store_, since, generation, self] {
        std::optional<std::vector<ostrakit::HistoryEvent>> events;
        std::string failure;
        try {
            // The exception is caught on the background thread and only its message reaches the
            // GUI thread.
            events = store->events(since);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        runOnGuiThread([self, generation, events = std::move(events), failure = std::move(failure)] {
            if (!self || generation != self->additionsGeneration_) {
                return;  // the model is gone, or a newer load replaced this one
            }
            if (!events) {
                // The list the user sees stays as it was.
                logger().error("Neueste Änderungen nicht geladen: {}", failure);
                return;
            }
            if (self->recentAdditions_ != *events) {
                self->recentAdditions_ = *events;
                emit self->recentAdditionsChanged();
            }
            // Submitted even when the list is unchanged; the pipeline decides what follows from
            // the input.
            self->submitPresentation();
        });
    });
}

void AppModel::submitPresentation() {
    // Created on first use and kept until the destructor resets it.
    if (!pipeline_) {
        QPointer<AppModel> self(this);
        pipeline_ = std::make_unique<ostrakit::PresentationPipeline>(
            [root = environment_.root](const ostrakit::PresentationInput& input) {
                // The calendar as it is now: a time zone changed while the app runs counts the next
                // snapshot's days.
                return ostrakit::PresentationSnapshot::make(
                    input, support::Date::now(),
                    ostrakit::PresentationContext{root, support::Calendar::current()});
            },
            [self](std::shared_ptr<const ostrakit::PresentationSnapshot> presentation) {
                if (!self) {
                    return;
                }
                self->setPresentation(presentation);
                // A null presentation clears the details model's app list.
                self->appDetails_->update(presentation ? presentation->installedApps
                                                       : std::vector<ostrakit::SharedInstalledApp>{});
            },
            &support::runOnNewThread, &runOnGuiThread);
    }
    // The input bundles the current monitoring state, recent additions and trashed apps, so all
    // three submitters send a complete input.
    pipeline_->submit(ostrakit::PresentationInput::make(monitoring_, recentAdditions_, trashedApps_));
}

void AppModel::recordRemoval(const ostrakit::RemovalReport& report) {
    // Stamped with the current time; a later snapshot's prune may drop the entry again.
    trashedApps_.record(report, support::Date::now());
    emit trashedAppsChanged();
    submitPresentation();
}

// The same equality gate as apply(), but nothing is submitted to the presentation and no additions
// are reloaded.
void AppModel::setMonitoring(ostrakit::MonitoringState state) {
    if (!(monitoring_ == state)) {
        monitoring_ = std::move(state);
        emit monitoringChanged();
    }
}

void AppModel::setPresentation(std::shared_ptr<const ostrakit::PresentationSnapshot> presentation) {
    // A snapshot is immutable and a new one is built only for a new input: identity is change enough.
    if (presentation_ != presentation) {
        presentation_ = std::move(presentation);
        emit presentationChanged();
    }
}

void AppModel::setStoreError(std::optional<QString> error) {
    // Emits only on an actual change, including a change between an error and none.
    if (storeError_ != error) {
        storeError_ = std::move(error);
        emit storeErrorChanged();
    }
}

}  // namespace velmora::app
