/*
 * Tests AppFolderBaselines, the hub through which an inventory scan's reading of application
 * folders reaches FSEventsWatcher. The first test runs a real AppInventorySource scan with a
 * RecordingObserver in front of the hub and checks that each folder read handed over matches the
 * watcher's own fingerprint of that folder. The second drives one scan read and one watch of
 * /Applications step by step on a hand-made event stream, in many orders, and checks that the
 * watch reports exactly the changes the scan did not see. Both build the hub with an executor that
 * runs work at once, so each handover is done before the call returns.
 */
#include "Ostrakit/Monitoring/AppFolderBaselines.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Ostrakit/AppMetadata/BundleNameReader.hpp"
#include "Ostrakit/Monitoring/AppFolderFingerprint.hpp"
#include "Ostrakit/Monitoring/FSEventsWatcher.hpp"
#include "Ostrakit/Scanning/AppInventorySource.hpp"
#include "Ostrakit/Scanning/HomebrewCaskIndex.hpp"
#include "Platform/FileEventStream.hpp"
#include "Platform/SystemRoot.hpp"
#include "tests/Ostrakit/Foundation/TempMac.hpp"
#include "tests/Ostrakit/Monitoring/MonitoringFakes.hpp"

namespace ostrakit {
namespace {

using namespace std::chrono_literals;
using testing::available;
using velmora::platform::FileEventStream;

// An event source whose deliveries the test makes by hand.
class HandEventStream final : public FileEventStream {
  public:
    // The handle holds nothing; the stream lives on only in the callback kept by start.
    class Running final : public FileEventStream::Running {};

    using FileEventStream::start;
    // Roots and latency are ignored; only the callback is kept, replacing any earlier one.
    std::unique_ptr<FileEventStream::Running> start(const std::vector<Root>&, std::chrono::nanoseconds,
                                                    Callback callback) override {
        callback_ = std::move(callback);
        return std::make_unique<Running>();
    }
    // Calls the callback at once on the caller's thread, so the watcher handles the event before
    // deliver returns; before start it does nothing.
    void deliver(const std::vector<std::string>& paths) {
        if (callback_) {
            callback_(paths);
        }
    }

  private:
    Callback callback_;
};

// Every bundle comes back unsigned, so the scan does not depend on real code signatures.
class UnsignedInspector final : public SigningInspecting {
  public:
    SigningInspection inspect(std::string_view) const override {
        return SigningInspection::completed(
            SigningInfo{SigningInfo::Kind::unsigned_, std::nullopt, false, std::nullopt});
    }
};

// Keeps what the inventory told, and hands each read on to the hub it stands for.
class RecordingObserver final : public AppFolderReadObserver {
  public:
    // Wraps the hub's Read so the test sees exactly what the inventory handed over, while the hub
    // still gets it.
    class Recorded final : public Read {
      public:
        Recorded(RecordingObserver& owner, std::unique_ptr<Read> inner)
            : owner_(owner), inner_(std::move(inner)) {}
        // Moments come from the hub's read, so bundle timestamps stay comparable with the hub's
        // own.
        std::uint64_t moment() const override { return inner_->moment(); }
        // The folders are copied under the lock before being moved on; after the move the vector
        // is no longer usable.
        void finished(std::vector<AppFolderRead> folders) override {
            {
                std::lock_guard lock(owner_.mutex);
                owner_.reads.push_back(folders);
            }
            inner_->finished(std::move(folders));
        }

      private:
        RecordingObserver& owner_;
        std::unique_ptr<Read> inner_;
    };

    explicit RecordingObserver(std::shared_ptr<AppFolderBaselines> hub) : hub_(std::move(hub)) {}
    std::unique_ptr<Read> readBegins() override {
        // Each read the inventory begins on this observer begins one on the hub.
        return std::make_unique<Recorded>(*this, hub_->readBegins());
    }

    std::mutex mutex;
    // Read by the test without the lock, only after the scan has returned.
    std::vector<std::vector<AppFolderRead>> reads;

