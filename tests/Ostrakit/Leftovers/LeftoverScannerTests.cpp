/*
 * Tests LeftoverScanner end to end against simulated Macs and directly through its size
 * measurement step. A demo Mac is built once from a preset in a temporary folder and shared by the
 * demo tests. It supplies installed apps whose team IDs come from its simulated signatures. The
 * scanner pairs a library layout with two size calculators, one using the leftover timeout and one
 * using the application timeout. The demo tests compare the ordered candidate list (path, kind,
 * confidence, note) with fixed expectations. Further tests gate concurrent size measurement by
 * hand, cover linked, missing and unreadable locations on a scratch Mac, and pin raw values,
 * identity and sort order of the candidate model.
 */
#include "Ostrakit/Leftovers/LeftoverScanner.hpp"

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "Ostrakit/Foundation/FileSizeCalculator.hpp"
#include "Platform/SignatureRecord.hpp"
#include "Simulator/MacPreset.hpp"
#include "Support/TextComparison.hpp"
#include "tests/Ostrakit/Foundation/FileModeOverride.hpp"
#include "tests/Ostrakit/Foundation/TempMac.hpp"

namespace ostrakit {
namespace {

namespace fs = std::filesystem;
using C = LeftoverConfidence;
using K = LeftoverKind;

// The demo Mac, made once for all tests here.
class DemoMac {
  public:
    // A function-local static is built on first use, exactly once even across threads, and
    // destroyed at program exit, so the preset is created only once for the whole test program.
    static DemoMac& shared() {
        static DemoMac mac;
        return mac;
    }

    // Shared with the layout and both size calculators, so all of them read the same simulated
    // filesystem.
    std::shared_ptr<const velmora::platform::SystemRoot> root;

    // The record the apps source would make, with the team from the simulated signature.
    InstalledApp app(const std::string& path, const std::string& identifier, const std::string& name,
                     SigningInfo::Kind kind, AppOrigin origin = AppOrigin::Direct{}) const {
        InstalledApp made;
        made.path = path;
        made.bundleID = identifier;
        made.name = name;
        made.signing.kind = kind;
        // Looks up the signature the preset recorded for this bundle path, so the record carries
        // the same team ID the demo Mac's signature has.
        made.signing.teamID = builder->signatures().byPath.at(path).teamIdentifier;
        made.origin = std::move(origin);
        return made;
    }

    ~DemoMac() {
        // The builder is released before its folder is deleted; remove_all reports into error
        // instead of throwing, so teardown does not fail when the delete fails.
        builder.reset();
        std::error_code error;
        fs::remove_all(folder, error);
    }

  private:
    DemoMac() {
        std::string pattern = (fs::temp_directory_path() / "velmora-leftovers-XXXXXX").string();
        // mkdtemp rewrites the trailing X characters in place, hence the writable buffer from
        // data(). It returns null when no folder could be made.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder = pattern;
        velmora::sim::MacBuilder::Options options;
        options.toolLinks = false;
        velmora::sim::MacPresets::create(folder / "mac", velmora::sim::MacPreset::demo,
                                         velmora::sim::MacPresets::defaultSeed, options);
        // The builder reopens the preset just written, and the system root is created last over
        // the same folder.
        builder = std::make_unique<velmora::sim::MacBuilder>(velmora::sim::MacBuilder::open(folder / "mac"));
        root = std::make_shared<const velmora::platform::SystemRoot>(folder / "mac");
    }

