/*
 * Tests PresentationPipeline, which takes optional PresentationInput values, computes a
 * PresentationSnapshot through a background schedule and delivers it through a main schedule.
 * ManualQueue holds scheduled jobs until a test runs them, in any order, so completions can be
 * reordered at will. The compute function writes the input's snapshot time into appNotices, which
 * lets each delivery be traced back to its input. The tests pin four things: an input equal to the
 * last accepted one starts nothing, only the result of the latest submission is delivered, a
 * missing input is delivered at once and voids pending work, and queued jobs run after the
 * pipeline is gone. PresentationInput::make and TrashedApps are covered too.
 */
#include "Ostrakit/Presentation/PresentationPipeline.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Ostrakit/Presentation/PresentationInput.hpp"
#include "Ostrakit/Presentation/TrashedApps.hpp"
#include "tests/Ostrakit/Presentation/ChangeEventFixtures.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;
using velmora::support::Date;

// An executor and a main queue that run nothing until the test says so, in the order it chooses.
struct ManualQueue {
    std::deque<std::function<void()>> work;
    PresentationPipeline::Schedule schedule() {
        // The returned scheduler captures this, so the queue must outlive every job it is handed.
        return [this](std::function<void()> job) { work.push_back(std::move(job)); };
    }
    // Runs the job at `index`, default the oldest.
    void run(std::size_t index = 0) {
        ASSERT_LT(index, work.size());
        // The job is moved out and erased before it runs, so a job that schedules more work
        // appends to an already updated deque.
        auto job = std::move(work[index]);
        work.erase(work.begin() + static_cast<std::ptrdiff_t>(index));
        job();
    }
    void runAll() {
        while (!work.empty()) {
            run();
        }
    }
};

// Inputs told apart by the time of their snapshot; the computed snapshot carries it as its notice.
PresentationInput inputAt(double takenAt) {
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->takenAt = Date{takenAt};
    // Findings and the other fields stay empty; only the snapshot time tells inputs apart.
    return PresentationInput{snapshot, {}, {}, {}};
}

struct PipelineRig {
    ManualQueue background;
    ManualQueue mainQueue;
    std::vector<std::string> computed;
    // "none" for a missing snapshot.
    std::vector<std::string> delivered;
    // Declared after both queues, so they are already built when their schedule() is called in
    // this initializer.
    PresentationPipeline pipeline{
        [this](const PresentationInput& input) {
            PresentationSnapshot snapshot;
            // The time, cast to int, becomes the only notice: takenAt 2 gives "2".
            snapshot.appNotices = {std::to_string(static_cast<int>(input.snapshot->takenAt.secondsSinceReferenceDate))};
            return snapshot;
        },
        [this](std::shared_ptr<const PresentationSnapshot> snapshot) {
            delivered.push_back(snapshot ? snapshot->appNotices.front() : "none");
        },
        background.schedule(), mainQueue.schedule()};
};

TEST(PresentationPipelineTests, AnEqualInputStartsNothingAndTheFirstResultArrivesOnce) {
    PipelineRig rig;
    rig.pipeline.submit(inputAt(1));
    // The second equal submission is dropped, so only one job is queued.
    rig.pipeline.submit(inputAt(1));
    EXPECT_EQ(rig.background.work.size(), 1u);
    rig.background.runAll();
    // Still equal to the last accepted input after computing but before delivery, so no new job
    // starts.
    rig.pipeline.submit(inputAt(1));
    rig.mainQueue.runAll();
    EXPECT_EQ(rig.delivered, (std::vector<std::string>{"1"}));
    EXPECT_TRUE(rig.background.work.empty());
}

TEST(PresentationPipelineTests, ASlowOlderResultNeverOvertakesANewerOne) {
    PipelineRig rig;
    rig.pipeline.submit(inputAt(1));
    rig.pipeline.submit(inputAt(2));
    ASSERT_EQ(rig.background.work.size(), 2u);
    // Two jobs are queued; input 2 finishes first and is delivered, and input 1's late result is
    // dropped because a newer submission exists.
    rig.background.run(1);  // B finishes first
    rig.mainQueue.runAll();
    rig.background.run();  // A finishes last
    rig.mainQueue.runAll();
    EXPECT_EQ(rig.delivered, (std::vector<std::string>{"2"}));
}

