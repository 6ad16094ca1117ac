#include "Shared/ProcessCommandRunner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "Platform/SystemRoot.hpp"
#include "Support/CancellationError.hpp"
#include "Support/ContinuousClock.hpp"
#include "Support/FileDescriptor.hpp"
#include "Support/SystemErrorText.hpp"
#include "Support/TextUnicode.hpp"

extern char** environ;

namespace velmora::shared {

namespace {

using support::FileDescriptor;

// glibc 2.36 knows pidfds but not yet this id type of waitid.
constexpr idtype_t waitOnPidfd = static_cast<idtype_t>(3);

// The reason of a failed launch as the user reads it.
std::string launchFailureReason(int error) {
    switch (error) {
        case ENOENT:
            return "Die Datei existiert nicht.";
        case EACCES:
        case EPERM:
            return "Keine Berechtigung zum Ausführen.";
        case ENOEXEC:
            return "Die Datei ist kein ausführbares Programm.";
        case ENOTDIR:
            return "Ein Teil des Pfads ist kein Ordner.";
        case EISDIR:
            return "Der Pfad ist ein Ordner.";
        case ENOMEM:
        case EAGAIN:
            return "Nicht genug Systemressourcen.";
        default:
            return velmora::support::systemErrorDescription(error) + " (Fehler " + std::to_string(error) +
                   ")";
    }
}

// Lets a stop request or a manual clock's advance interrupt poll().
class Wakeup {
  public:
    Wakeup() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    int fd() const { return fd_.get(); }
    bool valid() const { return fd_.valid(); }
    void ring() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(fd_.get(), &one, sizeof one);
    }
    void drain() const {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto got = ::read(fd_.get(), &count, sizeof count);
    }

  private:
    FileDescriptor fd_;
};

// One child between launch and reaping. The pid is never reaped before its status is read through
// the pidfd, and signals go through the pidfd.
struct Child {
    FileDescriptor pidfd;
    std::optional<std::int32_t> status;

    // Records the status if the child has ended; never blocks.
    void poll() {
        if (status) {
            return;
        }
        siginfo_t info{};
        if (::waitid(waitOnPidfd, static_cast<id_t>(pidfd.get()), &info, WEXITED | WNOHANG) == 0 &&
            info.si_pid != 0) {
            // si_status is the exit code of a normal exit and the signal number of a killed child.
            status = info.si_status;
        }
    }

    void waitForEnd() {
        while (!status) {
            siginfo_t info{};
            if (::waitid(waitOnPidfd, static_cast<id_t>(pidfd.get()), &info, WEXITED) == 0) {
                status = info.si_status;
            } else if (errno != EINTR) {
                // ECHILD: someone else reaped it (a SIGCHLD set to SIG_IGN); nothing is left to wait for.
                status = -1;
            }
        }
    }

    void signal(int number) const {
        if (!status) {
            ::pidfd_send_signal(pidfd.get(), number, nullptr, 0);
        }
    }
};

// Waits on `fds` until one is ready, `deadline` has come (false), or `wakeup` rang. The clock rings
// `wakeup` when the deadline comes (the system clock from its boot-time timer) and when a manual
// clock is advanced, so poll() itself waits without a time limit and wakes for nothing else.
bool pollUntil(std::vector<pollfd>& fds, support::ContinuousInstant deadline,
               const support::ContinuousClock& clock, const Wakeup& wakeup) {
    std::stop_source due;
    std::stop_callback ring(due.get_token(), [&wakeup] { wakeup.ring(); });
    support::SleeperLink link = clock.sleeperLink(due, deadline);
    if (deadline <= clock.now()) {
        return false;
    }
    for (auto& fd : fds) {
        fd.revents = 0;
    }
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
        return false;
    }
    return true;
}

// SIGTERM, the grace period, SIGKILL; returns once the child has ended. Deaf to the caller's stop
// request: once begun, it always completes.
void terminate(Child& child, std::chrono::nanoseconds grace, const support::ContinuousClock& clock,
               const Wakeup& wakeup) {
    child.poll();
    if (child.status) {
        return;
    }
    child.signal(SIGTERM);
    const auto graceEnd = clock.now() + grace;
    std::vector<pollfd> fds{{child.pidfd.get(), POLLIN, 0}, {wakeup.fd(), POLLIN, 0}};
    while (!child.status) {
        if (!pollUntil(fds, graceEnd, clock, wakeup)) {
            break;
        }
        if (fds[1].revents != 0) {
            wakeup.drain();
        }
        child.poll();
    }
    child.signal(SIGKILL);
    child.waitForEnd();
}