    fs::path folder;
    std::unique_ptr<velmora::sim::MacBuilder> builder;
};

// A candidate reduced to what the expectations fix; size and identity are checked separately
// because they depend on the filesystem.
struct Expected {
    std::string path;
    K kind;
    C confidence;
    std::optional<std::string> note;
};

class LeftoverScannerDemoTests : public ::testing::Test {
  protected:
    // demo is declared first, so it is bound before scanner and the apps below use its root and
    // signatures.
    DemoMac& demo = DemoMac::shared();
    LeftoverScanner scanner{LibraryLayout::current(demo.root),
                            std::make_shared<FileSizeCalculator>(demo.root, FileSizeCalculator::leftoverTimeout),
                            std::make_shared<FileSizeCalculator>(demo.root, FileSizeCalculator::applicationTimeout)};
    using Kind = SigningInfo::Kind;
    InstalledApp wolkenfahrt =
        demo.app("/Applications/Wolkenfahrt.app", "de.wolkenfahrt.sync", "Wolkenfahrt", Kind::developerID);
    InstalledApp zeitwaage =
        demo.app("/Applications/Zeitwaage.app", "de.zeitwaage.tracker", "Zeitwaage", Kind::developerID);
    // Same identifier as Zeitwaage in the user's own Applications folder, which is what makes
    // Zeitwaage's identifier matches shared.
    InstalledApp zeitwaageBeta = demo.app("/Users/anna/Applications/Zeitwaage Beta.app", "de.zeitwaage.tracker",
                                          "Zeitwaage Beta", Kind::developerID);
    InstalledApp notizwerk = demo.app("/Applications/Notizwerk.app", "de.notizwerk.mac", "Notizwerk", Kind::appStore,
                                      AppOrigin::AppStore{});
    // Signed with the same team as Notizwerk and sharing its vendor label, so Notizwerk's team
    // container and name match carry notes.
    InstalledApp tafel = demo.app("/Applications/Notizwerk Tafel.app", "de.notizwerk.tafel", "Notizwerk Tafel",
                                  Kind::appStore, AppOrigin::AppStore{});
    InstalledApp pages =
        demo.app("/Applications/Pages.app", "com.apple.iWork.Pages", "Pages", Kind::apple, AppOrigin::AppStore{});
    std::vector<InstalledApp> installed{wolkenfahrt, zeitwaage, zeitwaageBeta, notizwerk, tafel, pages};

