/*
 * Scan plumbing for tests that need a full scan of the demo Mac. DemoMacRig builds the demo preset
 * in a temporary folder and wires a ScanCoordinator over the standard sources, using a process
 * runner, a cached signing inspector, a bundle name reader and an app resolver.
 * CoordinatorScanFeed serves scan requests from that coordinator to subscribers as a
 * ScanStateFeed. ToolDump runs sfltool dumpbtm as a child process, and NothingInSpotlight answers
 * every lookup with notFound.
 */
#pragma once

#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Ostrakit/Actions/ScanRequesting.hpp"
#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Ostrakit/AppMetadata/BundleLocation.hpp"
#include "Ostrakit/AppMetadata/BundleNameReader.hpp"
#include "Ostrakit/AppMetadata/CachingSigningInspector.hpp"
#include "Ostrakit/AppMetadata/SecuritySigningInspector.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Ostrakit/HelperClient/BTMDumpProviding.hpp"
#include "Ostrakit/Scanning/AppInventorySource.hpp"
#include "Ostrakit/Scanning/ScanCoordinator.hpp"
#include "Ostrakit/Scanning/StandardSources.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/Workspace.hpp"
#include "Shared/ProcessCommandRunner.hpp"
#include "Simulator/MacPreset.hpp"
#include "Support/Clock.hpp"

namespace ostrakit::testing {

// The engine's side of fresh-scan requests over the real scan coordinator: a requested scan runs on
// a thread of its own, one at a time, and its end is broadcast as the engine would (scanning while it
// runs, then idle with the snapshot and its taking time). Each subscription keeps only the newest state.
class CoordinatorScanFeed final : public ScanStateFeed {
  public:
    explicit CoordinatorScanFeed(std::shared_ptr<const ScanCoordinator> coordinator)
        : coordinator_(std::move(coordinator)) {}
    // Swaps the threads out under the lock and joins them outside it. Each scan thread takes
    // mutex_ to broadcast, so joining while holding it could deadlock.
    ~CoordinatorScanFeed() override {
        std::vector<std::thread> scans;
        {
            std::lock_guard lock(mutex_);
            scans.swap(scans_);
        }
        for (auto& scan : scans) {
            scan.join();
        }
    }

    // Holds at most one pending state: a newer broadcast overwrites an unread one, so a slow
    // reader only sees the latest.
    class Subscription final : public ScanStateSubscription {
      public:
        Subscription(CoordinatorScanFeed& feed, ScanStateView initial)
            : feed_(feed), pending_(std::move(initial)) {}
        // Unregisters under the feed's mutex so sendLocked never writes into a destroyed
        // subscription; the feed must therefore outlive every subscription.
        ~Subscription() override {
            std::lock_guard lock(feed_.mutex_);
            std::erase(feed_.subscriptions_, this);
        }
        // Waits until a state is pending or stop is requested. After a stop with nothing pending
        // it returns nullopt; otherwise it takes the state and leaves nothing pending.
        std::optional<ScanStateView> next(std::stop_token stop) override {
            std::unique_lock lock(feed_.mutex_);
            feed_.changed_.wait(lock, stop, [&] { return pending_.has_value(); });
            return std::exchange(pending_, std::nullopt);
        }

      private:
        friend class CoordinatorScanFeed;
        CoordinatorScanFeed& feed_;
        std::optional<ScanStateView> pending_;
    };

    std::unique_ptr<ScanStateSubscription> subscribe() override {
        std::lock_guard lock(mutex_);
        // The new subscription starts with current_ as its pending state, so its first next()
        // returns at once.
        auto subscription = std::make_unique<Subscription>(*this, current_);
        subscriptions_.push_back(subscription.get());
        return subscription;
    }

    void requestScan() override {
        std::lock_guard lock(mutex_);
        // Each request starts a new thread that is kept in scans_ and joined only by the
        // destructor.
        scans_.emplace_back([this] {
            // scanning_ is always taken before mutex_, so scans queue behind one another without
            // blocking subscribers.
            std::lock_guard oneAtATime(scanning_);
            std::shared_ptr<const Snapshot> previous;
            {
                std::lock_guard lock(mutex_);
                // Broadcasts the current state with isScanning set, and keeps the previous
                // snapshot to hand to collect.
                ScanStateView scanning = current_;
                scanning.isScanning = true;
                sendLocked(scanning);
                previous = current_.snapshot;
            }
            // collect runs without mutex_, so subscribing and reading stay possible during the
            // scan.
            auto snapshot = std::make_shared<const Snapshot>(coordinator_->collect(previous.get()));
            std::lock_guard lock(mutex_);
            // Back to idle, with the snapshot's takenAt as the time it was taken.
            sendLocked(ScanStateView{false, snapshot->takenAt, snapshot});
        });
    }

