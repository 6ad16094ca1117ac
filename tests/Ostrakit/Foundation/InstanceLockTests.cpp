/*
 * Tests the single-instance lock file and the choice of which running copy to hand over to.
 * InstanceLock::tryAcquire creates the storage folder chain and the lock file. It returns Acquired
 * with the lock, or Held saying whether the holder's record starts with terminating, and it throws
 * InstanceLockError with a code when the file system fails. acquire repeats attempts against a
 * clock until its timeout. A forked child plays a second process in the hand-over test, and
 * InstanceArbitration::olderInstance is checked against a table of pid and launch-date cases.
 */
#include "Ostrakit/Foundation/InstanceLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>

#include "Ostrakit/Foundation/InstanceArbitration.hpp"
#include "Ostrakit/Foundation/StorageLocation.hpp"
#include "Simulator/StateFile.hpp"
#include "tests/Ostrakit/Foundation/TempMac.hpp"

namespace ostrakit {
namespace {

using namespace std::chrono_literals;
using ostrakit::testing::TempMac;
using velmora::support::Date;
using velmora::support::ManualContinuousClock;
using velmora::support::SystemContinuousClock;

class InstanceLockTest : public ::testing::Test {
  protected:
    std::string lockFile() const { return StorageLocation::defaultLocation(mac.root()).instanceLockFile(); }
    std::string content() const { return velmora::sim::readHostFile(mac.host(lockFile())); }

    // Returns nullptr whenever the attempt did not give Acquired, for example when another open
    // already holds the lock.
    std::shared_ptr<InstanceLock> acquireNow() {
        auto attempt = InstanceLock::tryAcquire(mac.root(), lockFile());
        auto* acquired = std::get_if<InstanceLock::Acquired>(&attempt);
        return acquired ? acquired->lock : nullptr;
    }