    std::vector<Expected> found(const LeftoverScanResult& result) {
        std::vector<Expected> out;
        for (const auto& c : result.candidates) {
            out.push_back({c.path, c.kind, c.confidence, c.note});
        }
        return out;
    }
};

void PrintTo(const Expected& e, std::ostream* out) {
    *out << e.path << " " << velmora::support::rawValue(e.kind) << " " << velmora::support::rawValue(e.confidence)
         << " " << e.note.value_or("-");
}

// EXPECT_EQ on vectors of Expected needs this operator; it sits in the same namespace as Expected
// so lookup finds it.
bool operator==(const Expected& a, const Expected& b) {
    return a.path == b.path && a.kind == b.kind && a.confidence == b.confidence && a.note == b.note;
}

TEST_F(LeftoverScannerDemoTests, FindsAnAppsDataInEveryLocationInOrderWithSizes) {
    const auto result = scanner.scan(wolkenfahrt, installed);
    const std::string h = "/Users/anna/Library/";
    const std::string team = *wolkenfahrt.signing.teamID;
    // The team ID comes from the preset, so which of these two group containers sorts first is not
    // fixed here. Ordering the pair with the same Finder-style comparison keeps the expectation
    // independent of the team ID's value.
    std::vector<Expected> groups = {
        {h + "Group Containers/" + team + ".de.wolkenfahrt", K::groupContainer, C::safe, {}},
        {h + "Group Containers/group.de.wolkenfahrt.sync.shared", K::groupContainer, C::safe, {}},
    };
    if (velmora::support::finderCompare(groups[1].path, groups[0].path) < 0) {
        std::swap(groups[0], groups[1]);
    }
    // The bundle comes first, then the user library locations in layout order, then the system
    // /Library. Within one location, identifier matches precede name matches, as in the two Logs
    // entries.
    const std::vector<Expected> expected = {
        {"/Applications/Wolkenfahrt.app", K::appBundle, C::safe, {}},
        {h + "Containers/de.wolkenfahrt.sync.finder", K::container, C::safe, {}},
        groups[0],
        groups[1],
        {h + "Application Support/Wolkenfahrt", K::applicationSupport, C::uncertain, {}},
        // The link beside it (to the user's mail) and the hidden lock file are not offered.
        {h + "Caches/de.wolkenfahrt.sync", K::caches, C::safe, {}},
        {h + "Preferences/de.wolkenfahrt.sync.plist", K::preferences, C::safe, {}},
        {h + "Preferences/ByHost/de.wolkenfahrt.sync.8F3A1C52-6B0E-4D7A-9E21-5C4B7D9F0A13.plist", K::preferences,
         C::safe, {}},
        {h + "Saved Application State/de.wolkenfahrt.sync.savedState", K::savedState, C::safe, {}},
        {h + "HTTPStorages/de.wolkenfahrt.sync", K::httpStorage, C::safe, {}},
        {h + "WebKit/de.wolkenfahrt.sync", K::webKit, C::safe, {}},
        {h + "Logs/de.wolkenfahrt.sync", K::logs, C::safe, {}},
        {h + "Logs/Wolkenfahrt", K::logs, C::uncertain, {}},
        {h + "Application Scripts/de.wolkenfahrt.sync.FinderSync", K::applicationScripts, C::safe, {}},
        {"/Library/Application Support/Wolkenfahrt", K::applicationSupport, C::uncertain, {}},
        {"/Library/Caches/de.wolkenfahrt.sync", K::caches, C::safe, {}},
        {"/Library/Preferences/de.wolkenfahrt.sync.plist", K::preferences, C::safe, {}},
    };
    EXPECT_EQ(found(result), expected);
    EXPECT_TRUE(result.unreadableLocations.empty());
    // Every candidate must carry a measured byte size and the file identity of what is actually at
    // its path.
    for (const auto& candidate : result.candidates) {
        EXPECT_EQ(candidate.size.kind(), FileSize::Kind::bytes) << candidate.path;
        EXPECT_EQ(candidate.identity, FileIdentity::atPath(*demo.root, candidate.path)) << candidate.path;
    }
    const auto bundle = result.candidates.front().size.bytes();
    // Index 12 is Logs/Wolkenfahrt in the expected list, so both the bundle and a name-matched log
    // folder must measure above zero.
    const auto log = result.candidates[12].size.bytes();
    EXPECT_GT(*bundle, 0);
    EXPECT_GT(*log, 0);
}

TEST_F(LeftoverScannerDemoTests, SharedItemsAreUncertainWithTheirNotes) {
    const std::string h = "/Users/anna/Library/";
    const std::string alsoBeta = "Gehört evtl. auch zu: Zeitwaage Beta";
    const std::string alsoTafel = "Gehört evtl. auch zu: Notizwerk Tafel";
    // Because the Beta shares the identifier, even the identifier matches become uncertain and
    // carry the duplicate note, while the bundle itself stays safe.
    const std::vector<Expected> zeit = {
        {"/Applications/Zeitwaage.app", K::appBundle, C::safe, {}},
        {h + "Application Support/de.zeitwaage.tracker", K::applicationSupport, C::uncertain, alsoBeta},
        {h + "Caches/de.zeitwaage.tracker", K::caches, C::uncertain, alsoBeta},
        {h + "Preferences/de.zeitwaage.tracker.plist", K::preferences, C::uncertain, alsoBeta},
    };
    EXPECT_EQ(found(scanner.scan(zeitwaage, installed)), zeit);

    // Tafel has a different identifier, so Notizwerk's identifier matches stay safe. Only the team
    // container and the name match become uncertain, each with its own kind of note.
    const std::vector<Expected> notiz = {
        {"/Applications/Notizwerk.app", K::appBundle, C::safe, {}},
        {h + "Containers/de.notizwerk.mac", K::container, C::safe, {}},
        {h + "Group Containers/" + *notizwerk.signing.teamID + ".de.notizwerk", K::groupContainer, C::uncertain,
         "Team-ID auch bei: Notizwerk Tafel"},
        {h + "Application Support/Notizwerk", K::applicationSupport, C::uncertain, alsoTafel},
        {h + "Preferences/de.notizwerk.mac.plist", K::preferences, C::safe, {}},
    };
    EXPECT_EQ(found(scanner.scan(notizwerk, installed)), notiz);

    // Apple's App Store app takes its own data, never Safari's, Notes' or the Finder's.
    const std::vector<Expected> apple = {
        {"/Applications/Pages.app", K::appBundle, C::safe, {}},
        {h + "Containers/com.apple.iWork.Pages", K::container, C::safe, {}},
        {h + "Preferences/com.apple.iWork.Pages.plist", K::preferences, C::safe, {}},
        {h + "Saved Application State/com.apple.iWork.Pages.savedState", K::savedState, C::safe, {}},
        {h + "Application Scripts/com.apple.iWork.Pages", K::applicationScripts, C::safe, {}},
    };
    EXPECT_EQ(found(scanner.scan(pages, installed)), apple);
}

// Hands out sizes only when the test lets a measurement finish, and records what ran when.
class GatedMeasurer final : public FileSizeMeasuring {
  public:
    // Not part of the gating; only measure is used by measureSizes in this test.
    std::optional<std::int64_t> measureBlocking(std::string_view) const override { return std::nullopt; }