TEST(PresentationPipelineTests, AThenBThenADeliversAOnceFromTheThirdSubmission) {
    PipelineRig rig;
    rig.pipeline.submit(inputAt(1));
    rig.pipeline.submit(inputAt(2));
    rig.pipeline.submit(inputAt(1));  // compared with B, so accepted
    // Each submission differs from the one before, so all three start; only the result of the last
    // one is delivered, once.
    EXPECT_EQ(rig.background.work.size(), 3u);
    rig.background.runAll();
    rig.mainQueue.runAll();
    EXPECT_EQ(rig.delivered, (std::vector<std::string>{"1"}));
}

TEST(PresentationPipelineTests, AMissingInputIsDeliveredAtOnceAndCancelsTheRunningComputation) {
    PipelineRig rig;
    rig.pipeline.submit(std::nullopt);
    // A missing input needs no computing and is delivered synchronously, without the main queue.
    EXPECT_EQ(rig.delivered, (std::vector<std::string>{"none"}));
    // A second missing input equals the last one and delivers nothing.
    rig.pipeline.submit(std::nullopt);
    EXPECT_EQ(rig.delivered.size(), 1u);

    rig.pipeline.submit(inputAt(1));
    // The job for input 1 is still queued and runs below, but its result is discarded.
    rig.pipeline.submit(std::nullopt);
    EXPECT_EQ(rig.delivered, (std::vector<std::string>{"none", "none"}));
    rig.background.runAll();
    rig.mainQueue.runAll();
    EXPECT_EQ(rig.delivered, (std::vector<std::string>{"none", "none"}));

    // After a missing input the same input as before is new again.
    rig.pipeline.submit(inputAt(1));
    rig.background.runAll();
    rig.mainQueue.runAll();
    EXPECT_EQ(rig.delivered, (std::vector<std::string>{"none", "none", "1"}));
}

TEST(PresentationPipelineTests, TheFunctionsOutliveThePipelineWhileAComputationRuns) {
    ManualQueue background;
    ManualQueue mainQueue;
    int computedCount = 0;
    // Held in a shared_ptr and captured by value, so the deliver function owns the counter beyond
    // this scope.
    auto delivered = std::make_shared<int>(0);
    {
        PresentationPipeline pipeline([&](const PresentationInput&) {
                                          ++computedCount;
                                          return PresentationSnapshot{};
                                      },
                                      [delivered](std::shared_ptr<const PresentationSnapshot>) { ++*delivered; },
                                      background.schedule(), mainQueue.schedule());
        // The pipeline is destroyed at the end of the block with its job still queued; both
        // functions still run once afterwards, so the jobs do not depend on the pipeline object.
        pipeline.submit(inputAt(1));
    }
    background.runAll();
    mainQueue.runAll();
    EXPECT_EQ(computedCount, 1);
    EXPECT_EQ(*delivered, 1);
}

TEST(PresentationInputTests, FromAMonitoringState) {
    MonitoringState state;
    // A state without a snapshot makes no input.
    EXPECT_FALSE(PresentationInput::make(state, {}, TrashedApps{}));

    auto snapshot = std::make_shared<Snapshot>();
    snapshot->takenAt = Date{100};
    snapshot->installedApps = {appOf("Tafel"), appOf("Kreide")};
    state.snapshot = snapshot;
    // One finding is added so the copied findings can be compared.
    state.findings = {RiskFinding{RiskFinding::Rule::unsignedApp, RiskFinding::Severity::low, "x", "y"}};
    const auto plain = PresentationInput::make(state, {}, TrashedApps{});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->snapshot, state.snapshot);  // shared, not copied
    EXPECT_EQ(plain->findings, state.findings);

    TrashedApps trashed;
    // Tafel's removal is dated after the snapshot time of 100, so the app is hidden from the
    // input.
    trashed.removedAt["/Applications/Tafel.app"] = Date{101};
    const auto hidden = PresentationInput::make(state, {}, trashed);
    ASSERT_TRUE(hidden);
    ASSERT_EQ(hidden->snapshot->installedApps.size(), 1u);
    EXPECT_EQ(hidden->snapshot->installedApps[0].name, "Kreide");
    // The filtered input differs from the unfiltered one.
    EXPECT_FALSE(*hidden == *plain);

    // Inputs compare by content: an equal copy of the snapshot makes an equal input.
    PresentationInput copy = *plain;
    copy.snapshot = std::make_shared<Snapshot>(*snapshot);
    EXPECT_EQ(copy, *plain);
    // One more recent addition makes the inputs unequal.
    copy.recentAdditions.push_back(HistoryEvent{velmora::support::UUID::random(), added(appOf("Neu")), false});
    EXPECT_FALSE(copy == *plain);
    HistoryEvent read = copy.recentAdditions.back();
    // Only the isRead flag differs, and that alone makes the inputs unequal.
    read.isRead = true;
    PresentationInput marked = copy;
    marked.recentAdditions.back() = read;
    EXPECT_FALSE(marked == copy);
}

