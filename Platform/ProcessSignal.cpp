/*
 * Pins the process with a pidfd, runs the caller's check while the pin holds, and signals through
 * that same descriptor, which is closed on every path once opened.
 */
#include "Platform/ProcessSignal.hpp"

#include <sys/syscall.h>
#include <unistd.h>

namespace velmora::platform {

bool signalIfStillTheSame(pid_t pid, int signal, const std::function<bool()>& stillTheSame) {
    if (pid <= 0) {
        return false;
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        return false;
    }
    const bool signalled = stillTheSame() && ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
    ::close(pidfd);
    return signalled;
}

}  // namespace velmora::platform
