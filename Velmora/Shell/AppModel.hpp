#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QObject>
#include <QString>

#include "Ostrakit/Foundation/StorageLocation.hpp"
#include "Ostrakit/History/HistoryEvent.hpp"
#include "Ostrakit/Monitoring/MonitoringState.hpp"
#include "Ostrakit/Presentation/TrashedApps.hpp"
#include "Ostrakit/Scanning/ScanCoordinator.hpp"
#include "Support/Clock.hpp"
#include "Support/SerialExecutor.hpp"
#include "Velmora/Shell/HistoryStoreOpening.hpp"

namespace ostrakit {
class ActionPerforming;
class ActionRunner;
class AppFolderBaselines;
class AppFolderReadObserver;
class AppResolver;
class BundleInfoCache;
class HelperActivityLock;
class HelperClient;
class HistoryModel;
class LeftoverScanner;
class MonitoringEngine;
class PresentationPipeline;
class ReceiptReading;
class ReceiptStore;
class SigningInspecting;
class SnapshotStore;
class SQLiteSnapshotStore;
class UserNotifying;
class WorkspaceRunningApplications;
struct PresentationSnapshot;
struct RemovalReport;
struct Snapshot;
}  // namespace ostrakit

namespace velmora::platform {
class FileEventStream;
class SystemRoot;
class Workspace;
}  // namespace velmora::platform

namespace velmora::app {

class AppDetailsModel;
class AppIconCache;
class CleanupModel;

// The application's one model: it builds the core object graph once (history store, monitoring
// engine with its sources, rules, notifier and triggers, the actions, the history, details, leftover
// and cleanup models) and keeps it for the life of the process; it mirrors every state the engine
// broadcasts onto the GUI thread, keeps the history events of the last seven days and the
// applications just moved to the Trash, and publishes the presentation built from all of it.
// Screens read everything here and never talk to the scan sources.
//
// Lives on the GUI thread. The engine, the store and the presentation's computation work on threads
// of their own; their results come back queued. Each observed field has its own signal, sent only on
// a real change. The action runner and the history model allow one observer each, which this model
// takes: screens follow them through actionsChanged() and historyChanged().
class AppModel : public QObject {
    Q_OBJECT
  public:
    // What the graph is built over. Everything but the store fallback is what the app passes; tests
    // give a Mac of their own and may make the in-memory store fail.
    struct Environment {
        std::shared_ptr<const velmora::platform::SystemRoot> root;
        ostrakit::StorageLocation storage;
        std::shared_ptr<ostrakit::HelperClient> helperClient;
        std::shared_ptr<ostrakit::AppResolver> appResolver;
        // The signature checks the app inventory shares with the resolver, so that one scan checks each
        // bundle once; a cache of its own when unset.
        std::shared_ptr<ostrakit::SigningInspecting> signingInspector;
        // The Info.plist facts the app inventory shares with the resolver the same way; a cache of its
        // own when unset.
        std::shared_ptr<ostrakit::BundleInfoCache> bundleInfos;
        std::shared_ptr<velmora::platform::Workspace> workspace;
        // Where the engine's change notifications go.
        std::shared_ptr<ostrakit::UserNotifying> notifier;
        std::shared_ptr<velmora::platform::FileEventStream> fileEvents;
        // The store of this run only, tried when the file store does not open.
        std::function<std::shared_ptr<ostrakit::SnapshotStore>()> inMemoryStore;
        // The app's bundle, which it never offers to remove.
        std::string ownBundlePath = "/Applications/Velmora.app";
    };

    static constexpr double recentAdditionsWindow = 604'800;  // seven days