struct Stream {
    FileDescriptor fd;
    std::string bytes;
    bool open = true;

    // One read of what poll() announced; end of file and read errors both end the stream, keeping what
    // came before.
    void readAvailable() {
        char buffer[65536];
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            open = false;
            fd.reset();
        }
    }
};

}  // namespace

ProcessCommandRunner::ProcessCommandRunner(std::shared_ptr<const platform::SystemRoot> root,
                                           std::chrono::nanoseconds terminationGracePeriod,
                                           std::shared_ptr<const support::ContinuousClock> clock)
    : root_(std::move(root)),
      terminationGracePeriod_(terminationGracePeriod),
      clock_(clock ? std::move(clock) : std::make_shared<support::SystemContinuousClock>()) {}

CommandResult ProcessCommandRunner::execute(const std::string& executable,
                                            const std::vector<std::string>& arguments,
                                            std::chrono::nanoseconds timeout, std::stop_token stop) const {
    // The last component is not resolved: in a simulated Mac the tools are links to the stand-in
    // program on the host, which must be executed by the link's own path so that it learns which tool
    // it plays and in which root.
    const auto resolved = root_->resolveParent(executable);
    if (!resolved) {
        throw CommandError::launchFailed(executable, "Kein gültiger Pfad.");
    }
    const std::string hostPath = resolved->string();

    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        throw CommandError::launchFailed(executable, launchFailureReason(errno));
    }
    Stream out{FileDescriptor(outPipe[0]), {}, true};
    FileDescriptor outWrite(outPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw CommandError::launchFailed(executable, launchFailureReason(errno));
    }
    Stream err{FileDescriptor(errPipe[0]), {}, true};
    FileDescriptor errWrite(errPipe[1]);
    Wakeup wakeup;
    if (!wakeup.valid()) {
        throw CommandError::launchFailed(executable, launchFailureReason(errno));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the copies, so only the child's 1 and 2 survive the exec.
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
    // A caller thread that blocks or ignores SIGTERM must not hand that on: the child has to be stoppable.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(hostPath.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawnError = ::posix_spawn(&pid, hostPath.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    outWrite.reset();
    errWrite.reset();
    if (spawnError != 0) {
        throw CommandError::launchFailed(executable, launchFailureReason(spawnError));
    }

    // Nobody else reaps our children, so the pid still names our child here.
    Child child{FileDescriptor(::pidfd_open(pid, 0)), std::nullopt};
    if (!child.pidfd.valid()) {
        const int openError = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw CommandError::launchFailed(executable, launchFailureReason(openError));
    }

    const support::ContinuousClock& clock = *clock_;
    const auto deadline = clock.now() + timeout;
    std::stop_callback onStop(stop, [&wakeup] { wakeup.ring(); });

    bool finished = false;
    while (!stop.stop_requested()) {
        if (!out.open && !err.open && child.status) {
            finished = true;
            break;
        }
        std::vector<pollfd> fds{{wakeup.fd(), POLLIN, 0}};
        if (!child.status) {
            fds.push_back({child.pidfd.get(), POLLIN, 0});
        }
        Stream* streams[2] = {&out, &err};
        std::size_t firstStream = fds.size();
        for (Stream* stream : streams) {
            fds.push_back({stream->open ? stream->fd.get() : -1, POLLIN, 0});
        }
        if (!pollUntil(fds, deadline, clock, wakeup)) {
            break;
        }
        if (fds[0].revents != 0) {
            wakeup.drain();
        }
        for (std::size_t i = 0; i < 2; ++i) {
            if (streams[i]->open && fds[firstStream + i].revents != 0) {
                streams[i]->readAvailable();
            }
        }
        child.poll();
    }

    if (finished) {
        return CommandResult{*child.status, support::decodeUtf8Replacing(out.bytes),
                             support::decodeUtf8Replacing(err.bytes)};
    }
    terminate(child, terminationGracePeriod_, clock, wakeup);
    if (stop.stop_requested()) {
        throw support::CancellationError();
    }
    throw CommandError::timedOut(executable, std::chrono::duration<double>(timeout).count());
}

}  // namespace velmora::shared
