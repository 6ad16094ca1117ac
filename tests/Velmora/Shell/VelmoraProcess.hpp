/*
 * Starts the velmora binary against a simulated system root on Qt's offscreen platform, with
 * stdout and stderr merged into one file. Tests can then read that file or poll for the exit code.
 * With a uid given, the constructor forks, drops groups, gid and uid, and then execs; otherwise it
 * uses posix_spawn. The destructor kills and reaps any child not yet seen exiting.
 */
#pragma once

// A real velmora process on a simulated Mac, started and watched by end-to-end tests.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The constructor copies the parent's environment from here into the child's.
extern char** environ;

namespace velmora::app::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls every 20 ms and checks once more after the deadline, so a condition met during the last
// sleep still counts.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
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

        // Inherited QT_QPA_PLATFORM and VELMORA_* entries are dropped so they cannot override
        // these two; rfind(prefix, 0) == 0 is a prefix test.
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
        // The file is opened before fork. O_CLOEXEC closes the original descriptor at exec, while
        // the dup2 copies on 1 and 2 stay open. Groups and gid must change before setuid, since
        // afterwards the process can no longer change them. Exit 126 means setup failed, 127 means
        // execve failed.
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
        // Opens the file as fd 1 in the child, then duplicates it onto 2, so both streams write to
        // the same file.
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int status = ::posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // With pid_ at -1, the destructor sends no signal.
        if (status != 0) {
            pid_ = -1;
        }
    }
    ~VelmoraProcess() {
        // A child already reaped is not signalled again.
        if (pid_ > 0 && !exitStatus_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }
    std::string output() const { return readAll(output_); }

    // The exit code once the process has ended within the limit.
    std::optional<int> waitForExit(std::chrono::milliseconds limit = 20s) {
        // The result of eventually is unused; exitStatus_ alone tells whether the process ended. A
        // signal death maps to 128 plus the signal, so SIGKILL (9) gives 137.
        eventually(
            [this] {
                int status = 0;
                // With WNOHANG, waitpid returns 0 while the child still runs.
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

}  // namespace velmora::app::testing
