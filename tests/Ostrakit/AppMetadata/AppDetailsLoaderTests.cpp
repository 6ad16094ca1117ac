/*
 * Tests the loader that gives an app path its size and last-used date. A scripted size measurer
 * counts its walks and can be held on a latch. The fixture builds a simulated Mac with one ad-hoc
 * signed app that has a last-used date, and reads dates through a Spotlight reader over the same
 * root. The tests check that concurrent callers share one load, that sizes are kept until the
 * bundle's seal changes while dates are read anew, how links, missing paths, failed walks and
 * cancelled callers are answered, and that stalled date reads are given up under a guard of
 * limited capacity.
 */
#include "Ostrakit/AppMetadata/AppDetailsLoader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

#include "../Foundation/TempMac.hpp"
#include "Ostrakit/AppMetadata/SpotlightLastUsedReader.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Ostrakit/Foundation/FileSizeCalculator.hpp"

namespace ostrakit {
namespace {

using velmora::support::Date;

// Sizes that the test hands out; counts the walks.
struct ScriptedSizes final : FileSizeMeasuring {
    // Counts the walk before waiting, so a walk that is held on the gate is already counted; with
    // a gate set, it blocks until the test counts the latch down.
    std::optional<std::int64_t> measureBlocking(std::string_view) const override {
        ++walks;
        if (gate) {
            gate->wait();
        }
        return size;
    }
    // Returns a future with no shared state, so every size the tests expect can only come from
    // measureBlocking.
    std::future<FileSize> measure(std::string, std::stop_token) const override { return {}; }
    // Atomic and mutable because the const measureBlocking may run on the loader's threads while
    // the test reads the count.
    mutable std::atomic<int> walks = 0;
    // Defaults to 4096; resetting it makes every walk fail by returning no size.
    std::optional<std::int64_t> size = 4096;
    // Null means walks do not block.
    std::shared_ptr<std::latch> gate;
};

class AppDetailsLoaderTests : public ::testing::Test {
  protected:
    // The signature lets the test later seal the bundle and change its seal; the last-used date is
    // what the first load reports.
    AppDetailsLoaderTests() {
        velmora::sim::MacBuilder::AppBundle app;
        app.path = "/Applications/Foo.app";
        app.bundleIdentifier = "de.example.foo";
        app.name = "Foo";
        app.lastUsed = Date{800'000'000};
        app.signature = velmora::sim::signatures::adHoc("de.example.foo");
        mac.build().addApp(app);
    }

