/*
 * Exercises ProcessCommandRunner by writing small /bin/sh scripts into a temporary system root for
 * each test and running them by their Mac paths. Each test pins one behaviour: collected output
 * and status, argument passing, launch failures, draining a large standard error, UTF-8 repair,
 * time-outs that send SIGTERM and then SIGKILL after the grace period, cancellation through a stop
 * token, and pipe isolation between concurrent runs. SetUp must run before tool() and runner(),
 * since both build on root_. CommandError texts and the seconds formatter are checked without the
 * fixture.
 */
#include "Shared/ProcessCommandRunner.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "Platform/SystemRoot.hpp"
#include "Shared/DisplayMessage.hpp"
#include "Support/CancellationError.hpp"

namespace velmora::shared {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A system root in a temp folder whose tools are /bin/sh scripts.
class ProcessCommandRunnerTests : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id plus test name keeps parallel test processes and successive tests apart; for
        // example, pid 4711 in CollectsOutputsAndExitCode gives
        // runner-4711-CollectsOutputsAndExitCode.
        root_ = fs::temp_directory_path() / ("runner-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes leftovers from an earlier crashed run with the same name before bin is created.
        fs::remove_all(root_);
        fs::create_directories(root_ / "bin");
    }
    void TearDown() override { fs::remove_all(root_); }

    // Writes <root>/bin/<name> and returns its Mac path.
    std::string tool(const std::string& name, const std::string& body) {
        const fs::path file = root_ / "bin" / name;
        // The temporary stream is flushed and closed at the end of this statement, so the script
        // is complete before its permissions change or it is run.
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        // owner_all supplies the execute bit; without it the launch fails, as LaunchFailures
        // relies on.
        fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        // The returned path is relative to the system root; the runner maps it to the host file
        // through SystemRoot.
        return "/bin/" + name;
    }

    // A short default grace keeps tests that reach the kill stage fast; the time-out tests pass
    // their own grace.
    ProcessCommandRunner runner(std::chrono::nanoseconds grace = 300ms) const {
        return ProcessCommandRunner(std::make_shared<platform::SystemRoot>(root_), grace);
    }

    fs::path root_;
};

TEST_F(ProcessCommandRunnerTests, CollectsOutputsAndExitCode) {
    const auto echo = tool("echo", "echo \"hello $1\"; echo warn >&2; exit 0");
    EXPECT_EQ(runner().run(echo, {"world"}), (CommandResult{0, "hello world\n", "warn\n"}));

    // Callers such as the launchctl probe rely on the status passing through unchanged.
    const auto notLoaded = tool("notloaded", "exit 113");
    EXPECT_EQ(runner().run(notLoaded, {}), (CommandResult{113, "", ""}));

    // Arguments reach the tool as they are, no shell in between.
    const auto args = tool("args", "for a in \"$@\"; do echo \"[$a]\"; done");
    // Through a shell, "a b" would split and $HOME would expand; one bracketed line per argument
    // shows each one arrived intact.
    EXPECT_EQ(runner().run(args, {"a b", "$HOME", ";rm"}).standardOutput, "[a b]\n[$HOME]\n[;rm]\n");

    // Standard input is the null device: a tool that reads it sees its end at once.
    const auto reader = tool("reader", "cat; echo done");
    // The 5 s limit bounds the test should cat ever block on an inherited terminal instead of
    // reading end-of-file.
    EXPECT_EQ(runner().run(reader, {}, 5s).standardOutput, "done\n");
}

TEST_F(ProcessCommandRunnerTests, ArgvZeroIsTheToolsHostPath) {
    const auto self = tool("self", "echo \"$0\"");
    // $0 is the host path under root_, not /bin/self, which shows the runner executes the mapped
    // file.
    EXPECT_EQ(runner().run(self, {}).standardOutput, (root_ / "bin" / "self").string() + "\n");
}

TEST_F(ProcessCommandRunnerTests, SignalledChildReportsTheSignalNumber) {
    const auto killed = tool("killed", "kill -9 $$");
    // The shell dies by signal 9, and exitCode carries that signal number itself, not a
    // shell-style 128 + 9.
    EXPECT_EQ(runner().run(killed, {}).exitCode, 9);
}

