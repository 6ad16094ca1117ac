// The orphan scan asks the resolver about its identifiers ahead of grouping, several at once. These
// tests hold it to the scan that asks lazily, one identifier at a time while grouping: the same
// questions, each once, the same answers and the same groups, on real Macs with the real resolver
// (LaunchServices, then Spotlight through the stand-in tools).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Ostrakit/AppMetadata/BundleLocation.hpp"
#include "Ostrakit/AppMetadata/BundleNameReader.hpp"
#include "Ostrakit/AppMetadata/CachingSigningInspector.hpp"
#include "Ostrakit/AppMetadata/SecuritySigningInspector.hpp"
#include "Ostrakit/AppMetadata/SpotlightBundleLocator.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Ostrakit/Foundation/FileSizeCalculator.hpp"
#include "Ostrakit/Leftovers/OrphanScanner.hpp"
#include "Ostrakit/Scanning/AppInventorySource.hpp"
#include "Ostrakit/Scanning/ScanCoordinator.hpp"
#include "Ostrakit/Scanning/StandardSources.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/Workspace.hpp"
#include "Shared/ProcessCommandRunner.hpp"
#include "Simulator/MacPreset.hpp"
#include "tests/Ostrakit/Scanning/ScanFakes.hpp"

namespace ostrakit {
namespace {

namespace fs = std::filesystem;
using velmora::support::Date;

// Counts both missing and probablyMissing as gone, and unknown or present as not, the same split
// PresenceCache::known() reports, so the recorded pairs can be compared with the lazy scan's map.
bool isGone(const AppIdentity& identity) {
    return identity.presence == Presence::missing || identity.presence == Presence::probablyMissing;
}

// Passes every question on and writes down each identifier asked with whether it came back gone.
class RecordingResolver final : public AppResolving {
  public:
    // Wraps the real resolver so the scan under test gets its normal answers.
    explicit RecordingResolver(std::shared_ptr<AppResolving> inner) : inner_(std::move(inner)) {}

    // Records after the inner resolver answers, so the recorded flag is the answer the scan
    // actually used.
    AppIdentity resolve(const std::string& bundleID) override {
        AppIdentity identity = inner_->resolve(bundleID);
        record(bundleID, identity);
        return identity;
    }
    // Path questions are passed on unrecorded, because the comparison covers bundle identifiers
    // only.
    AppIdentity resolvePath(const std::string& path) override { return inner_->resolvePath(path); }
    using AppResolving::resolveEach;
    // Records only clients that are bundle identifiers and got an answer; slots left empty, for
    // example after a stop, and path clients are not recorded.
    std::vector<std::optional<AppIdentity>> resolveEach(const std::vector<Client>& clients,
                                                        std::stop_token stop) override {
        // Answers come back index-aligned with `clients`, which the loop below relies on.
        std::vector<std::optional<AppIdentity>> answers = inner_->resolveEach(clients, std::move(stop));
        for (std::size_t index = 0; index < clients.size(); ++index) {
            if (answers[index] && clients[index].isBundleID) {
                record(clients[index].text, *answers[index]);
            }
        }
        return answers;
    }

    // Returns a copy taken under the mutex, in the order recorded and with duplicates kept, so the
    // test can catch an identifier asked twice.
    std::vector<std::pair<std::string, bool>> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

  private:
    // Locked because batched answers may be recorded while other questions are still being
    // answered.
    void record(const std::string& bundleID, const AppIdentity& identity) {
        std::lock_guard lock(mutex_);
        asked_.emplace_back(bundleID, isGone(identity));
    }

    std::shared_ptr<AppResolving> inner_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, bool>> asked_;
};

// Spotlight that asks for a stop once it has been asked `stopAt` times, and counts its look-ups.
class StoppingSpotlight final : public BundleSpotlightLocating {
  public:
    // A `stopAt` of -1 never matches the counter, which starts at 1 and only grows, so such an
    // instance only counts.
    StoppingSpotlight(std::shared_ptr<const BundleSpotlightLocating> inner, int stopAt)
        : inner_(std::move(inner)), stopAt_(stopAt) {}