    // The whole graph; never fails: a store that cannot be opened becomes a text in storeError(). The
    // history file is opened off the GUI thread; until that ends, engine() and store() stand for what it
    // brings, and without any store they become null (storeOpenedChanged()).
    explicit AppModel(Environment environment, QObject* parent = nullptr);
    // The same graph in parts, each short enough for one turn of the event loop: the constructor builds
    // the models every screen holds (details, icons, leftovers, running apps); buildNextPart() then opens
    // the store and makes the scan's sources, then the engine around them, then the actions, the cleanup
    // and the history. Until isBuilt(), only the parts built so far may be used; start() builds the rest
    // first. The opening's outcome is applied only to the complete graph.
    enum class Building { inParts };
    static constexpr Building inParts = Building::inParts;
    AppModel(Environment environment, Building, QObject* parent = nullptr);
    // A model without a graph (no store, no engine, actions unavailable) whose fields the caller sets:
    // for views shown without an application behind them.
    explicit AppModel(QObject* parent = nullptr);
    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // The signature checks shared by the resolver and the app inventory, the resolver the app hands to
    // the model, and the places whose changes trigger a scan.
    static std::shared_ptr<ostrakit::SigningInspecting> makeSigningInspector(
        std::shared_ptr<const velmora::platform::SystemRoot> root);
    static std::shared_ptr<ostrakit::AppResolver> makeAppResolver(
        std::shared_ptr<const velmora::platform::SystemRoot> root,
        std::shared_ptr<velmora::platform::Workspace> workspace,
        std::shared_ptr<ostrakit::SigningInspecting> inspector = nullptr,
        std::shared_ptr<ostrakit::BundleInfoCache> bundleInfos = nullptr);
    static std::vector<std::string> watchedPaths(const velmora::platform::SystemRoot& root);
    // The scan the engine runs: the five standard sources over the environment's Mac; `folderReads`
    // hears what the inventory reads of the application folders.
    static ostrakit::ScanCoordinator makeScanCoordinator(
        const Environment& environment,
        std::shared_ptr<ostrakit::AppFolderReadObserver> folderReads = nullptr);

    // Observed fields.
    const ostrakit::MonitoringState& monitoring() const { return monitoring_; }
    const std::optional<QString>& storeError() const { return storeError_; }
    // Absent until the first presentation is delivered and whenever the state has no snapshot.
    const std::shared_ptr<const ostrakit::PresentationSnapshot>& presentation() const { return presentation_; }
    // Events detected in the last seven days, newest first.
    const std::vector<ostrakit::HistoryEvent>& recentAdditions() const { return recentAdditions_; }
    const ostrakit::TrashedApps& trashedApps() const { return trashedApps_; }

    // The graph. The pointers of the leftover scanner, the running-application check and the helper
    // client are null only in a model without a graph; engine() and store() are null without a store.
    const std::shared_ptr<ostrakit::HelperClient>& helperClient() const { return helperClient_; }
    ostrakit::ActionRunner& actions() const { return *actions_; }
    ostrakit::HistoryModel& history() const { return *history_; }
    const std::shared_ptr<ostrakit::HelperActivityLock>& helperActivity() const { return helperActivity_; }
    AppDetailsModel& appDetails() const { return *appDetails_; }
    const std::shared_ptr<const ostrakit::LeftoverScanner>& leftovers() const { return leftovers_; }
    const std::shared_ptr<const ostrakit::WorkspaceRunningApplications>& runningApps() const { return runningApps_; }
    CleanupModel& cleanup() const { return *cleanup_; }
    ostrakit::MonitoringEngine* engine() const { return engine_.get(); }
    // The engine shared, for work off the GUI thread that may outlive a call (the stop at quit).
    const std::shared_ptr<ostrakit::MonitoringEngine>& engineHandle() const { return engine_; }
    const std::shared_ptr<ostrakit::SnapshotStore>& store() const { return store_; }
    // The icons of applications, refreshed for every new snapshot.
    AppIconCache& iconCache() const { return *iconCache_; }
    // What the screens need besides: the Mac, its workspace (reveal, open), the user's home.
    const std::shared_ptr<const velmora::platform::SystemRoot>& root() const { return environment_.root; }
    const std::shared_ptr<velmora::platform::Workspace>& workspace() const { return environment_.workspace; }
    const std::string& ownBundlePath() const { return environment_.ownBundlePath; }
    std::string home() const;

    // Called on the GUI thread with every new snapshot.
    void setOnNewSnapshot(std::function<void(const ostrakit::Snapshot&)> callback) {
        onNewSnapshot_ = std::move(callback);
    }

    // Builds the next part; false once the graph is complete (at once for a model built whole).
    bool buildNextPart();
    bool isBuilt() const { return builtParts_ >= partCount; }

