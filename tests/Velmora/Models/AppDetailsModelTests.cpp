/*
 * Checks how AppDetailsModel picks which app paths to load details for and when: rows marked
 * visible first, one load at a time, a background pass over the rest, reloads after a version
 * change, and results dropped when they are outdated or the model is gone. Most tests drive the
 * model through FakeLoader, which records each asked path in `asked` and holds each completion in
 * `pending` until the test finishes it, so the order of requests can be read off directly. The
 * last test swaps in the real loader over a temporary simulated Mac and waits on the event loop
 * for the result.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <deque>

#include "../../Ostrakit/Foundation/TempMac.hpp"
#include "../../Ostrakit/Presentation/ChangeEventFixtures.hpp"
#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "Ostrakit/AppMetadata/SpotlightLastUsedReader.hpp"
#include "Ostrakit/Foundation/FileSizeCalculator.hpp"
#include "Velmora/Models/AppDetailsModel.hpp"

namespace velmora::app {
namespace {

using ostrakit::AppUsageDetails;
using ostrakit::InstalledApp;
using ostrakit::testing::appOf;

// A loader whose loads finish when the test says so, in the order they were asked for.
class FakeLoader {
  public:
    // The returned function only queues. It never calls the completion itself, so the model sees
    // no result until `finish` runs. It captures `this`, so the loader must outlive every call the
    // model makes.
    AppDetailsModel::Load function() {
        return [this](const std::string& path, AppDetailsModel::Completion completion) {
            asked.push_back(path);
            pending.emplace_back(path, std::move(completion));
        };
    }
    // Finishes the oldest load with a size; the path it was for.
    std::string finish(std::int64_t size = 1) {
        // `pending` must not be empty here. The entry is moved out and popped before its
        // completion runs, so any load the model asks for from inside that completion is appended
        // behind the remaining ones.
        auto [path, completion] = std::move(pending.front());
        pending.pop_front();
        // Only the size is filled in; the last-used date stays empty.
        completion(AppUsageDetails{size, std::nullopt});
        return path;
    }
    void finishAll() {
        // This drains follow-up loads too, because each completion may queue the next load, so the
        // loop runs until the model asks for nothing more.
        while (!pending.empty()) {
            finish();
        }
    }

    // Holds every path in the order it was asked, repeats included. `pending` keeps only the loads
    // that have not been finished yet.
    std::vector<std::string> asked;
    std::deque<std::pair<std::string, AppDetailsModel::Completion>> pending;
};

// For example "A" gives "/Applications/A.app". This is the key the expectations below use for the
// apps `appOf` makes.
std::string pathOf(const char* name) {
    return std::string("/Applications/") + name + ".app";
}

TEST(AppDetailsModelTests, LoadsVisibleRowsOneAtATimeInTheOrderTheyCame) {
    FakeLoader loader;
    AppDetailsModel model(loader.function());
    model.update({appOf("A", "1"), appOf("B", "1"), appOf("C", "1")});
    // A snapshot alone loads nothing. Only visible rows, or background loading, cause a request.
    EXPECT_TRUE(loader.asked.empty());

    model.markVisible(pathOf("B"));
    model.markVisible(pathOf("A"));
    // Both rows are visible, but only B is asked for, because a second load waits until the first
    // finishes.
    EXPECT_EQ(loader.asked, std::vector<std::string>{pathOf("B")});
    EXPECT_EQ(loader.finish(7), pathOf("B"));
    EXPECT_EQ(model.details().at(pathOf("B")).size, 7);
    EXPECT_EQ(loader.asked.back(), pathOf("A"));
    loader.finish();
    EXPECT_FALSE(model.isWorking());
    // Only rows that were on screen: C is never loaded while the list is sorted by name.
    EXPECT_EQ(loader.asked.size(), 2u);
}

TEST(AppDetailsModelTests, BackgroundLoadsTheRestByPathAndARowThatAppearsGoesFirst) {
    FakeLoader loader;
    AppDetailsModel model(loader.function());
    model.update({appOf("C"), appOf("A"), appOf("B"), appOf("D")});
    model.setBackgroundLoading(true);
    // The background list is sorted by path (A, B, C, D), not kept in the snapshot's order (C, A,
    // B, D).
    EXPECT_EQ(model.background(),
              (std::vector<std::string>{pathOf("A"), pathOf("B"), pathOf("C"), pathOf("D")}));
    EXPECT_EQ(loader.asked.back(), pathOf("A"));
    model.markVisible(pathOf("D"));
    loader.finish();
    // D was marked visible while A loaded, so it jumps ahead of B and C from the background list.
    EXPECT_EQ(loader.asked.back(), pathOf("D"));
    loader.finishAll();
    EXPECT_EQ(loader.asked, (std::vector<std::string>{pathOf("A"), pathOf("D"), pathOf("B"), pathOf("C")}));

    // After the next snapshot the background follows the snapshot's order.
    model.update({appOf("D"), appOf("C"), appOf("E")});
    EXPECT_EQ(model.background(), (std::vector<std::string>{pathOf("D"), pathOf("C"), pathOf("E")}));
    loader.finishAll();
    // D and C already have details, so E is the only new path and the last one asked.
    EXPECT_EQ(loader.asked.back(), pathOf("E"));
}

TEST(AppDetailsModelTests, ASnapshotWithoutAppsSwitchesBackgroundLoadingOffForGood) {
    FakeLoader loader;
    AppDetailsModel model(loader.function());
    model.update({appOf("A")});
    model.setBackgroundLoading(true);
    loader.finishAll();
    model.update({});
    // An empty snapshot empties the background list, and the next non-empty snapshot does not
    // refill it; only another setBackgroundLoading(true) brings both paths back.
    EXPECT_TRUE(model.background().empty());
    model.update({appOf("A"), appOf("B")});
    EXPECT_TRUE(model.background().empty());
    EXPECT_TRUE(loader.pending.empty());
    model.setBackgroundLoading(true);
    EXPECT_EQ(model.background().size(), 2u);
}

TEST(AppDetailsModelTests, ANewVersionDropsTheDetailsAndLoadsThemAgain) {
    FakeLoader loader;
    AppDetailsModel model(loader.function());
    model.update({appOf("A", "1.0"), appOf("B", "2.0")});
    model.markVisible(pathOf("A"));
    model.markVisible(pathOf("B"));
    loader.finishAll();
    ASSERT_EQ(model.details().size(), 2u);

    QSignalSpy changed(&model, &AppDetailsModel::detailsChanged);
    // A's version moves from 1.0 to 1.1 while B keeps 2.0, so only A's details are dropped, with
    // one detailsChanged signal, and A alone is asked again.
    model.update({appOf("A", "1.1"), appOf("B", "2.0")});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.details().count(pathOf("A")), 0u);
    EXPECT_EQ(model.details().count(pathOf("B")), 1u);
    EXPECT_EQ(loader.asked.back(), pathOf("A"));
    loader.finish();
    EXPECT_EQ(model.details().count(pathOf("A")), 1u);
    EXPECT_TRUE(loader.pending.empty());
}

TEST(AppDetailsModelTests, AResultForAnOutdatedVersionIsDroppedAndLoadedAgain) {
    FakeLoader loader;
    AppDetailsModel model(loader.function());
    model.update({appOf("A", "1.0"), appOf("B")});
    model.markVisible(pathOf("A"));
    model.markVisible(pathOf("B"));
    // A is updated while it loads, B leaves the snapshot.
    model.update({appOf("A", "1.1")});
    // This result belongs to A 1.0, which is already outdated, so it is thrown away and A is asked
    // again. B's load was never started, because it was still queued behind A when B left the
    // snapshot.
    loader.finish();
    EXPECT_TRUE(model.details().empty());
    EXPECT_EQ(loader.asked, (std::vector<std::string>{pathOf("A"), pathOf("A")}));
    loader.finish();
    EXPECT_EQ(model.details().count(pathOf("A")), 1u);
    EXPECT_TRUE(loader.pending.empty());
    // B stays in the visible list, but is not installed any more and never loads.
    EXPECT_FALSE(model.needsLoad(pathOf("B")));
}

TEST(AppDetailsModelTests, RefreshKeepsOldDetailsWhileLoadingEverythingAgain) {
    FakeLoader loader;
    AppDetailsModel model(loader.function());
    model.update({appOf("A"), appOf("B")});
    model.setBackgroundLoading(true);
    loader.finishAll();
    // Refresh keeps both sets of details on show while reloading. Only one load is pending at a
    // time, and two initial loads plus two reloads make the count of four.
    model.refresh();
    EXPECT_EQ(model.details().size(), 2u);
    EXPECT_EQ(loader.pending.size(), 1u);
    loader.finishAll();
    EXPECT_EQ(loader.asked.size(), 4u);
    EXPECT_FALSE(model.isWorking());
}

TEST(AppDetailsModelTests, HidingRemovesOneEntryOfAPath) {
    FakeLoader loader;
    AppDetailsModel model(loader.function());
    model.markVisible(pathOf("A"));
    model.markVisible(pathOf("A"));
    // Visible paths are counted per entry: after two marks and one hide, A is still listed once.
    // Hiding Z, which was never visible, changes nothing.
    model.markHidden(pathOf("A"));
    EXPECT_EQ(model.visible(), std::vector<std::string>{pathOf("A")});
    model.markHidden(pathOf("Z"));
    EXPECT_EQ(model.visible().size(), 1u);
    // Nothing listed yet: nothing to load.
    EXPECT_TRUE(loader.asked.empty());
}

TEST(AppDetailsModelTests, TheFirstOfTwoAppsWithOnePathGivesTheKey) {
    FakeLoader loader;
    AppDetailsModel model(loader.function());
    InstalledApp first = appOf("A", "1");
    InstalledApp second = appOf("A", "2");
    // Both apps share one path, and the first app's version 1 is the one the details are recorded
    // against.
    model.update({first, second});
    model.markVisible(first.path);
    loader.finish();
    model.update({first});
    // Still version 1: fresh, nothing to load.
    EXPECT_FALSE(model.needsLoad(first.path));
    model.update({second});
    // Only version 2 is installed now, so the stored details no longer match and the path needs a
    // load.
    EXPECT_TRUE(model.needsLoad(first.path));
}

TEST(AppDetailsModelTests, AModelGoneBeforeTheLoadEndsIgnoresTheResult) {
    FakeLoader loader;
    {
        AppDetailsModel model(loader.function());
        model.update({appOf("A")});
        model.markVisible(pathOf("A"));
    }
    // The completion runs after the model is destroyed. The test passes as long as this neither
    // crashes nor touches the dead model.
    loader.finish();
    SUCCEED();
}

// The application's loader behind the model: loads run off the GUI thread and their results arrive on
// it, through the event loop.
TEST(AppDetailsModelLoaderTests, TheRealLoaderDeliversOnTheGuiThread) {
    testing::application();
    ostrakit::testing::TempMac mac;
    sim::MacBuilder::AppBundle bundle;
    bundle.path = "/Applications/Foo.app";
    bundle.bundleIdentifier = "de.example.foo";
    bundle.name = "Foo";
    bundle.lastUsed = support::Date{800'000'000};
    bundle.signature = sim::signatures::adHoc("de.example.foo");
    mac.build().addApp(bundle);
    // The file size calculator gets a limit of std::chrono::seconds(10).
    auto loader = std::make_shared<ostrakit::AppDetailsLoader>(
        mac.sharedRoot(),
        std::make_shared<ostrakit::FileSizeCalculator>(mac.sharedRoot(), std::chrono::seconds(10)),
        std::make_shared<ostrakit::SpotlightLastUsedReader>(mac.sharedRoot()));
    QObject context;
    // `context` is declared before `model`, so it is destroyed after the model.
    AppDetailsModel model(AppDetailsModel::loading(loader, &context));
    model.update({appOf("Foo", "1")});
    model.markVisible(bundle.path);
    // Nothing arrives without the event loop: the GUI thread never waits for a load.
    EXPECT_TRUE(model.details().empty());
    ASSERT_TRUE(testing::waitFor([&] { return !model.details().empty(); }, 10'000));
    const auto& details = model.details().at(bundle.path);
    // The last-used date set on the bundle comes back through the real loader unchanged.
    EXPECT_EQ(details.lastUsed, support::Date{800'000'000});
    ASSERT_TRUE(details.size.has_value());
    EXPECT_GT(*details.size, 0);
    EXPECT_FALSE(model.isWorking());
}

}  // namespace
}  // namespace velmora::app