    SpotlightLookup lookup(const std::string& bundleID) const override {
        // The stop is requested exactly once, on the `stopAt`-th look-up; for example, with stopAt
        // 3 the third look-up requests it and is still passed on to the inner locator.
        if (++lookups == stopAt_) {
            stop.request_stop();
        }
        return inner_->lookup(bundleID);
    }

    // Atomic and mutable because lookup is const and several look-ups can be in flight at once
    // (see maximumInFlight in the stop test).
    mutable std::atomic<int> lookups = 0;
    // The stop test hands this source's token to the scan, so the scan can be stopped from inside
    // a look-up.
    mutable std::stop_source stop;

  private:
    std::shared_ptr<const BundleSpotlightLocating> inner_;
    int stopAt_;
};

// `name` becomes the suffix of each instantiated test's name.
struct MacCase {
    const char* name;
    velmora::sim::MacPreset preset;
    // Applications removed with their caches, preferences and containers left behind.
    int removedApps;
};

class OrphanLookAheadTests : public ::testing::TestWithParam<MacCase> {
  protected:
    // Builds a temporary simulated Mac from the preset, adds leftovers of removed applications,
    // and collects one snapshot that both the lazy and the look-ahead scans read.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velmora-lookahead-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why it gets the string's writable buffer.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        velmora::sim::MacBuilder::Options options;
        options.systool = fs::path(VELMORA_BINARY_DIR) / "Simulator" / "velmora-systool";
        // The fixed default seed makes every test of a preset see the same Mac.
        velmora::sim::MacPresets::create(folder_ / "mac", GetParam().preset, velmora::sim::MacPresets::defaultSeed,
                                         options);
        {
            auto builder = velmora::sim::MacBuilder::open(folder_ / "mac");
            // The batch lives in its own block, so all additions are flushed before the Mac is
            // opened as a SystemRoot below.
            velmora::sim::MacBuilder::Batch batch(builder);
            for (int index = 0; index < GetParam().removedApps; ++index) {
                // Ten removed apps share one vendor: index 23 gives vendor verlassen2 and
                // identifier de.verlassen2.app23.
                const std::string vendor = "verlassen" + std::to_string(index / 10);
                const std::string identifier = "de." + vendor + ".app" + std::to_string(index);
                builder.addFile("~/Library/Caches/" + identifier + "/Cache.db", "x");
                builder.addFile("~/Library/Preferences/" + identifier + ".plist", "x");
                // The `.helfer` container adds a child identifier to the same bucket, so every
                // removed app has a parent and a descendant to be asked about.
                builder.addFile("~/Library/Containers/" + identifier + ".helfer/Data/daten", "x");
                // A vendor folder is added once per vendor, on the first app of each ten.
                if (index % 10 == 0) {
                    builder.addFile("~/Library/Application Support/" + vendor + "/daten", "x");
                }
            }
            // An application only Spotlight knows, outside the application folders: its bucket is not
            // gone, so the identifiers of its other entries are never asked.
            velmora::sim::MacBuilder::AppBundle kept;
            kept.path = "/Users/anna/Downloads/Behalten.app";
            kept.bundleIdentifier = "de.behalten.app";
            kept.name = "Behalten";
            // Not registered but indexed, so only the Spotlight step of the resolver can find it.
            kept.registered = false;
            kept.indexed = true;
            builder.addApp(kept);
            builder.addFile("~/Library/Caches/de.behalten.app/Cache.db", "x");
            builder.addFile("~/Library/Caches/de.behalten.app.helfer/Cache.db", "x");
            builder.flush();
        }
        // The scans in the tests build their own resolvers; the one below is only used to collect
        // the snapshot.
        root = std::make_shared<const velmora::platform::SystemRoot>(folder_ / "mac");
        const auto resolver = freshResolver(spotlight());
        const auto apps = std::make_shared<const AppInventorySource>(
            root, AppInventorySource::defaultRoots(*root), inspector(), HomebrewCaskIndex::defaultCaskrooms(),
            names(), std::make_shared<BlockingCallGuard>(4), std::make_shared<BlockingCallGuard>(2));
        const auto runner = std::make_shared<velmora::shared::ProcessCommandRunner>(root);
        const ScanCoordinator coordinator(
            StandardSources::sources(root, std::make_shared<testing::ToolDump>(runner), resolver, runner,
                                     [] { return Date{0}; }, apps),
            SecurityPolicy::standard(), ScanCoordinator::defaultSourceTimeout, [] { return Date{5000}; });
        snapshot = coordinator.collect(nullptr);
    }
    void TearDown() override {
        std::error_code error;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(folder_, error);
    }

