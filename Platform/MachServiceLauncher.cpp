#include "Platform/MachServiceLauncher.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "Platform/DaemonRegistry.hpp"
#include "Platform/HelperTransport.hpp"
#include "Platform/ServiceManager.hpp"
#include "Platform/SimulatorState.hpp"
#include "Support/SystemErrorText.hpp"

extern char** environ;

namespace velmora::platform {

namespace fs = std::filesystem;

namespace {

// Descriptors the start moves out of the way of 0–3 before it forks.
constexpr int firstHighDescriptor = 10;

class StartLock {
  public:
    explicit StartLock(const fs::path& file) {
        std::error_code error;
        fs::create_directories(file.parent_path(), error);
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) {
            const std::string reason = velmora::support::systemErrorDescription(errno);
            if (fd_ >= 0) {
                ::close(fd_);
            }
            throw HelperConnectionError("Dienststart nicht möglich: " + reason);
        }
    }
    ~StartLock() {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

  private:
    int fd_ = -1;
};

// Binds the service's socket but leaves listen() to the daemon: the kernel records the credentials of
// whoever calls listen() as the peer that every client of the socket sees (SO_PEERCRED), and the client
// judges the daemon by that peer. Called when nothing answers at the path, so a socket file there is
// stale and replaced; anything else at the path is left alone.
int bindWithoutListening(const fs::path& socketPath, const std::string& service) {
    const std::string failure = "Dienst " + service + " ließ sich nicht starten: ";
    std::error_code error;
    fs::create_directories(socketPath.parent_path(), error);
    struct stat existing {};
    if (::lstat(socketPath.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            throw HelperConnectionError(failure + "am Socket-Pfad liegt etwas anderes");
        }
        ::unlink(socketPath.c_str());
    }
    std::optional<UnixSocketAddress> address;
    try {
        address.emplace(socketPath);
    } catch (const HelperTransportError& problem) {
        throw HelperConnectionError(failure + problem.what());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, address->address(), address->length()) != 0 ||
        ::chmod(socketPath.c_str(), 0666) != 0) {
        const std::string reason = velmora::support::systemErrorDescription(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        throw HelperConnectionError(failure + reason);
    }
    return fd;
}

int highDuplicate(int fd) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, firstHighDescriptor);
}

std::string secondsArgument(double seconds) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    return error == std::errc{} ? std::string(buffer, end) : std::to_string(seconds);
}

}  // namespace

MachServiceLauncher::MachServiceLauncher(std::shared_ptr<const SystemRoot> root) : root_(std::move(root)) {}

