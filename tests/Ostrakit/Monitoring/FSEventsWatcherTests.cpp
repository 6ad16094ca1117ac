/*
 * Drives FSEventsWatcher and its WatchScope against a temporary Mac, with an event source fed by
 * hand. WatchScope turns requested folders, files and application folders into existing roots to
 * watch, and decides which watched files, shallow application folders and directories an event
 * path touches. watch() starts the FakeEventStream over those roots and yields at most one changed
 * path per delivery, which available() reads. A path is reported only when something under it
 * really changed, and dropping the stream stops the source.
 */
#include "Ostrakit/Monitoring/FSEventsWatcher.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/SystemRoot.hpp"
#include "Support/Log.hpp"
#include "tests/Ostrakit/Foundation/TempMac.hpp"
#include "tests/Ostrakit/Monitoring/MonitoringFakes.hpp"

namespace ostrakit {
namespace {

using namespace std::chrono_literals;
using testing::available;
using velmora::platform::FileEventStream;

// An event source the test delivers to by hand, on its own thread.
class FakeEventStream final : public FileEventStream {
  public:
    // Shared by the fake and each Running handle, so the handle can mark the source stopped when
    // it is destroyed.
    struct State {
        std::mutex mutex;
        Callback callback;
        std::vector<FileEventStream::Root> roots;
        bool running = false;
        int started = 0;
    };

    class Running final : public FileEventStream::Running {
      public:
        explicit Running(std::shared_ptr<State> state) : state_(std::move(state)) {}
        ~Running() override {
            std::lock_guard lock(state_->mutex);
            state_->running = false;
        }

      private:
        std::shared_ptr<State> state_;
    };

    using FileEventStream::start;
    // Counts every call, refused ones too; a refusal returns nullptr instead of a handle.
    std::unique_ptr<FileEventStream::Running> start(const std::vector<Root>& roots, std::chrono::nanoseconds,
                                                    Callback callback) override {
        std::lock_guard lock(state->mutex);
        ++state->started;
        if (refuse) {
            return nullptr;
        }
        state->roots = roots;
        state->callback = std::move(callback);
        state->running = true;
        return std::make_unique<Running>(state);
    }

    void deliver(const std::vector<std::string>& paths) {
        Callback callback;
        {
            std::lock_guard lock(state->mutex);
            if (!state->running) {
                return;
            }
            // The callback is copied under the lock and called outside it, so the watcher's
            // handling runs without the fake's mutex held; deliveries while stopped are dropped.
            callback = state->callback;
        }
        callback(paths);
    }

    std::shared_ptr<State> state = std::make_shared<State>();
    bool refuse = false;
};

struct WatcherFixture : ::testing::Test {
    testing::TempMac mac;
    std::shared_ptr<FakeEventStream> events = std::make_shared<FakeEventStream>();
    FSEventsWatcher watcher{mac.sharedRoot(), events, 500ms};