    std::shared_ptr<const BundleSpotlightLocating> spotlight() const {
        // Each call makes a new locator with its own command runner, so no look-up is shared
        // between the scans being compared.
        return std::make_shared<SpotlightBundleLocator>(std::make_shared<velmora::shared::ProcessCommandRunner>(root),
                                                        std::chrono::seconds(10), [] { return Date{0}; });
    }
    std::shared_ptr<BundleNameReader> names() const {
        return std::make_shared<BundleNameReader>(root, [] { return std::vector<std::string>{"de"}; });
    }
    std::shared_ptr<CachingSigningInspector> inspector() const {
        return std::make_shared<CachingSigningInspector>(
            root, std::make_shared<SecuritySigningInspector>(root, std::chrono::seconds(10),
                                                             std::make_shared<BlockingCallGuard>(4)));
    }
    // A resolver with nothing remembered, as a scan after start-up meets it.
    std::shared_ptr<AppResolver> freshResolver(std::shared_ptr<const BundleSpotlightLocating> spotlight) const {
        return std::make_shared<AppResolver>(
            root,
            std::make_shared<WorkspaceBundleLocator>(
                std::make_shared<velmora::platform::SimulatedWorkspace>(root, "de.quenlid.Velmora")),
            inspector(), std::move(spotlight), names(), [] { return Date{0}; }, 3600);
    }
    // A new scanner for each call, differing only in the resolver, so any difference in questions
    // or groups comes from the resolver side.
    OrphanScanner scanner(std::shared_ptr<AppResolving> resolver) const {
        return OrphanScanner(LibraryLayout::current(root), std::move(resolver),
                             std::make_shared<FileSizeCalculator>(root, FileSizeCalculator::leftoverTimeout),
                             [] { return std::vector<std::string>{"de"}; });
    }

    // The groups of the scan that asks while grouping, one identifier at a time, unmeasured.
    struct Lazy {
        // Groups in bucket order, never measured.
        std::vector<OrphanGroup> groups;
        // Every identifier the presence cache asked, with whether it came back gone.
        std::map<std::string, bool> answers;
    };
    // Reproduces the lazy path by hand: build the inventory, walk, bucket, then call group on each
    // bucket in order, so the presence cache asks one identifier at a time and only when grouping
    // needs it.
    Lazy lazyScan() const {
        const auto resolver = freshResolver(spotlight());
        const OrphanScanner lazy = scanner(resolver);
        const OrphanInventory inventory =
            OrphanInventory::build(snapshot, lazy.layout(), [] { return std::vector<std::string>{"de"}; });
        PresenceCache presence(resolver);
        // Shared by every group call of this scan, so whatever one group records there is seen by
        // later groups, as in a full scan.
        std::set<std::string> taken;
        Lazy made;
        for (const auto& bucket : OrphanScanner::buckets(lazy.collectEntries(inventory).entries)) {
            if (auto group = lazy.group(bucket, inventory, presence, taken)) {
                made.groups.push_back(std::move(*group));
            }
        }
        // Read after all buckets, so it holds every question the lazy path asked.
        made.answers = presence.known();
        return made;
    }

    // The full scan measures its groups and the lazy one does not, so sizes are reset to unknown
    // before the two are compared.
    static std::vector<OrphanGroup> unmeasured(std::vector<OrphanGroup> groups) {
        for (OrphanGroup& group : groups) {
            for (LeftoverCandidate& candidate : group.candidates) {
                candidate.size = FileSize::unknown();
            }
        }
        return groups;
    }