    // Records the start under the lock, then returns a future whose thread blocks until release
    // names this path. The result is the path's length in bytes, so each size can be traced back
    // to its path.
    std::future<FileSize> measure(std::string path, std::stop_token) const override {
        std::unique_lock lock(mutex_);
        started_.push_back(path);
        // Running count is started minus released. For example, after "/a", "/bb" and "/ccc" start
        // with nothing released it is 3. A release counts only once the next measure call records
        // the new peak.
        maxRunning_ = std::max(maxRunning_, started_.size() - released_.size());
        changed_.notify_all();
        return std::async(std::launch::async, [this, path] {
            std::unique_lock wait(mutex_);
            // Waits on the shared mutex until this path appears in released_; release notifies all
            // waiters, so each thread rechecks its own path.
            changed_.wait(wait, [&] { return std::find(released_.begin(), released_.end(), path) != released_.end(); });
            return FileSize::ofBytes(static_cast<std::int64_t>(path.size()));
        });
    }

    void release(const std::string& path) {
        std::lock_guard lock(mutex_);
        released_.push_back(path);
        changed_.notify_all();
    }

    // Blocks until at least count measurements have started, then returns a copy of their start
    // order; a count of 0 returns at once.
    std::vector<std::string> waitForStarted(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_.size() >= count; });
        return started_;
    }

    std::size_t maxRunning() const {
        std::lock_guard lock(mutex_);
        return maxRunning_;
    }

  private:
    // The members are mutable because measure and maxRunning are const, as the interface requires.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::vector<std::string> started_;
    std::vector<std::string> released_;
    mutable std::size_t maxRunning_ = 0;
};