TEST_F(ProcessCommandRunnerTests, LaunchFailures) {
    tool("plain", "exit 0");
    // Even root cannot execute a file without any execute bit.
    fs::permissions(root_ / "bin" / "plain", fs::perms::owner_read);
    // A missing file, a directory, a relative path and a file without execute bits: each must
    // throw launchFailed carrying the path exactly as given.
    for (const std::string path : {"/bin/missing", "/bin", "relative/tool", "/bin/plain"}) {
        try {
            runner().run(path, {});
            ADD_FAILURE() << path << " started";
        } catch (const CommandError& error) {
            EXPECT_EQ(error.kind(), CommandError::Kind::launchFailed) << path;
            EXPECT_EQ(error.executable(), path);
            // The reason after the colon differs per failure, so only the prefix is compared.
            EXPECT_TRUE(std::string(error.what()).starts_with(path + " konnte nicht gestartet werden: "))
                << error.what();
        }
    }
}

TEST_F(ProcessCommandRunnerTests, DrainsLargeStandardErrorWithoutBlocking) {
    // Four million bytes on standard error far exceed a pipe buffer; a runner that read only
    // standard output would leave the child blocked on writing and hit the 20 s limit.
    const auto noisy = tool("noisy", "head -c 4000000 /dev/zero | tr '\\0' 'e' >&2; echo ok");
    const auto result = runner().run(noisy, {}, 20s);
    EXPECT_EQ(result.standardOutput, "ok\n");
    EXPECT_EQ(result.standardError.size(), 4000000u);
}

TEST_F(ProcessCommandRunnerTests, IllFormedUtf8BecomesReplacementCharacter) {
    const auto bytes = tool("bytes", "printf 'a\\377b'");
    // Byte \377 cannot start a UTF-8 sequence, so it decodes to U+FFFD between a and b.
    EXPECT_EQ(runner().run(bytes, {}).standardOutput, "a\uFFFDb");
}

TEST_F(ProcessCommandRunnerTests, TimeOutStopsAToolThatObeysSigterm) {
    // exec replaces the shell with sleep, so SIGTERM reaches sleep itself and ends it at once.
    const auto sleeper = tool("sleeper", "exec sleep 30");
    const auto start = Clock::now();
    try {
        // With a 5 s grace and a 300 ms limit, only an end by SIGTERM can pass the elapsed-time
        // check below.
        runner(5s).run(sleeper, {}, 300ms);
        FAIL() << "no time-out";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.kind(), CommandError::Kind::timedOut);
        // seconds() holds the limit as a double, so 300 ms gives 0.3, and the message uses a
        // decimal comma: "0,3 s".
        EXPECT_DOUBLE_EQ(error.seconds(), 0.3);
        EXPECT_STREQ(error.what(), "/bin/sleeper lieferte nach 0,3 s kein Ergebnis");
    }
    // Ended by SIGTERM, long before the 5 s grace would run out.
    EXPECT_LT(Clock::now() - start, 3s);
}

TEST_F(ProcessCommandRunnerTests, ToolIgnoringSigtermIsKilledAfterTheGracePeriod) {
    const fs::path pidFile = root_ / "pid";
    const auto stubborn =
        tool("stubborn", "echo $$ > '" + pidFile.string() + "'; trap '' TERM; while :; do sleep 0.05; done");
    const auto start = Clock::now();
    EXPECT_THROW(runner(400ms).run(stubborn, {}, 200ms), CommandError);
    const auto took = Clock::now() - start;
    // The 200 ms limit plus the 400 ms grace gives the 600 ms floor: the kill must not come before
    // the grace runs out.
    EXPECT_GE(took, 600ms);
    EXPECT_LT(took, 5s);
    // Gone and reaped by the time run() returned.
    std::ifstream in(pidFile);
    pid_t pid = 0;
    in >> pid;
    ASSERT_GT(pid, 0);
    // Signal 0 only tests for existence; a child that was not reaped would still answer 0 as a
    // zombie, so -1 shows it was both killed and waited for.
    EXPECT_EQ(::kill(pid, 0), -1);
}