    fs::path folder_;
    std::shared_ptr<const velmora::platform::SystemRoot> root;
    Snapshot snapshot;
};

TEST_P(OrphanLookAheadTests, AsksWhatTheLazyScanAsksOnceEachAndGroupsAlike) {
    const Lazy lazy = lazyScan();
    // A fresh resolver with an empty memory, so every question the scan needs actually reaches the
    // recorder.
    const auto recording = std::make_shared<RecordingResolver>(freshResolver(spotlight()));
    const OrphanScanResult result = scanner(recording).scan(snapshot);

    ASSERT_FALSE(result.cancelled);
    // Same groups in the same order once sizes are ignored.
    EXPECT_EQ(unmeasured(result.groups), lazy.groups);
    std::map<std::string, bool> answers;
    for (const auto& [identifier, missing] : recording->asked()) {
        // emplace fails on a second insertion of the same identifier, which is reported as asked
        // twice.
        EXPECT_TRUE(answers.emplace(identifier, missing).second) << identifier << " zweimal gefragt";
    }
    // Same set of questions and same answers as the lazy scan.
    EXPECT_EQ(answers, lazy.answers);
    // The Mac has what is worth comparing: removed applications, and a bucket still installed.
    EXPECT_GE(result.groups.size(), static_cast<std::size_t>(GetParam().removedApps));
    EXPECT_FALSE(result.groups.empty());
    // Found through Spotlight, so it is not gone.
    EXPECT_EQ(answers.at("de.behalten.app"), false);
    EXPECT_FALSE(answers.contains("de.behalten.app.helfer"));
    // A scan that was not stopped measures every candidate it keeps.
    for (const auto& candidate : result.candidates()) {
        EXPECT_EQ(candidate.size.kind(), FileSize::Kind::bytes) << candidate.path;
    }
}

TEST_P(OrphanLookAheadTests, AStopEndsTheLookUpsAndKeepsTheGroupsTheAnswersDecide) {
    const Lazy lazy = lazyScan();
    // A first, never-stopping run counts every Spotlight look-up a full scan makes.
    int allLookUps = 0;
    {
        const auto counting = std::make_shared<StoppingSpotlight>(spotlight(), -1);
        scanner(freshResolver(counting)).scan(snapshot);
        allLookUps = counting->lookups;
    }
    // At least 8, so a quarter still leaves a stop point of 2 or more.
    ASSERT_GE(allLookUps, 8) << "zu wenige Spotlight-Abfragen für den Test";

    // For example, 40 look-ups put the stop at the 10th.
    const int stopAt = allLookUps / 4;
    const auto stopping = std::make_shared<StoppingSpotlight>(spotlight(), stopAt);
    // The scan is given the token of the same source the locator triggers, so the stop comes from
    // inside the resolver's work.
    const OrphanScanResult cancelled = scanner(freshResolver(stopping)).scan(snapshot, stopping->stop.get_token());
    EXPECT_TRUE(cancelled.cancelled);
    // Only those begun when the stop came are answered.
    EXPECT_LE(stopping->lookups, stopAt + static_cast<int>(AppResolver::maximumInFlight()));
    // The groups kept must be a prefix of the lazy scan's groups, in the same order, with nothing
    // made up from unanswered questions.
    ASSERT_LE(cancelled.groups.size(), lazy.groups.size());
    const std::vector<OrphanGroup> first(lazy.groups.begin(),
                                         lazy.groups.begin() + static_cast<std::ptrdiff_t>(cancelled.groups.size()));
    EXPECT_EQ(unmeasured(cancelled.groups), first);
    // A stopped scan leaves every kept candidate unmeasured.
    for (const auto& candidate : cancelled.candidates()) {
        EXPECT_EQ(candidate.size, FileSize::unknown()) << candidate.path;
    }
}

// The demo preset adds no removed apps and the large preset adds 40; each case's name is used as
// the test name suffix.
INSTANTIATE_TEST_SUITE_P(Macs, OrphanLookAheadTests,
                         ::testing::Values(MacCase{"demo", velmora::sim::MacPreset::demo, 0},
                                           MacCase{"large", velmora::sim::MacPreset::large, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrakit
