#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/ActivationChannel.hpp"
#include "Platform/SystemRoot.hpp"
#include "Simulator/MacBuilder.hpp"
#include "Support/PlistValue.hpp"

extern char** environ;

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// A real velmora process on a simulated Mac, offscreen, its output in a file.
class VelmoraProcess {
  public:
    // `user`: run as that uid and its group instead of ours (we must be root to ask for it).
    VelmoraProcess(const fs::path& root, const fs::path& output, std::optional<uid_t> user = std::nullopt)
        : output_(output) {
        const std::string binary = std::string(VELMORA_BINARY_DIR) + "/Velmora/velmora";
        std::vector<std::string> arguments{binary, "--system-root", root.string(), "-platform", "offscreen"};
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);

        std::vector<std::string> environment{"QT_QPA_PLATFORM=offscreen", "VELMORA_LOG_LEVEL=info"};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            if (text.rfind("QT_QPA_PLATFORM=", 0) != 0 && text.rfind("VELMORA_", 0) != 0) {
                environment.push_back(text);
            }
        }
        if (user) {
            environment.push_back("HOME=" + output.parent_path().string());
        }
        std::vector<char*> envp;
        for (auto& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        if (user) {
            // After fork only async-signal-safe calls.
            const int outputFd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            pid_ = ::fork();
            if (pid_ == 0) {
                if (::dup2(outputFd, 1) < 0 || ::dup2(outputFd, 2) < 0 || ::setgroups(0, nullptr) != 0 ||
                    ::setgid(*user) != 0 || ::setuid(*user) != 0) {
                    ::_exit(126);
                }
                ::execve(binary.c_str(), argv.data(), envp.data());
                ::_exit(127);
            }
            ::close(outputFd);
            return;
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int status = ::posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (status != 0) {
            pid_ = -1;
        }
    }
    ~VelmoraProcess() {
        if (pid_ > 0 && !exitStatus_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }
    std::string output() const { return readAll(output_); }

    // The exit code once the process has ended within the limit.
    std::optional<int> waitForExit(std::chrono::milliseconds limit = 20s) {
        eventually(
            [this] {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                }
                return exitStatus_.has_value();
            },
            limit);
        return exitStatus_;
    }

  private:
    fs::path output_;
    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
};

class InstanceEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velmora-e2e-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        sim::MacBuilder::Options options;
        options.toolLinks = false;
        builder_ = std::make_unique<sim::MacBuilder>(folder_ / "root", options);
    }
    void TearDown() override {
        builder_.reset();
        std::error_code error;
        fs::remove_all(folder_, error);
    }

    fs::path root() const { return folder_ / "root"; }
    fs::path host(std::string_view macPath) const { return builder_->hostPath(macPath); }
    fs::path lockFile() const { return host("~/Library/Application Support/Velmora/Instance.lock"); }

    fs::path folder_;
    std::unique_ptr<sim::MacBuilder> builder_;
};

