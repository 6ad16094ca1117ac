#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace ostrakit::testing {

// This test program started again with only one test selected: a real process to kill in the middle of
// its work. The child finds `variables` ("NAME=value") in its environment and the write end of a pipe
// as descriptor 3; its standard output goes to /dev/null.
struct ChildTestProcess {
    pid_t pid = -1;
    int progress = -1;  // the read end of the pipe; the caller closes it

    // pid stays -1 when the child could not be started.
    static ChildTestProcess start(const std::string& test, const std::vector<std::string>& variables) {
        ChildTestProcess child;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return child;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> environment = variables;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            environment.emplace_back(*variable);
        }
        std::vector<char*> envp;
        for (auto& variable : environment) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        std::string program = "/proc/self/exe";
        std::string filter = "--gtest_filter=" + test;
        char* argv[] = {program.data(), filter.data(), nullptr};
        if (::posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
            child.pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        child.progress = fds[0];
        return child;
    }
};

}  // namespace ostrakit::testing
