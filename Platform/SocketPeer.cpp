#include "Platform/SocketPeer.hpp"
#include "Support/SystemErrorText.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <utility>

namespace velmora::platform {

namespace {

// Linux 6.5 hands out a pidfd for the socket's peer itself, which closes the gap between reading the
// pid and opening a pidfd for it; older kernels refuse the option and we open one by pid.
#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

int openPidfd(int socketFd, pid_t pid) {
    int fd = -1;
    socklen_t length = sizeof fd;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERPIDFD, &fd, &length) == 0 && fd >= 0) {
        return fd;
    }
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

std::optional<bool> readTraced(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) {
        return std::nullopt;
    }
    std::string line;
    constexpr std::string_view key = "TracerPid:";
    while (std::getline(status, line)) {
        if (line.starts_with(key)) {
            std::string_view value(line);
            value.remove_prefix(key.size());
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                value.remove_prefix(1);
            }
            return !(value.empty() || value == "0");
        }
    }
    return std::nullopt;
}

}  // namespace

SocketPeer SocketPeer::of(int socketFd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0) {
        throw SocketPeerError(std::string("Gegenstelle ohne Prozesskennung: ") +
                              velmora::support::systemErrorDescription(errno));
    }
    SocketPeer peer;
    peer.pid_ = credentials.pid;
    peer.uid_ = credentials.uid;
    peer.gid_ = credentials.gid;
    peer.pidfd_ = openPidfd(socketFd, credentials.pid);
    if (peer.pidfd_ < 0) {
        throw SocketPeerError(
            "Prozess " + std::to_string(credentials.pid) +
            " der Gegenstelle nicht greifbar: " + velmora::support::systemErrorDescription(errno));
    }
    std::error_code error;
    peer.executablePath_ = std::filesystem::read_symlink(peer.executableHandlePath(), error);
    if (error) {
        throw SocketPeerError("Programm der Gegenstelle nicht lesbar: " + error.message());
    }
    const auto traced = readTraced(peer.pid_);
    if (!traced) {
        throw SocketPeerError("Status der Gegenstelle nicht lesbar");
    }
    peer.traced_ = *traced;
    // Read while the pidfd was held; if the process has ended meanwhile, the pid may already name
    // another process, and what we read may be that one's.
    if (!peer.isAlive()) {
        throw SocketPeerError("Prozess " + std::to_string(credentials.pid) + " der Gegenstelle ist beendet");
    }
    return peer;
}

SocketPeer::SocketPeer(SocketPeer&& other) noexcept
    : pid_(other.pid_),
      uid_(other.uid_),
      gid_(other.gid_),
      pidfd_(std::exchange(other.pidfd_, -1)),
      executablePath_(std::move(other.executablePath_)),
      traced_(other.traced_) {}

SocketPeer::~SocketPeer() {
    if (pidfd_ >= 0) {
        ::close(pidfd_);
    }
}

std::filesystem::path SocketPeer::executableHandlePath() const {
    return "/proc/" + std::to_string(pid_) + "/exe";
}

bool SocketPeer::isAlive() const {
    // A pidfd becomes readable when its process has terminated.
    pollfd entry{pidfd_, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready == 0;
}

}  // namespace velmora::platform
