#include "Simulator/SystemTool.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Simulator/MacBuilder.hpp"
#include "Simulator/Tools/StandInTools.hpp"
#include "TemporaryFolder.hpp"

extern char** environ;

namespace velmora::sim {
namespace {

namespace fs = std::filesystem;

const fs::path systool = fs::path(VELMORA_BINARY_DIR) / "Simulator" / "velmora-systool";

struct Outcome {
    int status = -1;
    std::string err;
};

// Runs the program at `path` with argv[0] = `path`, as the system's command runner would.
Outcome runProgram(const fs::path& path, const std::vector<std::string>& arguments) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argvStrings = {path.string()};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argvStrings) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    Outcome outcome;
    char buffer[512];
    ssize_t count = 0;
    while ((count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        outcome.err.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipeFds[0]);
    if (spawned != 0) {
        return outcome;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST(SystemToolTests, EveryToolLinkAnswersInGermanThatItIsNotPlayedYet) {
    TemporaryFolder folder;
    MacBuilder::Options options;
    options.systool = systool;
    MacBuilder builder(folder.path(), options);
    for (const std::string& tool : MacBuilder::toolPaths()) {
        SCOPED_TRACE(tool);
        if (StandInTools::plays(fs::path(tool).filename().string())) {
            continue;
        }
        const fs::path link = folder.path() / fs::path(tool).relative_path();
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), fs::absolute(systool));
        const Outcome outcome = runProgram(link, {"--status"});
        EXPECT_EQ(outcome.status, SystemTool::exitUnavailable);
        EXPECT_NE(outcome.err.find(tool + " wird vom simulierten Mac noch nicht nachgebildet"),
                  std::string::npos)
            << outcome.err;
    }
}

TEST(SystemToolTests, UnknownNamesAndMisplacedLinksAreRefused) {
    TemporaryFolder folder;
    MacBuilder::Options options;
    options.systool = systool;
    MacBuilder builder(folder / "mac", options);

    const fs::path unknown = folder / "mac/usr/bin/werkzeug";
    fs::create_symlink(systool, unknown);
    Outcome outcome = runProgram(unknown, {});
    EXPECT_EQ(outcome.status, 64);
    EXPECT_NE(outcome.err.find("Unbekanntes Werkzeug: werkzeug"), std::string::npos) << outcome.err;

    // A known name, but not at its Mac path: no root can be derived from it.
    const fs::path misplaced = folder / "mac/Applications/launchctl";
    fs::create_symlink(systool, misplaced);
    outcome = runProgram(misplaced, {});
    EXPECT_EQ(outcome.status, 64);
    EXPECT_NE(outcome.err.find("nicht an seiner Mac-Stelle /bin/launchctl"), std::string::npos)
        << outcome.err;

    // At its Mac path, but the folder around it is no simulated Mac.
    fs::create_directories(folder / "kein-mac/bin");
    fs::create_symlink(systool, folder / "kein-mac/bin/launchctl");
    outcome = runProgram(folder / "kein-mac/bin/launchctl", {});
    EXPECT_EQ(outcome.status, 64);
    EXPECT_NE(outcome.err.find("ist kein simulierter Mac"), std::string::npos) << outcome.err;
}

TEST(SystemToolTests, LocatesRootAndToolFromTheInvokedPath) {
    std::string error;
    auto invocation = SystemTool::locate("/tmp/mac/usr/libexec/ApplicationFirewall/socketfilterfw", error);
    ASSERT_TRUE(invocation);
    EXPECT_EQ(invocation->root, "/tmp/mac");
    EXPECT_EQ(invocation->name, "socketfilterfw");
    EXPECT_EQ(invocation->macPath, "/usr/libexec/ApplicationFirewall/socketfilterfw");
    EXPECT_FALSE(SystemTool::locate("/bin/launchctl", error)) << "the real root is never ours";
    EXPECT_FALSE(SystemTool::locate("/tmp/mac/bin/tccutil", error));

    struct Case {
        std::string argv0;
        std::optional<fs::path> expected;
    };
    TemporaryFolder folder;
    fs::create_directories(folder / "pfad");
    fs::create_symlink(systool, folder / "pfad/launchctl");
    const Case cases[] = {
        {"/abs/mac/bin/launchctl", fs::path("/abs/mac/bin/launchctl")},
        {"bin/launchctl", fs::path("/arbeit/bin/launchctl")},
        {"../mac/./bin/launchctl", fs::path("/mac/bin/launchctl")},
        {"launchctl", folder / "pfad/launchctl"},
        {"fehlt", std::nullopt},
        {"", std::nullopt},
    };
    const std::string searchPath = "/nirgends:" + (folder / "pfad").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv0);
        EXPECT_EQ(SystemTool::absoluteInvocationPath(c.argv0, "/arbeit", searchPath), c.expected);
    }
}

}  // namespace
}  // namespace velmora::sim
