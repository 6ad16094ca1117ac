/*
 * Tests that add up the bytes a folder tree takes on disk inside a temporary simulated Mac,
 * checking each result against the block counts lstat gives for the same host files. Most tests
 * build a tree with the fixture's builder and call countAllocatedBytes through walk. Others feed
 * FileSizeCalculator::Tally with fts entries directly, or give FileSizeCalculator a stub walk to
 * test its guard, timeout and stop handling. Time moves only when a test advances the shared
 * manual clock. The mount and file-mode cases run in a child process or a separate thread, and
 * they skip when the host refuses.
 */
#include "Ostrakit/Foundation/FileSizeCalculator.hpp"

#include <dirent.h>
#include <fts.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "tests/Ostrakit/Foundation/FileModeOverride.hpp"
#include "tests/Ostrakit/Foundation/TempMac.hpp"

namespace ostrakit {
namespace {

using namespace std::chrono_literals;
using velmora::support::ContinuousInstant;
using velmora::support::ManualContinuousClock;

// Gives the expected size of one host file. st_blocks counts 512-byte units whatever the file
// system's block size, so 8 blocks give 4096 bytes. lstat reports a symlink's own blocks, not its
// target's. EXPECT is used because gtest's ASSERT macros only work in functions that return void.
std::int64_t allocated(const std::filesystem::path& host) {
    struct stat status {};
    EXPECT_EQ(::lstat(host.c_str(), &status), 0) << host;
    return static_cast<std::int64_t>(status.st_blocks) * 512;
}

class FileSizeCalculatorTests : public ::testing::Test {
  protected:
    testing::TempMac mac;
    // Nothing moves this clock except advance. The default deadline of 1h after its origin
    // therefore stays ahead in every walk that does not pass its own.
    std::shared_ptr<ManualContinuousClock> clock = std::make_shared<ManualContinuousClock>();

    // Walks from the simulated Mac's root with a cancellation callback that gives the same fixed
    // answer on every call, so a test can show cancellation either from the start or never.
    FileSize walk(const std::string& path, ContinuousInstant deadline = ContinuousInstant{1h},
                  bool cancelled = false) {
        return FileSizeCalculator::countAllocatedBytes(
            mac.root(), path, deadline, [cancelled] { return cancelled; }, *clock);
    }

