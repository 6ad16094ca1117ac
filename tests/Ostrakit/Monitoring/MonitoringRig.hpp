/*
 * Wiring for end-to-end monitoring tests on a simulated Mac root: a dump provider that runs the
 * background-task tool as a child process, a notifier that records posts, and MonitoringRig.
 * MonitoringRig's constructor builds the scan coordinator, the SQLite history store, the
 * inotify-backed watcher with its scan triggers, and the monitoring engine, each after the parts
 * it takes. One continuous clock is shared by the coordinator, the triggers and the change
 * notifier. One date provider serves the sources, the resolver and the engine.
 */
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Ostrakit/AppMetadata/BundleLocation.hpp"
#include "Ostrakit/AppMetadata/BundleNameReader.hpp"
#include "Ostrakit/AppMetadata/CachingSigningInspector.hpp"
#include "Ostrakit/AppMetadata/SecuritySigningInspector.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Ostrakit/HelperClient/BTMDumpProviding.hpp"
#include "Ostrakit/History/SQLiteSnapshotStore.hpp"
#include "Ostrakit/Monitoring/FSEventsWatcher.hpp"
#include "Ostrakit/Monitoring/MonitoringEngine.hpp"
#include "Ostrakit/Monitoring/ScanTriggers.hpp"
#include "Ostrakit/Scanning/AppInventorySource.hpp"
#include "Ostrakit/Scanning/HomebrewCaskIndex.hpp"
#include "Ostrakit/Scanning/SecurityPostureSource.hpp"
#include "Ostrakit/Scanning/StandardSources.hpp"
#include "Platform/FileEventStream.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/Workspace.hpp"
#include "Shared/ProcessCommandRunner.hpp"
#include "Support/Clock.hpp"

namespace ostrakit::testing {

// The dump as the helper fetches it: the Mac's sfltool stand-in, run as a child process.
class ToolDump final : public BTMDumpProviding {
  public:
    explicit ToolDump(std::shared_ptr<const velmora::shared::CommandRunning> runner) : runner_(std::move(runner)) {}
    std::string dumpBTM(std::stop_token stop) override {
        // Runs the tool with a 60 s timeout and the caller's stop token, and passes on only its
        // standard output.
        return runner_->run("/usr/bin/sfltool", {"dumpbtm"}, std::chrono::seconds(60), stop).standardOutput;
    }

  private:
    std::shared_ptr<const velmora::shared::CommandRunning> runner_;
};

// Every notification the engine's notifier posts.
class RecordingNotifier final : public UserNotifying {
  public:
    // Always grants, so posting is never held up by an authorisation step.
    bool requestAuthorization() override { return true; }
    void post(const std::string& title, const std::string&, const std::string& identifier,
              const NotificationDestination&) override {
        std::lock_guard lock(mutex_);
        posts_.emplace_back(title, identifier);
    }
    std::vector<std::pair<std::string, std::string>> posts() const {
        std::lock_guard lock(mutex_);
        return posts_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> posts_;
};

// The monitoring engine as the application wires it, on a simulated Mac: the standard sources (the
// stand-in tools must be linked into the root; the background-task dump through its stand-in), a history file in `storage`, the inotify watcher over the
// watched places, the real clocks. Only the notifications end in a recorder.
struct MonitoringRig {
    // Every lookup reports notFound, so in the rig this locator never contributes to app
    // resolution.
    struct NoSpotlight final : BundleSpotlightLocating {
        SpotlightLookup lookup(const std::string&) const override { return SpotlightLookup::notFound; }
    };

    std::shared_ptr<const velmora::platform::SystemRoot> root;
    // Created with the rig, so a test can read it both before and after the engine runs.
    std::shared_ptr<RecordingNotifier> notifications = std::make_shared<RecordingNotifier>();
    std::shared_ptr<SQLiteSnapshotStore> store;
    // A copy of the engine's coordinator, for a scan outside the engine.
    std::optional<ScanCoordinator> coordinator;
    std::shared_ptr<ScanTriggers> triggers;
    std::unique_ptr<MonitoringEngine> engine;

