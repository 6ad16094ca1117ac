/*
 * Checks CancellableSearch's phases (idle, searching, finished, cancelled) and that only the
 * newest run that was not cancelled delivers its result. ManualExecutor queues each job, so the
 * test decides when the work runs; runNext runs one job and then processes events so the
 * completion can arrive. SetUp creates the application because delivery goes through the event
 * loop.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <deque>

#include "../QtTestApp.hpp"
#include "ManualExecutor.hpp"
#include "Velmora/Models/CancellableSearch.hpp"

namespace velmora::app {
namespace {

using Phase = CancellableSearch::Phase;

using testing::ManualExecutor;

class CancellableSearchTests : public ::testing::Test {
  protected:
    void SetUp() override { testing::application(); }
    ManualExecutor executor;
};

TEST_F(CancellableSearchTests, DeliversTheResultWhileSearchingThenFinishes) {
    CancellableSearch search(executor.function());
    EXPECT_EQ(search.phase(), Phase::idle);
    std::vector<std::pair<int, Phase>> delivered;
    // The callback records the phase at the moment of delivery. It is still searching then, and
    // becomes finished only after the callback returns.
    search.start<int>([](std::stop_token) { return 42; },
                      [&](int result) { delivered.emplace_back(result, search.phase()); });
    EXPECT_EQ(search.phase(), Phase::searching);
    executor.runNext();
    EXPECT_EQ(delivered, (std::vector<std::pair<int, Phase>>{{42, Phase::searching}}));
    EXPECT_EQ(search.phase(), Phase::finished);
    // Cancelling a finished search changes nothing.
    search.cancel();
    EXPECT_EQ(search.phase(), Phase::finished);
}

TEST_F(CancellableSearchTests, ACancelledRunNeverDeliversAndAskedItsWorkToStop) {
    CancellableSearch search(executor.function());
    bool stopSeen = false;
    int delivered = 0;
    search.start<int>(
        [&](std::stop_token stop) {
            stopSeen = stop.stop_requested();
            return 1;
        },
        [&](int) { ++delivered; });
    // Cancelled before its job runs: the job still runs later, sees a stop request, and its result
    // is discarded.
    search.cancel();
    EXPECT_EQ(search.phase(), Phase::cancelled);
    executor.runNext();
    EXPECT_TRUE(stopSeen);
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(search.phase(), Phase::cancelled);
}

TEST_F(CancellableSearchTests, OnlyTheNewestOfTwoRunsDeliversAndThePhaseIsNotAnnouncedTwice) {
    CancellableSearch search(executor.function());
    QSignalSpy phases(&search, &CancellableSearch::phaseChanged);
    std::vector<int> delivered;
    search.start<int>([](std::stop_token) { return 1; }, [&](int r) { delivered.push_back(r); });
    search.start<int>([](std::stop_token) { return 2; }, [&](int r) { delivered.push_back(r); });
    // The second start keeps the phase at searching, so only the change from idle is signalled.
    // The move to finished later makes two signals, and run 1's result is dropped.
    EXPECT_EQ(phases.count(), 1);
    executor.runNext();
    executor.runNext();
    EXPECT_EQ(delivered, std::vector<int>{2});
    EXPECT_EQ(phases.count(), 2);
}

TEST_F(CancellableSearchTests, ASearchGoneBeforeItsWorkEndsDeliversNothing) {
    int delivered = 0;
    {
        CancellableSearch search(executor.function());
        search.start<int>([](std::stop_token) { return 1; }, [&](int) { ++delivered; });
    }
    // The queued job outlives the search and still runs, but nothing is delivered from it.
    executor.runNext();
    EXPECT_EQ(delivered, 0);
}

TEST_F(CancellableSearchTests, CancellingAnIdleSearchChangesNothing) {
    CancellableSearch search(executor.function());
    search.cancel();
    EXPECT_EQ(search.phase(), Phase::idle);
}

}  // namespace
}  // namespace velmora::app