std::unique_ptr<HelperConnection> MachServiceLauncher::connect(const std::string& machServiceName,
                                                               const std::string& socketMacPath) const {
    const auto socketPath = root_->resolve(socketMacPath);
    if (!socketPath) {
        throw HelperConnectionError("Socket-Pfad liegt nicht in der Systemwurzel");
    }
    try {
        return HelperConnection::connect(*socketPath);
    } catch (const HelperConnectionError&) {
        // Nothing listens: launchd's turn.
    }

    std::optional<DaemonRegistration> registration;
    try {
        registration = DaemonRegistry::offering(*root_, machServiceName);
    } catch (const SimulatorStateError& error) {
        throw HelperConnectionError(std::string("Dienstverwaltung nicht lesbar: ") + error.what());
    }
    if (!registration) {
        throw HelperConnectionError("Dienst " + machServiceName + " ist nicht registriert");
    }
    if (registration->status != ServiceManager::enabled) {
        throw HelperConnectionError("Dienst " + machServiceName + " wartet auf Genehmigung");
    }

    {
        StartLock lock(SimulatorState::path(*root_, "launch.lock"));
        // Someone else may have started it while we waited for the lock.
        try {
            return HelperConnection::connect(*socketPath);
        } catch (const HelperConnectionError&) {
        }
        const auto program = root_->resolve(registration->program);
        struct stat info {};
        if (!program || ::stat(program->c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            ::access(program->c_str(), X_OK) != 0) {
            throw HelperConnectionError("Dienst " + machServiceName +
                                        " ließ sich nicht starten: Programm fehlt im Programmpaket");
        }
        const int bound = bindWithoutListening(*socketPath, machServiceName);
        pid_t pid = -1;
        try {
            pid = start(*program, bound);
        } catch (...) {
            ::close(bound);
            throw;
        }
        // The daemon holds the socket now; when it ends, nothing listens any more and the next
        // connection starts it again.
        ::close(bound);
        const auto processStart = DaemonRegistry::processStartOf(pid);
        try {
            SimulatorState::update(*root_, DaemonRegistry::fileName, [&](nlohmann::ordered_json& state) {
                if (!state.is_object() || !state.contains("daemons") || !state["daemons"].is_object()) {
                    return;
                }
                auto& daemons = state["daemons"];
                if (daemons.contains(registration->label) && daemons[registration->label].is_object() &&
                    processStart) {
                    daemons[registration->label]["pid"] = pid;
                    daemons[registration->label]["processStart"] = *processStart;
                }
            });
        } catch (const SimulatorStateError&) {
            // Only unregistering needs the pid; the daemon runs all the same and ends when idle.
        }
    }
    return HelperConnection::connect(*socketPath);
}

pid_t MachServiceLauncher::start(const fs::path& program, int boundSocket) const {
    std::vector<std::string> arguments{program.string(), "--system-root",
                                       fs::absolute(root_->hostRoot()).string()};
    try {
        if (const auto idle = DaemonRegistry::idleTimeoutSeconds(*root_)) {
            arguments.push_back("--idle-timeout");
            arguments.push_back(secondsArgument(*idle));
        }
    } catch (const SimulatorStateError&) {
    }
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("LISTEN_")) {
            environment.emplace_back(text);
        }
    }
    environment.emplace_back("LISTEN_FDS=1");
    // The grandchild's pid is known only in the grandchild; its digits go into this reserved space
    // there, without allocating (only async-signal-safe work is allowed after fork).
    environment.emplace_back("LISTEN_PID=" + std::string(20, '\0'));
    const std::size_t pidDigitsAt = std::string("LISTEN_PID=").size();
    std::vector<char*> argv, envp;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    char* listenPid = envp[envp.size() - 2];

    const fs::path logPath = SimulatorState::path(*root_, "daemons.log");
    const int logFd = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int socketFd = highDuplicate(boundSocket);
    const int outFd = logFd >= 0 ? highDuplicate(logFd) : highDuplicate(nullFd);
    const int inFd = highDuplicate(nullFd);
    int pidPipe[2] = {-1, -1};
    // Closed by the daemon's exec (close-on-exec); an errno arrives through it when listen or exec fail.
    int execPipe[2] = {-1, -1};
    const bool ready = socketFd >= 0 && outFd >= 0 && inFd >= 0 && ::pipe2(pidPipe, O_CLOEXEC) == 0 &&
                       ::pipe2(execPipe, O_CLOEXEC) == 0;
    auto closeAll = [&] {
        for (int fd :
             {logFd, nullFd, socketFd, outFd, inFd, pidPipe[0], pidPipe[1], execPipe[0], execPipe[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    };
    if (!ready) {
        const std::string reason = velmora::support::systemErrorDescription(errno);
        closeAll();
        throw HelperConnectionError("Dienst ließ sich nicht starten: " + reason);
    }

    const pid_t child = ::fork();
    if (child == 0) {
        // Detached twice over: a session of its own, and a grandchild that init adopts, so the caller
        // neither reaps it nor shares its terminal's signals.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0) {
            [[maybe_unused]] auto written = ::write(pidPipe[1], &grandchild, sizeof grandchild);
            ::_exit(0);
        }
        auto fail = [&] {
            const int error = errno;
            [[maybe_unused]] auto written = ::write(execPipe[1], &error, sizeof error);
            ::_exit(127);
        };
        ::dup2(inFd, STDIN_FILENO);
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(outFd, STDERR_FILENO);
        ::dup2(socketFd, 3);
        // The daemon's own listen: clients see this process (the daemon after exec) as their peer.
        if (::listen(3, SOMAXCONN) != 0) {
            fail();
        }
        // Nothing else of ours leaks into the daemon (a test runner's pipes would keep it waiting); the
        // exec pipe stays until exec closes it.
        for (int fd = 4; fd < 1024; ++fd) {
            if (fd != execPipe[1]) {
                ::close(fd);
            }
        }
        char digits[20];
        int count = 0;
        for (pid_t value = ::getpid(); value > 0; value /= 10) {
            digits[count++] = static_cast<char>('0' + value % 10);
        }
        for (int i = 0; i < count; ++i) {
            listenPid[pidDigitsAt + static_cast<std::size_t>(i)] = digits[count - 1 - i];
        }
        ::execve(argv[0], argv.data(), envp.data());
        fail();
    }
    ::close(pidPipe[1]);
    pidPipe[1] = -1;
    ::close(execPipe[1]);
    execPipe[1] = -1;
    pid_t grandchild = -1;
    std::string reason =
        child < 0 ? velmora::support::systemErrorDescription(errno) : "Prozess nicht angelegt";
    if (child > 0) {
        ssize_t got;
        do {
            got = ::read(pidPipe[0], &grandchild, sizeof grandchild);
        } while (got < 0 && errno == EINTR);
        if (got != static_cast<ssize_t>(sizeof grandchild)) {
            grandchild = -1;
        }
        ::waitpid(child, nullptr, 0);
    }
    if (grandchild > 0) {
        // Until the exec: before it, the process at the socket still runs our code, and a client
        // checking its peer would see us.
        int error = 0;
        ssize_t got;
        do {
            got = ::read(execPipe[0], &error, sizeof error);
        } while (got < 0 && errno == EINTR);
        if (got > 0) {
            reason = velmora::support::systemErrorDescription(error);
            grandchild = -1;
        }
    }
    closeAll();
    if (grandchild <= 0) {
        throw HelperConnectionError("Dienst ließ sich nicht starten: " + reason);
    }
    return grandchild;
}

}  // namespace velmora::platform