    // Scans and broadcasts at once; the snapshot of that scan.
    Snapshot scanNow() {
        // Runs on the caller's thread without a scanning broadcast, but still waits for any
        // running scan through scanning_.
        std::lock_guard oneAtATime(scanning_);
        std::shared_ptr<const Snapshot> previous;
        {
            std::lock_guard lock(mutex_);
            previous = current_.snapshot;
        }
        auto snapshot = std::make_shared<const Snapshot>(coordinator_->collect(previous.get()));
        std::lock_guard lock(mutex_);
        sendLocked(ScanStateView{false, snapshot->takenAt, snapshot});
        return *snapshot;
    }

  private:
    // The caller must hold mutex_. Sets current_, overwrites every subscription's pending state,
    // and wakes all waiters.
    void sendLocked(ScanStateView state) {
        current_ = state;
        for (Subscription* subscription : subscriptions_) {
            subscription->pending_ = state;
        }
        changed_.notify_all();
    }

    std::shared_ptr<const ScanCoordinator> coordinator_;
    std::mutex scanning_;
    std::mutex mutex_;
    // A condition_variable_any, because next() waits with a stop_token.
    std::condition_variable_any changed_;
    ScanStateView current_;
    std::vector<Subscription*> subscriptions_;
    std::vector<std::thread> scans_;
};

class NothingInSpotlight final : public BundleSpotlightLocating {
  public:
    SpotlightLookup lookup(const std::string&) const override { return SpotlightLookup::notFound; }
};

// The background-task dump as the helper would fetch it: the Mac's sfltool, run as a child process.
class ToolDump final : public BTMDumpProviding {
  public:
    explicit ToolDump(std::shared_ptr<const velmora::shared::CommandRunning> runner)
        : runner_(std::move(runner)) {}
    std::string dumpBTM(std::stop_token stop) override {
        // The tool's standard output is returned as the dump text.
        return runner_->run("/usr/bin/sfltool", {"dumpbtm"}, stop).standardOutput;
    }

  private:
    std::shared_ptr<const velmora::shared::CommandRunning> runner_;
};

// The demo Mac with the real stand-in tools, the standard scan over it and an application resolver.
class DemoMacRig {
  public:
    DemoMacRig() {
        // Same temporary-folder setup as ToolMac, but filled from the demo preset with its default
        // seed; root and runner point at the mac subfolder.
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-removal-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder_ = pattern;
        velmora::sim::MacBuilder::Options options;
        options.systool = std::filesystem::path(VELMORA_BINARY_DIR) / "Simulator" / "velmora-systool";
        velmora::sim::MacPresets::create(folder_ / "mac", velmora::sim::MacPreset::demo,
                                         velmora::sim::MacPresets::defaultSeed, options);
        root = std::make_shared<const velmora::platform::SystemRoot>(folder_ / "mac");
        runner = std::make_shared<velmora::shared::ProcessCommandRunner>(root);
        // The caching inspector and the name reader, whose language list is just "de", are shared
        // by the resolver and the app inventory.
        const auto inspector = std::make_shared<CachingSigningInspector>(
            root, std::make_shared<SecuritySigningInspector>(root, std::chrono::seconds(10),
                                                             std::make_shared<BlockingCallGuard>(4)));
        const auto names =
            std::make_shared<BundleNameReader>(root, [] { return std::vector<std::string>{"de"}; });
        resolver = std::make_shared<AppResolver>(
            root,
            std::make_shared<WorkspaceBundleLocator>(
                std::make_shared<velmora::platform::SimulatedWorkspace>(root, "de.quenlid.Velmora")),
            inspector, std::make_shared<NothingInSpotlight>(), names, velmora::support::systemDateProvider(),
            3600);
        const auto apps = std::make_shared<const AppInventorySource>(
            root, AppInventorySource::defaultRoots(*root), inspector, HomebrewCaskIndex::defaultCaskrooms(),
            names, std::make_shared<BlockingCallGuard>(4), std::make_shared<BlockingCallGuard>(2));
        // The feed owns the coordinator, whose sources read the background-task dump through
        // ToolDump over the same runner.
        feed = std::make_shared<CoordinatorScanFeed>(std::make_shared<const ScanCoordinator>(
            StandardSources::sources(root, std::make_shared<ToolDump>(runner), resolver, runner,
                                     velmora::support::systemDateProvider(), apps),
            SecurityPolicy::standard(), ScanCoordinator::defaultSourceTimeout,
            velmora::support::systemDateProvider()));
    }
    ~DemoMacRig() {
        // Resetting the feed first runs its destructor, when no other owner holds it, so scan
        // threads are joined before their files are deleted.
        feed.reset();
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
    DemoMacRig(const DemoMacRig&) = delete;
    DemoMacRig& operator=(const DemoMacRig&) = delete;

    // resolveParent's result is dereferenced unchecked, so macPath must resolve under the root.
    std::filesystem::path host(const std::string& macPath) const { return *root->resolveParent(macPath); }

    std::shared_ptr<const velmora::platform::SystemRoot> root;
    std::shared_ptr<velmora::shared::ProcessCommandRunner> runner;
    std::shared_ptr<AppResolver> resolver;
    std::shared_ptr<CoordinatorScanFeed> feed;

  private:
    std::filesystem::path folder_;
};

}  // namespace ostrakit::testing