    void addApp(const std::string& path, const std::string& identifier) {
        velmora::sim::MacBuilder::AppBundle app;
        app.path = path;
        app.bundleIdentifier = identifier;
        app.name = identifier;
        mac.build().addApp(app);
    }
    void write(const std::string& macPath, const std::string& content) {
        mac.build().addFile(macPath, content);
    }
};

TEST_F(WatcherFixture, ScopeResolvesPlacesToTheirNearestExistingFolder) {
    mac.build().addDirectory("/Library/LaunchDaemons");
    mac.build().addDirectory("/Applications");
    mac.build().addDirectory("/private/etc");
    mac.build().addSymlink("/etc", "private/etc");
    velmora::support::LogCapture log;
    // Folders, files and application folders are passed separately; missing ones fall back to
    // their nearest existing ancestor, and /etc resolves through its link to /private/etc.
    const WatchScope scope(mac.root(), {"/Library/LaunchDaemons/", "/Library/Missing/Deeper", "/Nowhere"},
                           {"/etc/x.plist", "/Library/Gone/y.plist"}, {"/Applications", "/Library/NoApps", "/NoApps"});
    using Entry = WatchScope::Entry;
    // Each entry holds the watched root, the requested target without its trailing slash, whether
    // it is a file, and a depth limit set only for the application folder; /Library/NoApps gives
    // no entry at all.
    const std::vector<Entry> expected{
        {"/Library/LaunchDaemons", "/Library/LaunchDaemons", false, std::nullopt},
        {"/Library", "/Library/Missing/Deeper", false, std::nullopt},
        {"/Applications", "/Applications", false, 3},
        {"/private/etc", "/private/etc/x.plist", true, std::nullopt},
        {"/Library", "/Library/Gone/y.plist", true, std::nullopt},
    };
    EXPECT_EQ(scope.entries, expected);
    // roots() lists each root once, in first-seen order, so /Library, used by two entries, appears
    // once.
    EXPECT_EQ(scope.roots(), (std::vector<std::string>{"/Library/LaunchDaemons", "/Library", "/Applications",
                                                        "/private/etc"}));
    // Only the application folder's root may be watched less than to any depth.
    EXPECT_EQ(scope.depthBelow("/Applications"), 3);
    for (const char* root : {"/Library/LaunchDaemons", "/Library", "/private/etc"}) {
        EXPECT_EQ(scope.depthBelow(root), std::nullopt) << root;
    }
    // "/Nowhere" and "/NoApps" would need "/" itself; "/Library/NoApps" is just missing.
    std::vector<std::string> messages;
    for (const auto& entry : log.entries()) {
        if (entry.category == "watcher") {
            EXPECT_EQ(entry.level, velmora::support::LogLevel::error);
            messages.push_back(entry.message);
        }
    }
    // Only the two paths that would need "/" are logged, as errors, in this order.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "Pfad wird nicht beobachtet, dafür wäre die Wurzel „/“ zu beobachten: /NoApps",
                            "Pfad wird nicht beobachtet, dafür wäre die Wurzel „/“ zu beobachten: /Nowhere"}));
}

