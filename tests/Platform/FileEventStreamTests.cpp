/*
 * Exercises InotifyFileEventStream, which watches folders below a simulated root and reports the
 * folders whose contents changed, in batches. Batches gathers deliveries under a mutex and lets a
 * test block on a condition variable until a given path has arrived. Each test builds a
 * TempMacRoot, starts the stream with roots, a latency and the collector's callback, and keeps the
 * returned handle alive while it watches. Resetting that handle stops delivery. The tests cover
 * folders created after the start, symlinks that must not be followed, depth limits per root, the
 * gathering of a burst of changes, a callback that throws, and a start with no existing root.
 */
#include "Platform/FileEventStream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/Log.hpp"
#include "tests/Shared/TempMacRoot.hpp"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;

// Collects batches as the stream delivers them.
struct Batches {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::string>> delivered;

    // The lambda captures this, so the collector must outlive the stream. Each test declares
    // Batches before the handle, so the collector is destroyed after it.
    FileEventStream::Callback callback() {
        return [this](const std::vector<std::string>& paths) {
            std::lock_guard lock(mutex);
            // Each batch is kept whole, so tests can check both which paths came and how many
            // batches there were.
            delivered.push_back(paths);
            changed.notify_all();
        };
    }
    // Real time, as a bound only.
    bool waitFor(const std::string& path) {
        std::unique_lock lock(mutex);
        // The predicate is checked again after every notify and after spurious wakeups. The wait
        // returns false only when 10 seconds pass without the path arriving.
        return changed.wait_for(lock, 10s, [&] { return containsLocked(path); });
    }
    bool contains(const std::string& path) {
        std::lock_guard lock(mutex);
        return containsLocked(path);
    }
    // The caller must already hold the mutex, as the wait predicate above does.
    bool containsLocked(const std::string& path) const {
        return std::any_of(delivered.begin(), delivered.end(), [&](const auto& batch) {
            return std::find(batch.begin(), batch.end(), path) != batch.end();
        });
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return delivered.size();
    }
};

TEST(FileEventStreamTests, ReportsChangedFoldersBelowTheRootsAndWatchesNewFolders) {
    shared::testing::TempMacRoot mac;
    mac.write("/Watched/a/old", "x");
    mac.write("/Outside/file", "x");
    // This link inside the watched tree points at a folder outside it.
    std::filesystem::create_directory_symlink(mac.host("/Outside"), mac.host("/Watched/link"));
    InotifyFileEventStream events(mac.root());
    Batches batches;
    // Batches name folders, not files, so writing /Watched/a/new is expected to report /Watched/a.
    auto running = events.start({"/Watched"}, 50ms, batches.callback());
    ASSERT_NE(running, nullptr);

    mac.write("/Watched/a/new", "x");
    EXPECT_TRUE(batches.waitFor("/Watched/a"));

    // A folder made after the start is watched too, and so is what is made inside it.
    std::filesystem::create_directories(mac.host("/Watched/b/c"));
    // Making b/c reports b, the folder in which c appeared.
    EXPECT_TRUE(batches.waitFor("/Watched/b"));
    mac.write("/Watched/b/c/file", "x");
    EXPECT_TRUE(batches.waitFor("/Watched/b/c"));

    // A link is not followed: its target's changes are not ours.
    mac.write("/Outside/other", "x");
    // The marker gives the test a known event to wait for, so the checks for absent paths below
    // run only after the stream has had time to report /Outside if it had followed the link.
    mac.write("/Watched/marker", "x");
    EXPECT_TRUE(batches.waitFor("/Watched"));
    EXPECT_FALSE(batches.contains("/Watched/link"));
    EXPECT_FALSE(batches.contains("/Outside"));

    // The 100 ms sleep is twice the 50 ms latency, so any batch still pending would have come
    // before the count is compared.
    running.reset();
    const std::size_t before = batches.count();
    mac.write("/Watched/a/after", "x");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(batches.count(), before);
}