    // debounce and maxDelay default to the triggers' standard values; a test may pass shorter ones
    // to see a scan sooner.
    MonitoringRig(std::shared_ptr<const velmora::platform::SystemRoot> macRoot, const std::filesystem::path& storage,
                  std::chrono::nanoseconds debounce = ScanTriggers::standardDebounce,
                  std::chrono::nanoseconds maxDelay = ScanTriggers::standardMaxDelay)
        : root(std::move(macRoot)) {
        using velmora::support::Date;
        // The one continuous clock, shared by the coordinator, the triggers and the change
        // notifier.
        const auto clock = std::make_shared<const velmora::support::SystemContinuousClock>();
        // Dates come from the system provider on each call, not once at construction.
        const auto now = [] { return velmora::support::systemDateProvider()(); };
        // Signing checks are cached in front of the security inspector, and this one cached
        // inspector serves both the resolver and the app inventory.
        const auto inspector = std::make_shared<CachingSigningInspector>(
            root, std::make_shared<SecuritySigningInspector>(root, std::chrono::seconds(10),
                                                             std::make_shared<BlockingCallGuard>(4)));
        // Bundle names are read with a fixed list of preferred languages, so the same names come
        // out on any host.
        const auto names = std::make_shared<BundleNameReader>(root, [] { return std::vector<std::string>{"de"}; });
        const auto resolver = std::make_shared<AppResolver>(
            root,
            std::make_shared<WorkspaceBundleLocator>(
                std::make_shared<velmora::platform::SimulatedWorkspace>(root, "de.quenlid.Velmora")),
            inspector, std::make_shared<NoSpotlight>(), names, now, 3600);
        const auto apps = std::make_shared<const AppInventorySource>(
            root, AppInventorySource::defaultRoots(*root), inspector, HomebrewCaskIndex::defaultCaskrooms(), names,
            std::make_shared<BlockingCallGuard>(4), std::make_shared<BlockingCallGuard>(2));
        const auto runner = std::make_shared<velmora::shared::ProcessCommandRunner>(root);
        // The coordinator is built as a local so the member copy can be taken before the local is
        // moved into the engine.
        ScanCoordinator coordinator(StandardSources::sources(root, std::make_shared<ToolDump>(runner), resolver, runner, now, apps),
                                    SecurityPolicy::standard(), ScanCoordinator::defaultSourceTimeout, now, clock);
        // this-> is needed because the local shadows the member. The member receives a copy and
        // the local stays whole for the move below.
        this->coordinator = coordinator;
        // Opened before the engine, which receives this same store.
        store = SQLiteSnapshotStore::open(storage);

        const std::string home = root->homeDirectory();
        // The per-user LaunchAgents folder is built from the simulated root's home directory.
        std::vector<std::string> paths{"/Library/Application Support/com.apple.TCC", home + "/Library/LaunchAgents",
                                       "/Library/LaunchAgents", "/Library/LaunchDaemons"};
        // The posture source's own watched folders are appended after the four fixed ones.
        for (const auto& folder : SecurityPostureSource::watchedDirectories()) {
            paths.push_back(folder);
        }
        // A real inotify event stream over the simulated root, with the watcher's standard
        // latency.
        const auto watcher = std::make_shared<FSEventsWatcher>(
            root, std::make_shared<velmora::platform::InotifyFileEventStream>(root), FSEventsWatcher::standardLatency);
        // Watches the folders above, the posture source's watched files and the app inventory's
        // default roots, with the standard periodic interval and the shared clock.
        triggers = std::make_shared<ScanTriggers>(watcher, paths, SecurityPostureSource::watchedFiles(),
                                                  AppInventorySource::defaultRootPaths(*root), debounce, maxDelay,
                                                  ScanTriggers::standardInterval, clock);
        // The engine takes the coordinator, the same store and triggers, and a ChangeNotifier with
        // its standard window and limit that posts into the recorder.
        engine = std::make_unique<MonitoringEngine>(
            std::move(coordinator), store,
            std::make_shared<ChangeNotifier>(notifications, ChangeNotifier::standardWindow,
                                             ChangeNotifier::standardIndividualLimit, clock),
            triggers, RiskEvaluator{RiskEvaluator::defaultRules(root)}, nullptr, now,
            [root = root] { return root->homeDirectory(); });
    }
};

}  // namespace ostrakit::testing