TEST_F(WatcherFixture, MatchingRulesForEventPaths) {
    WatchScope scope;
    scope.entries = {
        {"/Library/LaunchDaemons", "/Library/LaunchDaemons", false, std::nullopt},
        {"/Library", "/Library/Missing", false, std::nullopt},
        {"/Applications", "/Applications", false, 3},
        {"/Library/Preferences", "/Library/Preferences/x.plist", true, std::nullopt},
    };
    struct Case {
        std::string path;
        std::vector<std::string> files;
        std::vector<std::string> shallow;
        bool directory;
    };
    // A file's folder or any ancestor of it reaches the file, but a subfolder does not. "/Library"
    // touches a directory because the missing target folder lies below that entry's root, while a
    // name that only shares the prefix matches nothing. Application paths count as shallow targets
    // up to three levels below /Applications, so Resources does and de.lproj does not.
    const std::vector<Case> cases{
        {"/Library/Preferences", {"/Library/Preferences/x.plist"}, {}, false},
        {"/Library/Preferences/", {"/Library/Preferences/x.plist"}, {}, false},
        {"/Library", {"/Library/Preferences/x.plist"}, {}, true},  // the missing folder lies below
        {"/Library/Preferences/Sub", {}, {}, false},
        {"/Library/LaunchDaemons/", {}, {}, true},
        {"/Library/LaunchDaemons/inner", {}, {}, true},
        {"/Library/LaunchDaemonsX", {}, {}, false},
        {"/Applications", {}, {"/Applications"}, false},
        {"/Applications/A.app/Contents/Resources", {}, {"/Applications"}, false},
        {"/Applications/A.app/Contents/Resources/de.lproj", {}, {}, false},
        {"/", {"/Library/Preferences/x.plist"}, {"/Applications"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(scope.files(c.path), c.files);
        EXPECT_EQ(scope.shallowTargets(c.path), c.shallow);
        EXPECT_EQ(scope.touchesDirectory(mac.root(), c.path), c.directory);
    }
    // Once the missing folder exists, a change above it no longer counts, one inside it does.
    mac.build().addDirectory("/Library/Missing");
    EXPECT_FALSE(scope.touchesDirectory(mac.root(), "/Library"));
    EXPECT_TRUE(scope.touchesDirectory(mac.root(), "/Library/Missing"));
}

TEST_F(WatcherFixture, ReportsOnlyRealChangesWithOnePathPerDelivery) {
    mac.build().addDirectory("/Library/LaunchAgents");
    addApp("/Applications/A.app", "a");
    write("/Library/Preferences/x.plist", "one");
    // Roots come in this order: folders, then application folders with their depth, then the
    // folders of watched files.
    auto stream = watcher.watch({"/Library/LaunchAgents"}, {"/Library/Preferences/x.plist", "/Library/Preferences/y.plist"},
                                {"/Applications"});
    // Application folders are watched only as deep as a change there can matter.
    EXPECT_EQ(events->state->roots,
              (std::vector<FileEventStream::Root>{{"/Library/LaunchAgents", std::nullopt},
                                                  {"/Applications", WatchScope::applicationFolderDepth},
                                                  {"/Library/Preferences", std::nullopt}}));

    // The folder of a watched file changed, the file did not.
    events->deliver({"/Library/Preferences"});
    // nullopt means the stream has nothing pending.
    EXPECT_EQ(available(stream), std::nullopt);
    // The new content differs from "one", so the file now counts as changed.
    write("/Library/Preferences/x.plist", "longer now");
    events->deliver({"/Library/Preferences"});
    EXPECT_EQ(available(stream), "/Library/Preferences/x.plist");
    // A missing file that appears, and goes again, counts each time.
    write("/Library/Preferences/y.plist", "new");
    events->deliver({"/Library/Preferences"});
    EXPECT_EQ(available(stream), "/Library/Preferences/y.plist");
    // Removing the file through its host path makes it go away on the temporary Mac.
    std::filesystem::remove(mac.host("/Library/Preferences/y.plist"));
    events->deliver({"/Library/Preferences"});
    EXPECT_EQ(available(stream), "/Library/Preferences/y.plist");

    // Four levels below an application folder is out of reach; an unchanged folder reports nothing.
    events->deliver({"/Applications/A.app/Contents/Resources/de.lproj"});
    events->deliver({"/Applications/A.app/Contents/Resources"});
    EXPECT_EQ(available(stream), std::nullopt);
    addApp("/Applications/B.app", "b");
    // /Library/Other lies outside the scope, and the application folder, changed by B.app, is
    // reported with its trailing slash.
    events->deliver({"/Library/Other", "/Applications/"});
    EXPECT_EQ(available(stream), "/Applications/");

    // A file and an application folder in one delivery: the file wins, the folder's stamp moves on.
    write("/Library/Preferences/x.plist", "third version");
    addApp("/Applications/C.app", "c");
    events->deliver({"/Applications", "/Library/Preferences"});
    EXPECT_EQ(available(stream), "/Library/Preferences/x.plist");
    // The previous delivery already took C.app into the folder's stamp, so nothing is new.
    events->deliver({"/Applications"});
    EXPECT_EQ(available(stream), std::nullopt);

    // Any change inside a watched folder counts, spelled as delivered.
    events->deliver({"/Library/LaunchAgents/"});
    EXPECT_EQ(available(stream), "/Library/LaunchAgents/");
}

TEST_F(WatcherFixture, TheStreamEndsAtOnceWhenNothingCanBeWatchedOrTheSourceFails) {
    // Nothing here can be watched, so the stream ends at once and start() is never called.
    auto nothing = watcher.watch({"/NoSuchFolder"}, {}, {"/Library/NoApps"});
    EXPECT_TRUE(nothing.ended());
    EXPECT_EQ(events->state->started, 0);

    mac.build().addDirectory("/Library/LaunchAgents");
    events->refuse = true;
    // With the source refusing, start() returns nullptr and the stream ends.
    auto refused = watcher.watch({"/Library/LaunchAgents"});
    EXPECT_TRUE(refused.ended());
}

TEST_F(WatcherFixture, DroppingTheStreamStopsTheEventSource) {
    mac.build().addDirectory("/Library/LaunchAgents");
    {
        auto stream = watcher.watch({"/Library/LaunchAgents"});
        EXPECT_TRUE(events->state->running);
        events->deliver({"/Library/LaunchAgents"});
        events->deliver({"/Library/LaunchAgents/x"});
        // Only the newest path waits.
        EXPECT_EQ(available(stream), "/Library/LaunchAgents/x");
    }
    // Leaving the scope dropped the stream and with it the Running handle, whose destructor
    // cleared running.
    EXPECT_FALSE(events->state->running);
}

}  // namespace
}  // namespace ostrakit