  private:
    std::shared_ptr<AppFolderBaselines> hub_;
};

// The identifier is derived from the path's length, e.g. "/Applications/A.app" has 19 characters
// and gives de.test.19; paths of equal length share one.
void addApp(testing::TempMac& mac, const std::string& path) {
    velmora::sim::MacBuilder::AppBundle app;
    app.path = path;
    app.bundleIdentifier = "de.test." + std::to_string(path.size());
    app.name = path.substr(path.rfind('/') + 1);
    mac.build().addApp(app);
}

// Replaced by another folder of the same name: a new bundle as far as any fingerprint goes.
void replaceApp(testing::TempMac& mac, const std::string& path) {
    // Removes the whole bundle on the host before building it again under the same path.
    std::filesystem::remove_all(mac.host(path));
    addApp(mac, path);
}

TEST(AppFolderBaselinesTests, TheInventoryReadsWhatTheWatcherWouldRead) {
    testing::TempMac mac;
    addApp(mac, "/Applications/Plain.app");
    addApp(mac, "/Applications/Utilities/Deeper.app");
    velmora::sim::MacBuilder::WrappedIOSApp wrapped;
    wrapped.path = "/Applications/Phone.app";
    wrapped.bundleIdentifier = "de.test.phone";
    wrapped.name = "Phone";
    mac.build().addWrappedIOSApp(wrapped);
    addApp(mac, "/Users/Shared/Elsewhere.app");
    // A link in /Applications to a bundle outside it, and next a bundle whose Info.plist cannot be
    // parsed: the read must agree with the watcher on both.
    mac.build().addSymlink("/Applications/Linked.app", "/Users/Shared/Elsewhere.app");
    mac.build().addFile("/Applications/Broken.app/Contents/Info.plist", "kein plist");

    // Work is run inline, so the scan's handover reaches the hub before scan() returns.
    const auto hub = std::make_shared<AppFolderBaselines>([](std::function<void()> work) { work(); });
    const auto observer = std::make_shared<RecordingObserver>(hub);
    const auto root = mac.sharedRoot();
    const AppInventorySource source(
        root, AppInventorySource::defaultRoots(*root), std::make_shared<UnsignedInspector>(),
        HomebrewCaskIndex::defaultCaskrooms(),
        std::make_shared<BundleNameReader>(root, [] { return std::vector<std::string>{"de"}; }), nullptr,
        nullptr, observer);
    const auto scanned = source.scan();
    ASSERT_EQ(scanned.installedApps.size(), 4u);

    // One scan hands over one read covering both application folders, /Applications first.
    ASSERT_EQ(observer->reads.size(), 1u);
    const auto& folders = observer->reads[0];
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].folder, "/Applications");
    EXPECT_EQ(folders[1].folder, root->homeDirectory() + "/Applications");
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder.folder);
        // The scan's view of each folder is the watcher's own reading of it, link, wrapped application
        // and unreadable bundle alike.
        const auto seen = AppFolderFingerprint::seenBy(folder);
        ASSERT_TRUE(seen);
        // Nothing changes after the scan, so the fingerprint rebuilt from the read must equal a
        // fresh one taken from disk.
        EXPECT_EQ(*seen, AppFolderFingerprint::of(*root, folder.folder));
        // Every part's moment is taken before it is read: the walk's first.
        for (const auto& bundle : folder.bundles) {
            EXPECT_GE(bundle.readAt, folder.walkedAt);
        }
    }
    // Plain, Utilities/Deeper, Phone, the link and the broken bundle: the walk lists every entry,
    // including ones that may not become installed apps.
    EXPECT_EQ(folders[0].walk.entries.size(), 5u);
}

// The watch of /Applications beside one scan's read, step by step, on a hand-driven event stream. What
// the watch reports says whether it lost a change (nothing where a change happened that the scan did
// not see) or reported one the scan already has.
enum class Step {
    watch,        // the watch starts: its event stream runs from now on
    begin,        // the scan's read begins
    walk,         // it walks the folder
    readBundles,  // it reads the bundles it found
    finish,       // it hands its read over
    abandon,      // it fails and hands nothing over
    change,       // A.app is replaced
    addApp,       // B.app comes
    deliver,      // the event stream delivers a change of the folder
};

struct TimingCase {
    const char* what;
    std::vector<Step> steps;
    // What the watch reported, in order: the event path "/Applications/" where an event carried the
    // change, "/Applications" where a part read again showed it.
    std::vector<std::string> reported;
};