    // Subscribes to the engine's states, then starts the engine, once; returns at once. `started` runs
    // on the GUI thread when the engine runs (at once without an engine or after the first call).
    void start(std::function<void()> started = {});
    bool isStarted() const { return mirror_ != nullptr; }
    bool hasEngine() const { return engine_ != nullptr || static_cast<bool>(scanRequest_); }
    // Asks the engine for a scan and returns at once; nothing without an engine.
    void scanNow() const;

    // One mirrored state: new snapshot handling (icon generation, pruning the Trash list, the
    // new-snapshot callback), the state itself, the presentation, and a reload of the recent additions
    // when the state's events changed.
    void apply(ostrakit::MonitoringState state);
    // An application removal ran: the apps it moved to the Trash are gone from the presentation at once.
    void recordRemoval(const ostrakit::RemovalReport& report);

    // For a model without a graph: its fields as the caller sets them.
    void setMonitoring(ostrakit::MonitoringState state);
    void setPresentation(std::shared_ptr<const ostrakit::PresentationSnapshot> presentation);
    void setStoreError(std::optional<QString> error);
    void setScanRequest(std::function<void()> request) { scanRequest_ = std::move(request); }

    // How many loads of the recent additions were started (each replaces the one before).
    std::uint64_t additionsLoads() const { return additionsGeneration_; }

  signals:
    void monitoringChanged();
    void presentationChanged();
    void storeErrorChanged();
    void recentAdditionsChanged();
    void trashedAppsChanged();
    // The action runner's running record, last result or abandonment changed.
    void actionsChanged();
    // The history model's events, receipts, paging or error changed.
    void historyChanged();
    // The engine runs (start() has returned from the engine).
    void engineStarted();
    // The history's opening has ended: storeError() and, without any store, engine() and store() tell.
    void storeOpenedChanged();

  private:
    struct Mirror;

    void buildCommon();
    void buildActionsAndHistory(std::shared_ptr<ostrakit::ActionPerforming> performer,
                                std::shared_ptr<ostrakit::ReceiptReading> receipts);
    void storeOpened();
    void openStoreAndCollectSources();
    void buildEngine();
    void buildActions();
    void loadRecentAdditions();
    void submitPresentation();
    void drainMirror();

    Environment environment_;
    ostrakit::MonitoringState monitoring_;
    std::optional<QString> storeError_;
    std::shared_ptr<const ostrakit::PresentationSnapshot> presentation_;
    std::vector<ostrakit::HistoryEvent> recentAdditions_;
    ostrakit::TrashedApps trashedApps_;
    std::function<void(const ostrakit::Snapshot&)> onNewSnapshot_;
    std::function<void()> scanRequest_;

    static constexpr int partCount = 3;
    int builtParts_ = 0;
    // The scan's sources, between the part that makes them and the engine's.
    std::optional<ostrakit::ScanCoordinator> sources_;
    std::shared_ptr<ostrakit::AppFolderBaselines> folderBaselines_;
    std::shared_future<HistoryStoreOpening> opening_;
    std::shared_ptr<ostrakit::HelperClient> helperClient_;
    std::shared_ptr<ostrakit::HelperActivityLock> helperActivity_;
    std::shared_ptr<ostrakit::SnapshotStore> store_;
    std::shared_ptr<ostrakit::ReceiptStore> receipts_;
    std::shared_ptr<ostrakit::MonitoringEngine> engine_;
    std::shared_ptr<const ostrakit::LeftoverScanner> leftovers_;
    std::shared_ptr<const ostrakit::WorkspaceRunningApplications> runningApps_;
    std::unique_ptr<ostrakit::ActionRunner> actions_;
    std::unique_ptr<ostrakit::HistoryModel> history_;
    AppDetailsModel* appDetails_ = nullptr;
    CleanupModel* cleanup_ = nullptr;
    AppIconCache* iconCache_ = nullptr;
    std::unique_ptr<ostrakit::PresentationPipeline> pipeline_;

    // Replaced by each load of the recent additions; an older load's result is dropped.
    std::uint64_t additionsGeneration_ = 0;
    std::shared_ptr<Mirror> mirror_;
    std::jthread mirrorThread_;
    std::jthread startThread_;
    // Loads the recent additions and the history off the GUI thread. Last: its work is finished
    // before anything it uses goes.
    std::unique_ptr<velmora::support::SerialExecutor> background_;
};

}  // namespace velmora::app