    // The Batch object lives across the whole loop, so all count additions are made while it
    // exists. Each file holds the single byte x under the name datei followed by its index.
    void addFiles(const std::string& folder, int count) {
        velmora::sim::MacBuilder::Batch batch(mac.build());
        for (int i = 0; i < count; ++i) {
            mac.build().addFile(folder + "/datei" + std::to_string(i), "x");
        }
    }
};

TEST_F(FileSizeCalculatorTests, CountsAllocatedBlocksOfRegularFilesOnce) {
    auto& build = mac.build();
    build.addFile("/Library/Daten/eins", std::string(10'000, 'a'));
    build.addFile("/Library/Daten/Unter/zwei", std::string(5'000, 'b'));
    build.addFile("/Library/Daten/Unter/leer", "");
    build.addSymlink("/Library/Daten/verweis", "/Library/Anderswo");
    build.addFile("/Library/Anderswo/gross", std::string(100'000, 'c'));
    build.addDirectory("/Library/Leer");
    // Two names of one file inside the tree count it once; as the starting item it counts in full.
    ASSERT_EQ(
        ::link(mac.host("/Library/Daten/eins").c_str(), mac.host("/Library/Daten/Unter/eins-link").c_str()),
        0);
    ASSERT_EQ(::link(mac.host("/Library/Daten/eins").c_str(), mac.host("/Library/ausserhalb").c_str()), 0);

    // These two allocations are the whole expected sum for /Library/Daten. The empty file, the
    // symlink, the symlink's target outside the tree and the second link to eins add nothing to
    // it.
    const std::int64_t one = allocated(mac.host("/Library/Daten/eins"));
    const std::int64_t two = allocated(mac.host("/Library/Daten/Unter/zwei"));
    ASSERT_GT(one, 0);
    struct Case {
        std::string path;
        FileSize expected;
    };
    // A symlink given as the start counts 0 and is not replaced by its target's 100,000 bytes. A
    // missing path and a relative path both give unknown, not zero.
    const std::vector<Case> cases{
        {"/Library/Daten", FileSize::ofBytes(one + two)}, {"/Library/Daten/eins", FileSize::ofBytes(one)},
        {"/Library/ausserhalb", FileSize::ofBytes(one)},  {"/Library/Daten/verweis", FileSize::ofBytes(0)},
        {"/Library/Leer", FileSize::ofBytes(0)},          {"/Library/Fehlt", FileSize::unknown()},
        {"kein/absoluter/pfad", FileSize::unknown()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(walk(c.path), c.expected) << c.path;
    }

    // The same through the calculator and its guard.
    FileSizeCalculator calculator(mac.sharedRoot(), FileSizeCalculator::leftoverTimeout);
    // measureBlocking reports the bytes as an optional count, with nullopt where the walk gives
    // unknown. measure returns a future of the FileSize itself.
    EXPECT_EQ(calculator.measureBlocking("/Library/Daten"), std::optional<std::int64_t>(one + two));
    EXPECT_EQ(calculator.measureBlocking("/Library/Fehlt"), std::nullopt);
    EXPECT_EQ(calculator.measure("/Library/Daten").get(), FileSize::ofBytes(one + two));
}

// A tree far deeper than the walk keeps descriptors open for is still counted in full, its links
// ignored and a file linked from both the shallow and the deep part counted once.
TEST_F(FileSizeCalculatorTests, AVeryDeepTreeIsCountedInFull) {
    auto& build = mac.build();
    std::string folder = "/Library/Tief";
    std::int64_t expected = 0;
    // 150 nested folders named e, each holding a datei of (level % 7) * 1000 + 1 bytes. Level 9,
    // for example, gives 2001 bytes. The +1 keeps every file non-empty.
    for (int level = 0; level < 150; ++level) {
        folder += "/e";
        build.addFile(folder + "/datei", std::string(static_cast<std::size_t>(level % 7) * 1000 + 1, 'x'));
        expected += allocated(mac.host(folder + "/datei"));
    }
    // A symlink at the bottom points back to the top. Following it would revisit the whole tree,
    // and the expected sum leaves it out.
    build.addSymlink(folder + "/verweis", "/Library/Tief");
    build.addFile("/Library/Tief/oben", std::string(9000, 'y'));
    expected += allocated(mac.host("/Library/Tief/oben"));
    // oben is linked again as unten at the deepest level, but the expected sum adds it only once.
    ASSERT_EQ(::link(mac.host("/Library/Tief/oben").c_str(), mac.host(folder + "/unten").c_str()), 0);

    EXPECT_EQ(walk("/Library/Tief"), FileSize::ofBytes(expected));
}

// More folders with long names in one folder than the walk keeps on the stack, and folders nested
// inside them: every one is entered, whether its name was kept on the stack or on the heap.
TEST_F(FileSizeCalculatorTests, AFolderOfManyLongNamedFoldersIsCountedInFull) {
    auto& build = mac.build();
    std::int64_t expected = 0;
    {
        velmora::sim::MacBuilder::Batch batch(build);
        // Each folder name is 60 copies of a letter plus the index, 61 or 62 characters in all.
        // The letters repeat from index 26, and the index suffix keeps the names distinct.
        for (int i = 0; i < 40; ++i) {
            const std::string folder = "/Library/Breit/" + std::string(60, static_cast<char>('a' + i % 26)) +
                                       std::to_string(i);
            build.addFile(folder + "/datei", std::string(static_cast<std::size_t>(i) * 300 + 1, 'x'));
            build.addFile(folder + "/Innen/" + std::string(100, 'z') + "/tief", std::string(2000, 'y'));
        }
    }
    // The expectation is taken from the host tree itself, adding every regular file under
    // /Library/Breit.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mac.host("/Library/Breit"))) {
        if (entry.is_regular_file()) {
            expected += allocated(entry.path());
        }
    }
    ASSERT_GT(expected, 0);
    EXPECT_EQ(walk("/Library/Breit"), FileSize::ofBytes(expected));
}

TEST_F(FileSizeCalculatorTests, EntriesThatCannotBeReadMakeTheSumUnreadable) {
    // The status records are copied from a real lstat, so they carry a real device and inode. Each
    // is set to 8 blocks, which is 4096 bytes.
    struct stat file {};
    ASSERT_EQ(::lstat("/proc/self/exe", &file), 0);
    file.st_blocks = 8;
    file.st_nlink = 1;
    struct stat linked = file;
    // linked claims a second name, so the tally counts only its first sighting. elsewhere sits on
    // another device and is not counted.
    linked.st_nlink = 2;
    struct stat elsewhere = file;
    elsewhere.st_dev = file.st_dev + 1;

    struct Case {
        const char* name;
        std::vector<std::pair<int, const struct stat*>> entries;
        bool walkFailed;
        FileSize expected;
    };
    // Two sightings of one inode whose link count is 1 both count, which gives 8192 in the files
    // case. Folder entries, symlinks and special files add nothing. A folder that cannot be read,
    // an error, a missing status or a failed walk makes the whole result unreadable, even after
    // files were counted. The no-status case passes a null status pointer.
    const std::vector<Case> cases{
        {"files",
         {{FTS_D, &file}, {FTS_F, &file}, {FTS_F, &file}, {FTS_DP, &file}},
         false,
         FileSize::ofBytes(8192)},
        {"hard links once", {{FTS_F, &linked}, {FTS_F, &linked}}, false, FileSize::ofBytes(4096)},
        {"other device", {{FTS_F, &elsewhere}, {FTS_F, &file}}, false, FileSize::ofBytes(4096)},
        {"links and specials",
         {{FTS_SL, &file}, {FTS_SLNONE, &file}, {FTS_DEFAULT, &file}},
         false,
         FileSize::ofBytes(0)},
        {"unreadable folder",
         {{FTS_F, &file}, {FTS_DNR, &file}, {FTS_F, &file}},
         false,
         FileSize::unreadable()},
        {"error", {{FTS_ERR, &file}}, false, FileSize::unreadable()},
        {"no status", {{FTS_NS, nullptr}}, false, FileSize::unreadable()},
        {"walk ended with an error", {{FTS_F, &file}}, true, FileSize::unreadable()},
    };
    for (const auto& c : cases) {
        // The tally is given the starting device, and entries on any other device are not added.
        FileSizeCalculator::Tally tally(file.st_dev);
        for (const auto& [info, status] : c.entries) {
            tally.add(info, status);
        }
        EXPECT_EQ(tally.result(c.walkFailed), c.expected) << c.name;
    }
}

// Folders below mount points are entered exactly where fts with FTS_XDEV enters them: a file system
// mounted inside the tree is left out, a bind mount from the tree's own device is counted. Mounts
// need a mount namespace of their own, so the walk runs in a child process.
TEST_F(FileSizeCalculatorTests, MountPointsAreEnteredOnlyFromTheSameDevice) {
    auto& build = mac.build();
    build.addFile("/Library/Baum/datei", std::string(4096, 'a'));
    build.addFile("/Library/Baum/Unter/tief", std::string(3000, 'b'));
    build.addDirectory("/Library/Baum/Fremd");
    build.addDirectory("/Library/Baum/Gebunden");
    build.addFile("/Library/Quelle/inhalt", std::string(8192, 'c'));
    // Fremd receives a separate tmpfs, so its file lies on another device and is left out.
    // Gebunden is a bind mount of Quelle, so inhalt counts.
    const std::int64_t expected = allocated(mac.host("/Library/Baum/datei")) +
                                  allocated(mac.host("/Library/Baum/Unter/tief")) +
                                  allocated(mac.host("/Library/Quelle/inhalt"));
    const std::string tree = mac.host("/Library/Baum").string();
    const std::string foreign = mac.host("/Library/Baum/Fremd").string();
    const std::string bound = mac.host("/Library/Baum/Gebunden").string();
    const std::string source = mac.host("/Library/Quelle").string();

    // 77 marks a host where the mounts could not be made, and the parent turns it into a skip.
    enum Outcome { same = 0, differsFromFts = 1, differsFromExpected = 2, noMounts = 77 };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child gets its own mount namespace, and it marks all mounts private recursively so
        // the mounts below stay out of the parent's view. If any step fails, for example for lack
        // of privilege, the child exits with noMounts.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", foreign.c_str(), "tmpfs", 0, "size=1m") != 0 ||
            ::mount(source.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            ::_exit(noMounts);
        }
        {
            // The file is written after the tmpfs is mounted, so it lands on the foreign device
            // and not in the folder underneath.
            std::ofstream(foreign + "/draussen") << std::string(4096, 'd');
        }
        const FileSize walked = walk("/Library/Baum");
        struct stat start {};
        ::lstat(tree.c_str(), &start);
        // Builds a reference sum with fts itself, using FTS_XDEV and FTS_PHYSICAL and the same
        // Tally rules. The walk's result must equal this sum and also the host expectation.
        FileSizeCalculator::Tally tally(start.st_dev);
        std::string path = tree;
        char* paths[] = {path.data(), nullptr};
        FTS* fts = ::fts_open(paths, FTS_NOCHDIR | FTS_PHYSICAL | FTS_XDEV, nullptr);
        while (FTSENT* entry = fts != nullptr ? ::fts_read(fts) : nullptr) {
            tally.add(entry->fts_info, entry->fts_statp);
        }
        // The child ends with _exit, which runs no exit handlers or fixture destructors in the
        // child.
        if (fts != nullptr) {
            ::fts_close(fts);
        }
        ::_exit(walked != tally.result(false)           ? differsFromFts
                : walked != FileSize::ofBytes(expected) ? differsFromExpected
                                                        : same);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == noMounts) {
        GTEST_SKIP() << "Hier lässt sich nichts einhängen";
    }
    EXPECT_EQ(WEXITSTATUS(status), same);
}

TEST_F(FileSizeCalculatorTests, AFolderThatCannotBeOpenedIsUnreadable) {
    mac.build().addFile("/Library/Caches/lesbar", std::string(4096, 'a'));
    mac.build().addFile("/Library/Caches/Gesperrt/geheim", std::string(4096, 'b'));
    const auto locked = mac.host("/Library/Caches/Gesperrt");
    // Mode 0 on the folder. It can still be read by a thread that is allowed to override file
    // modes.
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);

    std::optional<FileSize> result;
    bool locksApply = false;
    // The work runs on a fresh thread because dropFileModeOverride changes only the calling
    // thread's rights. The rest of the test program keeps its own. If the drop fails, locksApply
    // stays false and the test skips.
    std::thread([&] {
        if (!testing::dropFileModeOverride()) {
            return;
        }
        // A probe open shows whether mode 0 really blocks this thread. If the folder still opens,
        // the check cannot be made here.
        DIR* probe = ::opendir(locked.c_str());
        locksApply = probe == nullptr;
        if (probe != nullptr) {
            ::closedir(probe);
            return;
        }
        // The guard's walk thread starts from this one and inherits its rights.
        FileSizeCalculator calculator(mac.sharedRoot(), FileSizeCalculator::leftoverTimeout);
        result = calculator.size("/Library/Caches", [] { return false; });
    }).join();
    if (!locksApply) {
        GTEST_SKIP() << "Dateirechte lassen sich hier nicht durchsetzen";
    }
    // The readable file beside the locked folder does not rescue the sum, which is unreadable as a
    // whole.
    EXPECT_EQ(result, FileSize::unreadable());
}

TEST_F(FileSizeCalculatorTests, DeadlineAndCancellationAreCheckedEvery256Entries) {
    // 253 files: fewer than 256 entries, never checked.
    addFiles("/Library/Wenige", 253);
    addFiles("/Library/Viele", 300);
    // past is one nanosecond before the clock's current time, so that deadline has already gone
    // by.
    const ContinuousInstant past = clock->now() - 1ns;

    EXPECT_EQ(walk("/Library/Wenige", past).kind(), FileSize::Kind::bytes);
    EXPECT_EQ(walk("/Library/Wenige", ContinuousInstant{1h}, true).kind(), FileSize::Kind::bytes);
    // A stopped walk gives unknown, not unreadable.
    EXPECT_EQ(walk("/Library/Viele", past), FileSize::unknown());
    EXPECT_EQ(walk("/Library/Viele", ContinuousInstant{1h}, true), FileSize::unknown());
    // A deadline exactly at the current time still gives bytes, because reaching the deadline is
    // not yet missing it.
    EXPECT_EQ(walk("/Library/Viele", clock->now()).kind(), FileSize::Kind::bytes);
}

TEST_F(FileSizeCalculatorTests, GuardRefusalAndTimeOutGiveUnknown) {
    // The guard is given 2 and the test clock. After two walks hang, a third is refused.
    auto guard = std::make_shared<BlockingCallGuard>(2, clock);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> walks = 0;
    // The stub walk counts its starts and blocks until release is set, so it always outlasts the 5
    // s limit.
    FileSizeCalculator calculator(
        5s, guard,
        [&walks, released](const std::string&, ContinuousInstant, const std::function<bool()>&) {
            ++walks;
            released.wait();
            return FileSize::ofBytes(1);
        },
        clock);

    // Two walks outlast their limit and hang on.
    for (int i = 0; i < 2; ++i) {
        // The caller sleeps on the clock for its limit. waitForSleepers makes sure it is asleep
        // before the clock is advanced by exactly 5 s. The caller then returns nullopt while its
        // walk keeps hanging.
        auto waiting = std::async(std::launch::async, [&] { return calculator.measureBlocking("/Library"); });
        ASSERT_TRUE(clock->waitForSleepers(1));
        // The caller may be waiting before the walk's own thread has got going.
        for (int spin = 0; spin < 5000 && walks < i + 1; ++spin) {
            std::this_thread::sleep_for(1ms);
        }
        clock->advance(5s);
        EXPECT_EQ(waiting.get(), std::nullopt);
    }
    EXPECT_EQ(guard->hanging(), 2);

    // The third is refused without walking.
    EXPECT_EQ(calculator.size("/Library", [] { return false; }), FileSize::unknown());
    EXPECT_EQ(calculator.measure("/Library").get(), FileSize::unknown());
    EXPECT_EQ(walks, 2);
    // Releasing lets both hung stub walks return, so they stop using walks and released.
    release.set_value();
}

TEST_F(FileSizeCalculatorTests, MeasureHandsItsStopRequestToTheWalk) {
    std::atomic<int> walks = 0;
    // No clock is passed here, and the stop request ends the walk long before applicationTimeout.
    auto guard = std::make_shared<BlockingCallGuard>(2);
    FileSizeCalculator calculator(
        FileSizeCalculator::applicationTimeout, guard,
        [&walks](const std::string&, ContinuousInstant, const std::function<bool()>& isCancelled) {
            ++walks;
            // Stands for a long walk that looks at the test now and then.
            for (int i = 0; i < 10'000 && !isCancelled(); ++i) {
                std::this_thread::sleep_for(1ms);
            }
            return isCancelled() ? FileSize::unknown() : FileSize::ofBytes(1);
        });

    // A token that is stopped before measure is called gives unknown without ever starting the
    // walk.
    std::stop_source cancelledBefore;
    cancelledBefore.request_stop();
    EXPECT_EQ(calculator.measure("/Library", cancelledBefore.get_token()).get(), FileSize::unknown());
    EXPECT_EQ(walks, 0);

    // A stop during the walk reaches the stub through isCancelled. The walk returns on its own, so
    // the guard counts no walk as hanging.
    std::stop_source cancelledDuring;
    auto measuring = calculator.measure("/Library", cancelledDuring.get_token());
    while (walks == 0) {
        std::this_thread::yield();
    }
    cancelledDuring.request_stop();
    EXPECT_EQ(measuring.get(), FileSize::unknown());
    EXPECT_EQ(guard->hanging(), 0);
}

}  // namespace
}  // namespace ostrakit