// Each case runs on a fresh Mac holding only A.app, with a fresh hub and watcher, so no case
// inherits another's read or events.
TEST(AppFolderBaselinesTests, NoChangeIsLostWhateverTheOrderOfScanWatchAndChange) {
    using enum Step;
    const std::vector<TimingCase> cases{
        {"a change after the read, seen after the read was handed over",
         {watch, begin, walk, readBundles, finish, change, deliver},
         {"/Applications/"}},
        {"a change after the read, seen while it is under way",
         {watch, begin, walk, readBundles, change, deliver, finish},
         {"/Applications/"}},
        {"a change after the read, seen before the read and once more after",
         {watch, begin, walk, readBundles, change, deliver, finish, change, deliver},
         {"/Applications/", "/Applications/"}},
        {"a change before the read, seen while it is under way: the scan has it",
         {watch, begin, change, deliver, walk, readBundles, finish},
         {}},
        {"a change before the read, seen after it: the scan has it",
         {watch, begin, change, walk, readBundles, finish, deliver},
         {}},
        {"an application added between walk and bundles, seen after",
         {watch, begin, walk, addApp, readBundles, finish, deliver},
         {"/Applications/"}},
        {"the read before the watch, a change in between that no event shows",
         {begin, walk, readBundles, change, watch, finish},
         {"/Applications"}},
        {"the walk before the watch, an application added in between",
         {begin, walk, addApp, watch, readBundles, finish},
         {"/Applications"}},
        {"the read before the watch, nothing changed", {begin, walk, readBundles, watch, finish}, {}},
        {"the read before the watch, a change after the watch seen after the read",
         {begin, walk, readBundles, watch, finish, change, deliver},
         {"/Applications/"}},
        {"the read handed over before the watch, a change in between",
         {begin, walk, readBundles, finish, change, watch},
         {"/Applications"}},
        {"the read handed over before the watch, nothing changed",
         {begin, walk, readBundles, finish, watch, deliver},
         {}},
        {"the read handed over before the watch, a change after it",
         {begin, walk, readBundles, finish, watch, change, deliver},
         {"/Applications/"}},
        {"no read at all: a change counts", {watch, change, deliver}, {"/Applications/"}},
        {"no read at all: any event counts, there is nothing to compare with",
         {watch, deliver},
         {"/Applications/"}},
        {"the read fails while a change waits",
         {watch, begin, walk, change, deliver, abandon},
         {"/Applications/"}},
        {"the read fails, nothing changed", {watch, begin, walk, abandon}, {}},
        {"the read fails, the next read gives the starting point",
         {watch, begin, abandon, begin, walk, readBundles, finish, deliver},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempMac mac;
        ostrakit::addApp(mac, "/Applications/A.app");
        const auto root = mac.sharedRoot();
        const auto events = std::make_shared<HandEventStream>();
        const auto hub = std::make_shared<AppFolderBaselines>([](std::function<void()> work) { work(); });
        // The 500 ms latency is passed on to the hand stream, which ignores it; events arrive only
        // through deliver.
        FSEventsWatcher watcher(root, events, 500ms, hub);
        // Stays empty until the watch step, so steps before it can report nothing.
        std::optional<velmora::support::AsyncStream<std::string>> stream;
        std::unique_ptr<AppFolderReadObserver::Read> read;
        // Zero moment and no walk or bundles until the steps fill them in.
        AppFolderRead taken{"/Applications", 0, {}, {}};
        std::vector<std::string> reported;
        for (const Step step : c.steps) {
            switch (step) {
                case watch:
                    stream = watcher.watch({}, {}, {"/Applications"});
                    break;
                case begin:
                    read = hub->readBegins();
                    // Starts each read empty, so a read after an abandoned one carries nothing
                    // over.
                    taken = AppFolderRead{"/Applications", 0, {}, {}};
                    break;
                case walk:
                    // The moment is taken before walking, so every bundle's moment taken later is
                    // at least walkedAt, as the first test checks for real scans.
                    taken.walkedAt = read->moment();
                    taken.walk =
                        AppInventorySource::entries(*root, "/Applications", AppInventorySource::maxDepth);
                    break;
                case readBundles:
                    for (const auto& entry : taken.walk.entries) {
                        // Each bundle gets its own moment just before it is read, letting the hub
                        // tell whether a change came before or after that read.
                        const std::uint64_t at = read->moment();
                        taken.bundles.push_back({at, FileFingerprint::ofBundle(*root, entry.path)});
                    }
                    break;
                case finish:
                    // Hands over a single folder, then drops the Read, as a scan does after
                    // handing over.
                    read->finished({taken});
                    read.reset();
                    break;
                case abandon:
                    // Drops the Read without calling finished, which stands for a failed scan.
                    read.reset();
                    break;
                case change:
                    replaceApp(mac, "/Applications/A.app");
                    break;
                case addApp:
                    ostrakit::addApp(mac, "/Applications/B.app");
                    break;
                case deliver:
                    // Delivers the path with a trailing slash, the form that marks a report
                    // carried by an event rather than by reading a part again.
                    events->deliver({"/Applications/"});
                    break;
            }
            // Polls after every step and takes at most one report, so reported follows the order
            // of the steps.
            if (stream) {
                if (auto path = available(*stream)) {
                    reported.push_back(std::move(*path));
                }
            }
        }
        EXPECT_EQ(reported, c.reported);
    }
}

}  // namespace
}  // namespace ostrakit