TEST(LeftoverScannerSizes, AtMostThreeMeasurementsRunAndEachSizeLandsAtItsOwnPlace) {
    std::vector<LeftoverCandidate> candidates;
    for (const char* path : {"/a", "/bb", "/ccc", "/dddd", "/eeeee"}) {
        LeftoverCandidate c;
        c.path = path;
        candidates.push_back(c);
    }
    GatedMeasurer gate;
    // measureSizes blocks until every measurement is released, so it runs on its own thread while
    // this one drives the gate.
    std::thread measuring([&] {
        LeftoverScanner::measureSizes(candidates,
                                      [&](const LeftoverCandidate&) -> const FileSizeMeasuring& { return gate; });
    });
    // Exactly the first three start, in candidate order, before anything is released.
    EXPECT_EQ(gate.waitForStarted(3), (std::vector<std::string>{"/a", "/bb", "/ccc"}));
    gate.release("/bb");  // the second finishes first: the fourth starts in its place
    EXPECT_EQ(gate.waitForStarted(4).back(), "/dddd");
    // Releasing the rest lets the fifth start in a freed slot; it is released separately so the
    // test can first see it start.
    for (const char* path : {"/ccc", "/a", "/dddd"}) {
        gate.release(path);
    }
    EXPECT_EQ(gate.waitForStarted(5).back(), "/eeeee");
    gate.release("/eeeee");
    measuring.join();
    // The peak count shows no more than three ran at once, and the gate saw all three at the same
    // time.
    EXPECT_EQ(gate.maxRunning(), 3u);
    for (const auto& c : candidates) {
        // Each size equals its own path length even though "/bb" finished first, so results land
        // by candidate rather than by finishing order.
        EXPECT_EQ(c.size, FileSize::ofBytes(static_cast<std::int64_t>(c.path.size()))) << c.path;
    }

    // Cancelled before the sizes are measured: nothing is asked, every size stays unknown.
    std::stop_source stop;
    // The stop is requested before the call. Sizes are preset to 1 so the test can see them reset
    // to unknown.
    stop.request_stop();
    for (auto& c : candidates) {
        c.size = FileSize::ofBytes(1);
    }
    LeftoverScanner::measureSizes(
        candidates, [&](const LeftoverCandidate&) -> const FileSizeMeasuring& { return gate; }, stop.get_token());
    // The start count stays at five from the first run, so the cancelled run made no measure
    // calls.
    EXPECT_EQ(gate.waitForStarted(0).size(), 5u);
    for (const auto& c : candidates) {
        EXPECT_EQ(c.size, FileSize::unknown()) << c.path;
    }
}

TEST(LeftoverScannerOnAScratchMac, MissingLinkedAndUnreadableLocationsAndGuardedBundles) {
    testing::TempMac mac;
    auto& b = mac.build();
    // Only Caches and Logs hold a real leftover. The third folder matches the identifier but is
    // reachable only through the WebKit link made below.
    b.addDirectory("~/Library/Caches/de.probe.app");
    b.addDirectory("~/Library/Logs/de.probe.app");
    b.addDirectory("~/Documents/Netz/de.probe.app");
    fs::remove_all(mac.host("/Users/anna/Library/WebKit"));
    b.addSymlink("~/Library/WebKit", "../Documents/Netz");  // a linked location is not searched
    // A location that does not exist must neither fail the scan nor be reported unreadable.
    fs::remove_all(mac.host("/Users/anna/Library/HTTPStorages"));
    b.addDirectory("/System/Applications/Probe.app");
    b.addDirectory("/Applications/Echt.app");
    // One bundle lies under /System/Applications; the other is a link to a different bundle.
    // Neither may be offered for removal.
    b.addSymlink("/Applications/Probe.app", "Echt.app");
    const auto sizes = std::make_shared<FileSizeCalculator>(mac.sharedRoot(), FileSizeCalculator::leftoverTimeout);
    // One calculator serves both the leftover and the bundle role here.
    const LeftoverScanner scanner(LibraryLayout::current(mac.sharedRoot()), sizes, sizes);
    InstalledApp probe;
    probe.bundleID = "de.probe.app";
    probe.name = "Probe";

    const auto paths = [](const LeftoverScanResult& result) {
        std::vector<std::string> out;
        for (const auto& c : result.candidates) {
            out.push_back(c.path);
        }
        return out;
    };
    const std::vector<std::string> leftovers = {"/Users/anna/Library/Caches/de.probe.app",
                                                "/Users/anna/Library/Logs/de.probe.app"};
    // For both bundle paths, only the two library folders come back. No bundle is offered, the
    // linked WebKit location is not searched, and the missing HTTPStorages location leaves no
    // unreadable entry.
    for (const char* bundle : {"/System/Applications/Probe.app", "/Applications/Probe.app"}) {
        probe.path = bundle;
        const auto result = scanner.scan(probe, {probe});
        EXPECT_EQ(paths(result), leftovers) << bundle;
        EXPECT_TRUE(result.unreadableLocations.empty());
    }

    const auto caches = mac.host("/Users/anna/Library/Caches");
    // With mode 0 the Caches folder should refuse to open. The scan runs on its own thread only if
    // testing::dropFileModeOverride succeeds there and opendir really fails; otherwise locked
    // stays empty and the test is skipped.
    ASSERT_EQ(::chmod(caches.c_str(), 0), 0);
    std::optional<LeftoverScanResult> locked;
    std::thread([&] {
        if (!testing::dropFileModeOverride()) {
            return;
        }
        if (DIR* probeOpen = ::opendir(caches.c_str())) {
            ::closedir(probeOpen);
            return;
        }
        locked = scanner.scan(probe, {probe});
    }).join();
    ::chmod(caches.c_str(), 0755);
    if (!locked) {
        GTEST_SKIP() << "Dateirechte lassen sich hier nicht durchsetzen";
    }
    // The unreadable Caches location is reported by its path and contributes no candidate; Logs is
    // still searched.
    EXPECT_EQ(paths(*locked), std::vector<std::string>{"/Users/anna/Library/Logs/de.probe.app"});
    EXPECT_EQ(locked->unreadableLocations, std::vector<std::string>{"/Users/anna/Library/Caches"});
}