TEST(FileEventStreamTests, ARootWithAMaximumDepthIsWatchedOnlyThatDeep) {
    shared::testing::TempMacRoot mac;
    mac.write("/Apps/A.app/Contents/Resources/deep/old", "x");
    mac.write("/Other/a/b/c/old", "x");
    InotifyFileEventStream events(mac.root());
    Batches batches;
    // Depth is counted from the root, so for /Apps with depth 2, A.app is at depth 1 and Contents
    // at depth 2 and is watched, while Resources at depth 3 is not. The nullopt depth for /Other
    // leaves that root without a limit.
    auto running = events.start(std::vector<FileEventStream::Root>{{"/Apps", 2}, {"/Other", std::nullopt}}, 20ms,
                                batches.callback());
    ASSERT_NE(running, nullptr);

    // Below the depth nothing is watched; at it, changes count.
    mac.write("/Apps/A.app/Contents/Resources/deep/new", "x");
    // Writing into Resources (depth 3) and into deep (depth 4) changes unwatched folders. Only the
    // write into Contents (depth 2) below it is expected to be reported.
    mac.write("/Apps/A.app/Contents/Resources/new", "x");
    mac.write("/Apps/A.app/Contents/new", "x");
    EXPECT_TRUE(batches.waitFor("/Apps/A.app/Contents"));
    // A root without a depth beside it is watched all the way down.
    mac.write("/Other/a/b/c/new", "x");
    EXPECT_TRUE(batches.waitFor("/Other/a/b/c"));
    EXPECT_FALSE(batches.contains("/Apps/A.app/Contents/Resources"));
    EXPECT_FALSE(batches.contains("/Apps/A.app/Contents/Resources/deep"));

    // A folder that appears is watched down to the root's depth, counted from the root.
    std::filesystem::create_directories(mac.host("/Apps/B.app/Contents/Resources"));
    // Waiting for B.app before writing further shows that the new folder gets its own watch before
    // changes inside it are checked.
    EXPECT_TRUE(batches.waitFor("/Apps/B.app"));
    mac.write("/Apps/B.app/Contents/Resources/new", "x");
    mac.write("/Apps/B.app/Contents/new", "x");
    EXPECT_TRUE(batches.waitFor("/Apps/B.app/Contents"));
    // Resources under B.app is again at depth 3, so it stays unwatched even though it was created
    // after the start.
    EXPECT_FALSE(batches.contains("/Apps/B.app/Contents/Resources"));
}

TEST(FileEventStreamTests, GathersABurstForTheLatencyAfterDeliveringItsFirstChange) {
    shared::testing::TempMacRoot mac;
    mac.write("/Watched/keep", "x");
    InotifyFileEventStream events(mac.root());
    Batches batches;
    // With a 1 s latency, the first change is delivered at once and the changes after it are held
    // back for the latency.
    auto running = events.start({"/Watched"}, 1s, batches.callback());
    ASSERT_NE(running, nullptr);
    mac.write("/Watched/first", "x");
    ASSERT_TRUE(batches.waitFor("/Watched"));
    for (int i = 0; i < 200; ++i) {
        mac.write("/Watched/f" + std::to_string(i), "x");
    }
    std::unique_lock lock(batches.mutex);
    // The rest of the burst comes as one more batch once the latency has passed.
    ASSERT_TRUE(batches.changed.wait_for(lock, 10s, [&] { return batches.delivered.size() >= 2; }));
    // Fewer than 10 batches shows that the 200 writes were gathered together. Each batch being
    // exactly {"/Watched"} shows that repeated changes to one folder collapse into one path.
    EXPECT_LT(batches.delivered.size(), 10u);
    for (const auto& batch : batches.delivered) {
        EXPECT_EQ(batch, std::vector<std::string>{"/Watched"});
    }
}

TEST(FileEventStreamTests, ADeliveryThatThrowsIsLoggedAndTheNextOneComes) {
    shared::testing::TempMacRoot mac;
    mac.write("/Watched/a/old", "x");
    const support::LogCapture log;
    InotifyFileEventStream events(mac.root());
    Batches batches;
    std::atomic<bool> failing{true};
    // The batch is recorded before the throw, so waitFor still sees the first delivery.
    // exchange(false) lets only the first call throw.
    auto running = events.start({"/Watched"}, 10ms, [&](const std::vector<std::string>& paths) {
        batches.callback()(paths);
        if (failing.exchange(false)) {
            throw std::runtime_error("Empfänger kaputt");
        }
    });
    ASSERT_NE(running, nullptr);
    mac.write("/Watched/a/new", "x");
    ASSERT_TRUE(batches.waitFor("/Watched/a"));
    mac.write("/Watched/second", "x");
    // A second change that still arrives shows that the stream's delivery kept running after the
    // callback threw.
    EXPECT_TRUE(batches.waitFor("/Watched"));
    const auto entries = log.entries();
    // The expected error-level entry joins a fixed prefix with the exception's what() text.
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const support::LogEntry& entry) {
        return entry.level == support::LogLevel::error &&
               entry.message == "Dateiereignisse nicht verarbeitet: Empfänger kaputt";
    }));
}

TEST(FileEventStreamTests, DoesNotStartWithoutAFolderToWatch) {
    shared::testing::TempMacRoot mac;
    InotifyFileEventStream events(mac.root());
    Batches batches;
    // /Missing does not exist under the root, so start returns null instead of a handle that
    // watches nothing.
    EXPECT_EQ(events.start({"/Missing"}, 50ms, batches.callback()), nullptr);
}

}  // namespace
}  // namespace velmora::platform
