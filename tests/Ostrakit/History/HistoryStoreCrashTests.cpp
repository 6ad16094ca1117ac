/*
 * Checks that a store whose writing process is killed with SIGKILL mid-run keeps every save it
 * reported as finished, and no part of any later save. The test program starts itself again as a
 * child that runs only the writer test. The child gets the store folder and a descriptor number
 * through environment variables, saves fixed-size batches, and writes each finished batch number
 * as a line to that descriptor. The parent reads those lines until batch 40 is reported, then
 * kills and reaps the child. It then reopens the store and checks the event count, the latest
 * snapshot, and each event's order and content.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Ostrakit/History/SQLiteSnapshotStore.hpp"
#include "tests/Ostrakit/Foundation/ChildTestProcess.hpp"
#include "tests/Ostrakit/History/HistoryTestSupport.hpp"
#include "tests/Simulator/TemporaryFolder.hpp"

namespace ostrakit {
namespace {

// Every batch holds this many events, so a stored count that is not a multiple of it means a save
// was stored in part.
constexpr int eventsPerSave = 25;
constexpr const char* directoryVariable = "VELMORA_HISTORY_WRITER_DIR";
constexpr const char* progressVariable = "VELMORA_HISTORY_WRITER_FD";

// The writer: this test program started again with only this test selected. It saves batches until it
// is killed and reports each committed batch on a pipe.
TEST(HistoryStoreWriterChild, SavesUntilKilled) {
    const char* directory = std::getenv(directoryVariable);
    const char* progress = std::getenv(progressVariable);
    if (directory == nullptr || progress == nullptr) {
        GTEST_SKIP() << "runs only as the writer of HistoryStoreCrashTest";
    }
    // The parent passes 3 as the descriptor number in the environment.
    const int fd = std::atoi(progress);
    const auto store = SQLiteSnapshotStore::open(directory);
    // The loop has no end: the child stops only when it is killed or when a write to the pipe
    // fails.
    for (int batch = 1;; ++batch) {
        std::vector<ChangeEvent> events;
        for (int i = 0; i < eventsPerSave; ++i) {
            // Batch n holds events n*1000 to n*1000+24, all detected at time n; for example, batch
            // 2 holds 2000 to 2024 at time 2.
            events.push_back(testing::grantEvent(batch * 1000 + i, batch));
        }
        store->save(testing::smallSnapshot(batch), events);
        // The number is written only after save returned, so every reported batch was already
        // committed.
        const std::string line = std::to_string(batch) + "\n";
        if (::write(fd, line.data(), line.size()) < 0) {
            return;
        }
    }
}

TEST(HistoryStoreCrashTest, AKilledWriterLeavesEveryCommittedSaveAndNoHalfOfOne) {
    TemporaryFolder folder;
    const auto writer = testing::ChildTestProcess::start(
        "HistoryStoreWriterChild.SavesUntilKilled",
        {std::string(directoryVariable) + "=" + folder.path().string(), std::string(progressVariable) + "=3"});
    ASSERT_GT(writer.pid, 0);

    // Let it commit a good number of saves, then kill it wherever it is.
    int lastReported = 0;
    // A line can arrive split across two reads, so the unfinished tail waits here until its
    // newline comes.
    std::string pending;
    char buffer[256];
    while (lastReported < 40) {
        const ssize_t got = ::read(writer.progress, buffer, sizeof buffer);
        ASSERT_GT(got, 0) << "the writer ended on its own";
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            lastReported = std::stoi(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    // The kill lands wherever the writer happens to be, possibly inside a save after its last
    // report.
    ASSERT_EQ(::kill(writer.pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(writer.pid, &status, 0), writer.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ::close(writer.progress);

    const auto store = SQLiteSnapshotStore::open(folder.path());
    const std::int64_t stored = store->unreadCount();
    // The child may have committed more saves after its last report, so only a lower bound holds.
    EXPECT_GE(stored, std::int64_t{lastReported} * eventsPerSave);
    EXPECT_EQ(stored % eventsPerSave, 0) << "a save was stored in part";
    const int batches = static_cast<int>(stored / eventsPerSave);
    EXPECT_EQ(store->latestSnapshot(), testing::smallSnapshot(batches));

    // Every event decodes, newest first, batch by batch, and none is missing.
    const auto events = store->events(stored + 1);
    ASSERT_EQ(static_cast<std::int64_t>(events.size()), stored);
    for (std::size_t i = 0; i < events.size(); ++i) {
        // Index i maps back to its batch and position, newest first. For example, with 41 batches,
        // i = 26 gives batch 41 - 1 = 40 and position 24 - 1 = 23.
        const int batch = batches - static_cast<int>(i) / eventsPerSave;
        const int position = eventsPerSave - 1 - static_cast<int>(i) % eventsPerSave;
        EXPECT_EQ(events[i].event, testing::grantEvent(batch * 1000 + position, batch)) << i;
    }
    // And the store goes on from there.
    EXPECT_EQ(store->save(testing::smallSnapshot(batches + 1), {testing::grantEvent(1, batches + 1)}).size(), 1u);
}

}  // namespace
}  // namespace ostrakit