TEST(LeftoverModel, RawValuesIdentityAndOrder) {
    // Raw values are case-sensitive: "Safe" does not parse, "uncertain" does.
    EXPECT_EQ(velmora::support::parseRawValue<LeftoverConfidence>("Safe"), std::nullopt);
    EXPECT_EQ(velmora::support::parseRawValue<LeftoverConfidence>("uncertain"), C::uncertain);
    EXPECT_EQ(velmora::support::parseRawValue<LeftoverKind>("applicationSupport"), K::applicationSupport);
    const auto& cases = velmora::support::RawValueTraits<LeftoverKind>::cases;
    // Eleven kinds, from appBundle first to applicationScripts last, the order the scanner's
    // results follow.
    EXPECT_EQ(cases.size(), 11u);
    EXPECT_EQ(cases.front().first, K::appBundle);
    EXPECT_EQ(cases.back().first, K::applicationScripts);

    const auto candidate = [](std::string path, C confidence) {
        LeftoverCandidate c;
        c.path = std::move(path);
        c.confidence = confidence;
        return c;
    };
    auto a = candidate("/x/a", C::safe);
    auto b = a;
    b.identity = FileIdentity{.device = 1, .inode = 2, .type = FileIdentity::Kind::directory};
    // b differs from a only in identity. Equality and hash include the identity, but id() does
    // not, so both share one id.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(std::hash<LeftoverCandidate>{}(a), std::hash<LeftoverCandidate>{}(b));

    // sortsBefore puts safe before uncertain whatever the paths. Within one confidence, numbers
    // compare by value ("Cache2" before "Cache10"). Names differing only in case sort neither way.
    const std::vector<std::tuple<LeftoverCandidate, LeftoverCandidate, bool>> order = {
        {candidate("/z.txt", C::safe), candidate("/a.txt", C::uncertain), true},
        {candidate("/a.txt", C::uncertain), candidate("/z.txt", C::safe), false},
        {candidate("/Cache2", C::safe), candidate("/Cache10", C::safe), true},
        {candidate("/cache", C::safe), candidate("/Cache", C::safe), false},
        {candidate("/Cache", C::safe), candidate("/cache", C::safe), false},
    };
    for (const auto& [first, second, before] : order) {
        EXPECT_EQ(LeftoverCandidate::sortsBefore(first, second), before) << first.path << " " << second.path;
    }
}

}  // namespace
}  // namespace ostrakit