TEST_F(ProcessCommandRunnerTests, GrandchildHoldingThePipesRunsIntoTheLimitUnsignalled) {
    const fs::path pidFile = root_ / "grandchild";
    // The background sleep inherits the script's output pipes and keeps them open after exit 0, so
    // the run can only end at its 400 ms limit.
    const auto forker = tool("forker", "sleep 5 & echo $! > '" + pidFile.string() + "'; exit 0");
    EXPECT_THROW(runner().run(forker, {}, 400ms), CommandError);
    std::ifstream in(pidFile);
    pid_t grandchild = 0;
    in >> grandchild;
    ASSERT_GT(grandchild, 0);
    // Only the direct child is ever signalled.
    EXPECT_EQ(::kill(grandchild, 0), 0);
    ::kill(grandchild, SIGKILL);
}

TEST_F(ProcessCommandRunnerTests, CancellationEndsTheChildAndReportsCancellation) {
    const auto sleeper = tool("sleeper", "exec sleep 30");
    std::stop_source stop;
    // Stops the run from another thread after 150 ms, while run() is still blocked on a 20 s
    // limit.
    auto canceller = std::async(std::launch::async, [&stop] {
        std::this_thread::sleep_for(150ms);
        stop.request_stop();
    });
    const auto start = Clock::now();
    // Cancellation surfaces as support::CancellationError, not CommandError, so callers can tell
    // it apart from a time-out.
    EXPECT_THROW(runner().run(sleeper, {}, 20s, stop.get_token()), support::CancellationError);
    EXPECT_LT(Clock::now() - start, 5s);
}

// A tool started by one run must not inherit the pipes of another run in flight: it would hold that
// run open until it ends.
TEST_F(ProcessCommandRunnerTests, ConcurrentRunsDoNotHoldEachOthersPipes) {
    const auto slow = tool("slow", "sleep 0.4; echo slow");
    // The background sleep redirects all its own streams, so only descriptors leaked from the
    // concurrent slow run could tie it to that run; $! prints its pid for the cleanup below.
    const auto spawner = tool("spawner", "sleep 4 >/dev/null 2>&1 </dev/null & echo $! ; exit 0");
    const auto r = runner();
    auto slowRun = std::async(std::launch::async, [&] { return r.run(slow, {}, 2s); });
    // Gives the slow run time to create its pipes before spawner starts.
    std::this_thread::sleep_for(100ms);
    const auto spawned = r.run(spawner, {}, 2s);
    // Had the 4 s sleep inherited the slow run's pipes, that run would pass its 2 s limit and
    // get() would rethrow its time-out.
    EXPECT_EQ(slowRun.get().standardOutput, "slow\n");
    ::kill(std::stoi(spawned.standardOutput), SIGKILL);
}

TEST(CommandErrorTests, TextsAndFormats) {
    // Whole seconds print without a fraction: 30 gives "30 s".
    EXPECT_STREQ(CommandError::timedOut("/bin/launchctl", 30).what(),
                 "/bin/launchctl lieferte nach 30 s kein Ergebnis");
    EXPECT_STREQ(CommandError::timedOut("/x", 2.5).what(), "/x lieferte nach 2,5 s kein Ergebnis");
    EXPECT_STREQ(CommandError::launchFailed("/x", "Grund").what(), "/x konnte nicht gestartet werden: Grund");
    EXPECT_EQ(CommandError::timedOut("/x", 2.5), CommandError::timedOut("/x", 2.5));
    // Equality takes the seconds into account: 2.5 and 3 differ.
    EXPECT_FALSE(CommandError::timedOut("/x", 2.5) == CommandError::timedOut("/x", 3));

    EXPECT_EQ(formattedSeconds(30s), "30 s");
    EXPECT_EQ(formattedSeconds(2500ms), "2,5 s");
    EXPECT_EQ(formattedSeconds(250ms), "0,25 s");
    // Thousands are grouped with a period: 1234 s gives "1.234 s".
    EXPECT_EQ(formattedSeconds(1234s), "1.234 s");

    EXPECT_EQ(displayMessage(CommandError::timedOut("/x", 1)), "/x lieferte nach 1 s kein Ergebnis");
    // Any other exception shows its what() text; a thrown non-exception, such as int 42, gets the
    // fixed fallback text.
    EXPECT_EQ(displayMessage(std::make_exception_ptr(std::runtime_error("plain"))), "plain");
    EXPECT_EQ(displayMessage(std::make_exception_ptr(42)), "Unbekannter Fehler");
}

}  // namespace
}  // namespace velmora::shared