    testing::TempMac mac;
    std::shared_ptr<ScriptedSizes> sizes = std::make_shared<ScriptedSizes>();
    // Reads from the same simulated root, so a later setSpotlightItem changes the date this reader
    // reports.
    std::shared_ptr<SpotlightLastUsedReader> lastUsed =
        std::make_shared<SpotlightLastUsedReader>(mac.sharedRoot());
};

TEST_F(AppDetailsLoaderTests, ConcurrentCallersShareOneLoadAndSizesAreKept) {
    // A latch of count 1 holds the first walk, so the second call arrives while the load still
    // runs.
    sizes->gate = std::make_shared<std::latch>(1);
    AppDetailsLoader loader(mac.sharedRoot(), sizes, lastUsed);
    auto first = loader.details("/Applications/Foo.app");
    // This call is made before the gate opens, so it can only join the running load; a second walk
    // would raise walks to 2.
    auto second = loader.details("/Applications/Foo.app");
    sizes->gate->count_down();
    const AppUsageDetails expected{4096, Date{800'000'000}};
    EXPECT_EQ(first.get(), expected);
    EXPECT_EQ(second.get(), expected);
    EXPECT_EQ(sizes->walks, 1);

    // The size is known now; the date is asked again.
    mac.build().setSpotlightItem("/Applications/Foo.app", {{"kMDItemLastUsedDate", 900'000'000}});
    // A new date shows the date is read again, while walks staying at 1 shows the size came from
    // the cache.
    EXPECT_EQ(loader.details("/Applications/Foo.app").get(), (AppUsageDetails{4096, Date{900'000'000}}));
    EXPECT_EQ(sizes->walks, 1);
    // Only paths with a known size appear; Nie.app, never loaded, is left out rather than given a
    // value.
    EXPECT_EQ(loader.cachedSizes({"/Applications/Foo.app", "/Applications/Nie.app"}),
              (std::map<std::string, std::int64_t>{{"/Applications/Foo.app", 4096}}));

    // Sealing and then changing a file under _CodeSignature changes the bundle's seal, after which
    // its kept size no longer counts.
    mac.build().sealBundle("/Applications/Foo.app");
    mac.build().addFile("/Applications/Foo.app/Contents/_CodeSignature/CodeResources", "geändert");
    EXPECT_TRUE(loader.cachedSizes({"/Applications/Foo.app"}).empty());
}

TEST_F(AppDetailsLoaderTests, LinksMissingPathsFailedWalksAndCancelledCallers) {
    AppDetailsLoader loader(mac.sharedRoot(), sizes, lastUsed);
    // Asking through a link gives empty details and no walk, the same as a path that does not
    // exist.
    mac.build().addSymlink("/Users/anna/Foo.app", "/Applications/Foo.app");
    EXPECT_EQ(loader.details("/Users/anna/Foo.app").get(), AppUsageDetails{});
    EXPECT_EQ(loader.details("/Applications/Fehlt.app").get(), AppUsageDetails{});
    EXPECT_EQ(sizes->walks, 0);

    // With no size, every walk fails; the date still comes through, and the size is nullopt.
    sizes->size.reset();
    EXPECT_EQ(loader.details("/Applications/Foo.app").get(),
              (AppUsageDetails{std::nullopt, Date{800'000'000}}));
    // The failed size is not kept: this second call walks again, which brings walks to 2.
    EXPECT_EQ(loader.details("/Applications/Foo.app").get().size, std::nullopt);
    EXPECT_EQ(sizes->walks, 2);

    std::stop_source cancelled;
    // A caller whose token is already stopped gets empty details and starts no walk, so walks
    // stays at 2.
    cancelled.request_stop();
    EXPECT_EQ(loader.details("/Applications/Foo.app", cancelled.get_token()).get(), AppUsageDetails{});
    EXPECT_EQ(sizes->walks, 2);
    // A cancelled caller joins a load that runs.
    sizes->gate = std::make_shared<std::latch>(1);
    sizes->size = 1;
    auto running = loader.details("/Applications/Foo.app");
    auto joined = loader.details("/Applications/Foo.app", cancelled.get_token());
    sizes->gate->count_down();
    EXPECT_EQ(joined.get().size, 1);
    EXPECT_EQ(running.get().size, 1);
}

// The guard takes 2 calls, and each read gets 20 ms before it is given up.
TEST(SpotlightLastUsedReaderTests, StalledReadsGiveNoDate) {
    auto guard = std::make_shared<BlockingCallGuard>(2);
    auto release = std::make_shared<std::latch>(1);
    std::atomic<int> reads = 0;
    SpotlightLastUsedReader reader(
        [release, &reads](const std::string&) -> std::optional<Date> {
            ++reads;
            release->wait();
            return Date{1};
        },
        std::chrono::milliseconds(20), guard);
    // The first two reads time out after 20 ms and stay hanging in the guard; with both places
    // taken, the third is refused without a read.
    EXPECT_EQ(reader.lastUsedDate("/a"), std::nullopt);
    EXPECT_EQ(reader.lastUsedDate("/a"), std::nullopt);
    EXPECT_EQ(reader.lastUsedDate("/a"), std::nullopt);
    // Two reads were given up; the third was refused. A given-up read may not have begun yet on a busy
    // machine, so the reads are counted once both have returned.
    EXPECT_EQ(guard->hanging(), 2);
    // Opening the latch lets both hanging reads return; the loop waits until the guard has let go
    // of them.
    release->count_down();
    while (guard->hanging() > 0) {
        std::this_thread::yield();
    }
    EXPECT_EQ(reads, 2);
    // With the guard empty again, a read finishes in time and its date comes through.
    EXPECT_EQ(reader.lastUsedDate("/a"), Date{1});
}

}  // namespace
}  // namespace ostrakit