// Builds a file entry from only a path and a leftover kind.
RemovalReport::Entry fileEntry(std::string path, LeftoverKind kind, RemovalReport::Result result) {
    LeftoverCandidate candidate;
    candidate.path = std::move(path);
    candidate.kind = kind;
    return {RemovalReport::Subject::file(std::move(candidate)), std::move(result)};
}

TEST(TrashedAppsTests, RecordPruneAndApply) {
    using Result = RemovalReport::Result;
    TrashedApps trashed;
    // Nothing here is recorded: a cache, a grant, a failed bundle and a skipped bundle.
    trashed.record(RemovalReport{{fileEntry("/Users/anna/Library/Caches/de.tafel", LeftoverKind::caches, Result::done()),
                                  {RemovalReport::Subject::grant(grantOf("Tafel", "kTCCServiceCamera")), Result::done()},
                                  fileEntry("/Applications/Kaputt.app", LeftoverKind::appBundle, Result::failed("nein")),
                                  fileEntry("/Applications/Weg.app", LeftoverKind::appBundle, Result::skipped("läuft"))},
                                 false},
                   Date{50});
    EXPECT_TRUE(trashed.isEmpty());

    // Successful app bundle removals are recorded, even one done with a warning, and each is dated
    // with the report's date.
    trashed.record(RemovalReport{{fileEntry("/Applications/Tafel.app", LeftoverKind::appBundle, Result::done()),
                                  fileEntry("/Applications/Kreide.app", LeftoverKind::appBundle,
                                            Result::doneWithWarning("Papierkorb voll"))},
                                 false},
                   Date{100});
    EXPECT_EQ(trashed.removedAt, (std::map<std::string, Date>{{"/Applications/Kreide.app", Date{100}},
                                                             {"/Applications/Tafel.app", Date{100}}}));

    Snapshot snapshot;
    snapshot.takenAt = Date{100};
    snapshot.installedApps = {appOf("Tafel"), appOf("Lineal"), appOf("Kreide")};
    snapshot.grants = {grantOf("Tafel", "kTCCServiceCamera")};
    // Removed exactly when the snapshot was taken: the snapshot may still be right, so it stays.
    EXPECT_EQ(trashed.applied(snapshot), snapshot);
    // Dated one second after the snapshot, Tafel is hidden; the remaining apps keep their order,
    // and grants are untouched.
    trashed.removedAt["/Applications/Tafel.app"] = Date{101};
    const Snapshot applied = trashed.applied(snapshot);
    ASSERT_EQ(applied.installedApps.size(), 2u);
    EXPECT_EQ(applied.installedApps[0].name, "Lineal");
    EXPECT_EQ(applied.installedApps[1].name, "Kreide");
    EXPECT_EQ(applied.grants, snapshot.grants);
    // An empty record changes nothing.
    EXPECT_EQ(TrashedApps{}.applied(snapshot), snapshot);

    // prune(d) drops entries dated at or before d: 100 removes Kreide, and 101 then removes Tafel.
    trashed.prune(Date{100});
    EXPECT_EQ(trashed.removedAt, (std::map<std::string, Date>{{"/Applications/Tafel.app", Date{101}}}));
    trashed.prune(Date{101});
    EXPECT_TRUE(trashed.isEmpty());
}

}  // namespace
}  // namespace ostrakit