TEST_F(InstanceEndToEndTest, firstStartMigratesHoldsTheLockAndTakesTheSecondCopysActivation) {
    builder_->addFile("~/Library/Application Support/Tessaloure/History.store", "verlauf");
    builder_->addPreference(
        sim::PreferenceScope::user, "de.quenlid.Tessaloure",
        support::PlistValue(support::PlistValue::Dictionary{{"onboardingCompleted", true}}));

    VelmoraProcess first(root(), folder_ / "first.log");
    ASSERT_GT(first.pid(), 0);
    const std::string running = "running " + std::to_string(first.pid()) + "\n";
    ASSERT_TRUE(eventually([&] { return readAll(lockFile()) == running; })) << first.output();

    // The earlier product's folder became the storage directory, and its setting came along.
    EXPECT_FALSE(fs::exists(host("~/Library/Application Support/Tessaloure")));
    EXPECT_EQ(readAll(host("~/Library/Application Support/Velmora/History.store")), "verlauf");
    const auto defaults =
        support::PlistValue::readFromFile(host("~/Library/Preferences/de.quenlid.Velmora.plist"), 1 << 20);
    ASSERT_NE(defaults.get("onboardingCompleted"), nullptr);
    EXPECT_EQ(*defaults.get("onboardingCompleted"), support::PlistValue(true));
    EXPECT_NE(first.output().find("übernommen"), std::string::npos) << first.output();

    struct stat status {};
    ASSERT_EQ(::stat(lockFile().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // The first copy listens for activations once its window runs.
    const auto socket = platform::ActivationChannel::socketPath(platform::SystemRoot(root()));
    ASSERT_TRUE(socket);
    ASSERT_TRUE(eventually([&] { return fs::exists(*socket); })) << first.output();

    VelmoraProcess second(root(), folder_ / "second.log");
    ASSERT_GT(second.pid(), 0);
    EXPECT_EQ(second.waitForExit(), std::optional<int>(0)) << second.output();
    EXPECT_TRUE(eventually([&] {
        return first.output().find("Von einer weiteren gestarteten Instanz aktiviert") != std::string::npos;
    })) << first.output();
    EXPECT_EQ(readAll(lockFile()), running);

    // A polite quit marks the record before the process goes; the file keeps the last word.
    ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
    EXPECT_EQ(first.waitForExit(), std::optional<int>(0)) << first.output();
    EXPECT_EQ(readAll(lockFile()), "terminating " + std::to_string(first.pid()) + "\n");
}

TEST_F(InstanceEndToEndTest, aCopyStartedAfterTheHolderQuitTakesTheLockOverTheStaleRecord) {
    builder_->addFile("~/Library/Application Support/Velmora/Instance.lock", "terminating 123\n");

    VelmoraProcess copy(root(), folder_ / "copy.log");
    ASSERT_GT(copy.pid(), 0);
    const std::string running = "running " + std::to_string(copy.pid()) + "\n";
    EXPECT_TRUE(eventually([&] { return readAll(lockFile()) == running; })) << copy.output();
    ASSERT_EQ(::kill(copy.pid(), SIGTERM), 0);
    EXPECT_EQ(copy.waitForExit(), std::optional<int>(0)) << copy.output();
}

TEST_F(InstanceEndToEndTest, copiesOfAUserWhoIsNotRootFindAndActivateEachOther) {
    // The app hides its /proc entries from other processes of its user where it can; its copies must
    // find each other all the same, also where that user has no right to look at other processes.
    constexpr uid_t nobody = 65534;
    const std::optional<uid_t> user = ::geteuid() == 0 ? std::optional<uid_t>(nobody) : std::nullopt;
    builder_->flush();
    if (user) {
        for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
            ASSERT_EQ(::lchown(entry.path().c_str(), nobody, nobody), 0) << entry.path();
        }
        ASSERT_EQ(::chown(folder_.c_str(), nobody, nobody), 0);
    }

    VelmoraProcess first(root(), folder_ / "first.log", user);
    ASSERT_GT(first.pid(), 0);
    const std::string running = "running " + std::to_string(first.pid()) + "\n";
    ASSERT_TRUE(eventually([&] { return readAll(lockFile()) == running; })) << first.output();
    auto socket = platform::ActivationChannel::socketPath(platform::SystemRoot(root()));
    ASSERT_TRUE(socket);
    if (user) {
        // The channel's folder is the user's own.
        socket =
            socket->parent_path().parent_path() / ("velmora-" + std::to_string(*user)) / socket->filename();
    }
    ASSERT_TRUE(eventually([&] { return fs::exists(*socket); })) << first.output();

    VelmoraProcess second(root(), folder_ / "second.log", user);
    ASSERT_GT(second.pid(), 0);
    EXPECT_EQ(second.waitForExit(), std::optional<int>(0)) << second.output();
    EXPECT_TRUE(eventually([&] {
        return first.output().find("Von einer weiteren gestarteten Instanz aktiviert") != std::string::npos;
    })) << first.output();
    ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
    EXPECT_EQ(first.waitForExit(), std::optional<int>(0)) << first.output();
}

}  // namespace
}  // namespace velmora::app