    TempMac mac;
};

TEST_F(InstanceLockTest, firstAttemptCreatesTheFolderChainAndAPrivateFileWithTheRunningLine) {
    ASSERT_FALSE(std::filesystem::exists(mac.host("~/Library/Application Support/Velmora")));
    auto lock = acquireNow();
    ASSERT_NE(lock, nullptr);

    EXPECT_EQ(content(), "running " + std::to_string(::getpid()) + "\n");
    struct stat status {};
    ASSERT_EQ(::stat(mac.host(lockFile()).c_str(), &status), 0);
    // Only the owner may read or write the lock file.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    lock->markTerminating();
    EXPECT_EQ(content(), "terminating " + std::to_string(::getpid()) + "\n");
    // record renders a state and pid in the same form the lock writes into its file.
    EXPECT_EQ(InstanceLock::record(InstanceLock::State::running, 4711), "running 4711\n");
}

TEST_F(InstanceLockTest, aSecondAttemptSeesTheHolderAndWhetherItIsTerminating) {
    // flock belongs to the open file description, so a second open in this process competes like
    // another process would.
    auto holder = acquireNow();
    ASSERT_NE(holder, nullptr);
    // POSIX open returns the lowest free descriptor. Noting it and closing it again shows later
    // whether the losing attempt left a descriptor open.
    const int openBefore = ::open("/dev/null", O_RDONLY);
    ::close(openBefore);

    // Held{false} says the holder's record still reads running.
    EXPECT_EQ(InstanceLock::tryAcquire(mac.root(), lockFile()),
              InstanceLock::Acquisition(InstanceLock::Held{false}));
    // The loser's descriptor was closed again: the next descriptor number is the same as before.
    const int openAfter = ::open("/dev/null", O_RDONLY);
    EXPECT_EQ(openAfter, openBefore);
    ::close(openAfter);

    holder->markTerminating();
    EXPECT_EQ(InstanceLock::tryAcquire(mac.root(), lockFile()),
              InstanceLock::Acquisition(InstanceLock::Held{true}));
}

TEST_F(InstanceLockTest, theRecordOfAHolderDecidesOnlyByItsTerminatingPrefix) {
    struct Case {
        std::string record;
        bool terminating;
    };
    const std::vector<Case> cases{
        {"", false},  // read between the holder's truncation and write
        {"running 42\n", false},
        {"terminating 42\n", true},
        {"terminating", true},
        {"\xff\xfeterminating 42\n", false},  // not UTF-8; replaced, and the prefix is not there
        {"terminating \xff\xfe\n", true},
        {" terminating 42\n", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.record);
        auto holder = acquireNow();
        ASSERT_NE(holder, nullptr);
        // The holder's own descriptor is used to write arbitrary records, as a holder caught
        // mid-write might leave them.
        const int fd = holder->descriptor();
        // Truncating first means no tail of the previous, longer record survives after the pwrite
        // at offset 0.
        ASSERT_EQ(::ftruncate(fd, 0), 0);
        ASSERT_EQ(::pwrite(fd, testCase.record.data(), testCase.record.size(), 0),
                  static_cast<ssize_t>(testCase.record.size()));
        EXPECT_EQ(InstanceLock::tryAcquire(mac.root(), lockFile()),
                  InstanceLock::Acquisition(InstanceLock::Held{testCase.terminating}));
    }
}

TEST_F(InstanceLockTest, aStaleRecordOfACrashedHolderIsReplacedAtOnce) {
    // A record with no lock held on the file counts as free. The attempt succeeds and rewrites the
    // record with this process's pid.
    mac.build().addFile(lockFile(), "running 123\n");
    auto lock = acquireNow();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(content(), "running " + std::to_string(::getpid()) + "\n");
}

TEST_F(InstanceLockTest, failuresOfTheFileSystemAreThrownWithTheirCode) {
    // A plain file where the storage folder should be: the folder chain cannot be made.
    mac.build().addFile("~/Library/Application Support/Velmora", "kein Ordner");
    try {
        InstanceLock::tryAcquire(mac.root(), lockFile());
        FAIL() << "no error";
    } catch (const InstanceLockError& error) {
        // The code is non-zero and the message contains Instanzsperre.
        EXPECT_NE(error.code(), 0);
        EXPECT_NE(std::string(error.what()).find("Instanzsperre"), std::string::npos);
    }
    // A folder where the lock file should be: it cannot be opened for writing.
    mac.build().addDirectory("/Users/Shared/Ablage/Instance.lock");
    try {
        InstanceLock::tryAcquire(mac.root(), "/Users/Shared/Ablage/Instance.lock");
        FAIL() << "no error";
    } catch (const InstanceLockError& error) {
        EXPECT_EQ(error.code(), EISDIR);
    }
}

TEST_F(InstanceLockTest, waitingWithoutTimeMakesExactlyOneAttempt) {
    auto holder = acquireNow();
    ASSERT_NE(holder, nullptr);
    ManualContinuousClock clock;
    // A zero timeout makes a single attempt and never sleeps on the clock.
    EXPECT_EQ(InstanceLock::acquire(mac.root(), lockFile(), 0s, clock), nullptr);
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST_F(InstanceLockTest, waitingGivesUpAtTheDeadlineOfItsClock) {
    auto holder = acquireNow();
    ASSERT_NE(holder, nullptr);
    ManualContinuousClock clock;
    auto waiting = std::async(std::launch::async,
                              [&] { return InstanceLock::acquire(mac.root(), lockFile(), 60s, clock); });
    // Each time the waiter sleeps, the clock moves 50 ms. 1200 steps of 50 ms reach 60 s. The 2 s
    // real-time limit on waitForSleepers keeps the loop from hanging once the waiter has stopped
    // sleeping.
    for (int step = 0; step < 1200 && waiting.wait_for(0s) != std::future_status::ready; ++step) {
        if (clock.waitForSleepers(1, 2s)) {
            clock.advance(50ms);
        }
    }
    EXPECT_EQ(waiting.get(), nullptr);
    // The clock reached at least 60 s, so the waiter did not give up before its deadline.
    EXPECT_GE(clock.now().sinceOrigin, std::chrono::nanoseconds(60s));
}

TEST_F(InstanceLockTest, aWaiterGetsTheLockSoonAfterATerminatingHolderProcessExits) {
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child takes the lock, marks it terminating, and signals through fromChild. It then
    // blocks on toChild until the parent lets it exit, and its exit releases the lock. If it
    // cannot take the lock it exits at once, and the parent's read fails.
    if (child == 0) {
        auto attempt = InstanceLock::tryAcquire(mac.root(), lockFile());
        auto* acquired = std::get_if<InstanceLock::Acquired>(&attempt);
        if (acquired == nullptr) {
            ::_exit(1);
        }
        acquired->lock->markTerminating();
        char byte = 1;
        [[maybe_unused]] auto written = ::write(fromChild[1], &byte, 1);
        [[maybe_unused]] auto read = ::read(toChild[0], &byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(fromChild[0], &byte, 1), 1);
    // While the child still holds the lock, the parent sees it as held and terminating.
    EXPECT_EQ(InstanceLock::tryAcquire(mac.root(), lockFile()),
              InstanceLock::Acquisition(InstanceLock::Held{true}));

    // A real clock, so the waiter's sleeping between attempts takes real time.
    SystemContinuousClock clock;
    auto waiting = std::async(std::launch::async,
                              [&] { return InstanceLock::acquire(mac.root(), lockFile(), 10s, clock); });
    ASSERT_EQ(::write(toChild[1], &byte, 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The clock is read after waitpid, once the child has exited and its lock is gone.
    const auto exited = clock.now();
    auto lock = waiting.get();
    ASSERT_NE(lock, nullptr);
    // The waiter must get the lock within 2 s of the exit.
    EXPECT_LT(clock.now() - exited, std::chrono::nanoseconds(2s));
    // The new holder writes its own running record over the child's terminating one.
    EXPECT_EQ(content(), "running " + std::to_string(::getpid()) + "\n");
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) {
        ::close(fd);
    }
}

TEST(InstanceArbitration, handsOverToTheEarliestPrecedingCopy) {
    using Instance = InstanceArbitration::Instance;
    const Date t1{100};
    const Date t2{200};
    struct Case {
        const char* name;
        std::vector<Instance> others;
        Instance current;
        std::optional<Instance> expected;
    };
    // A missing launch date counts as the earliest possible. With equal dates, only pids smaller
    // than the current one qualify and the smallest wins. Later copies and the current pid never
    // qualify. Of two equal entries the first is returned, and pid -1 qualifies because pids are
    // compared as signed numbers.
    const std::vector<Case> cases{
        {"a missing launch date counts as the distant past",
         {{10, std::nullopt}, {20, t1}},
         {30, t2},
         Instance{10, std::nullopt}},
        {"same launch: only smaller pids qualify, the smallest wins",
         {{40, t2}, {25, t2}, {12, t2}},
         {30, t2},
         Instance{12, t2}},
        {"later copies never", {{5, Date{300}}}, {30, t2}, std::nullopt},
        {"its own pid is never returned", {{30, t1}}, {30, t2}, std::nullopt},
        {"an empty list", {}, {30, t2}, std::nullopt},
        {"of two equal ones the first", {{7, t1}, {7, t1}}, {30, t2}, Instance{7, t1}},
        {"signed comparison of pids", {{-1, t2}}, {30, t2}, Instance{-1, t2}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(InstanceArbitration::olderInstance(testCase.others, testCase.current), testCase.expected);
    }
}

}  // namespace
}  // namespace ostrakit
