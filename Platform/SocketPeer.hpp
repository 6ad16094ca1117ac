#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace velmora::platform {

class SocketPeerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The process at the other end of a connected Unix socket, pinned down well enough to judge its code:
// its credentials as the kernel recorded them at connect time, a pidfd that holds exactly that process,
// the executable it runs and whether a debugger is attached to it.
//
// A pid alone can be reused by another process between our look at it and our use of it; the pidfd
// cannot. Everything read from /proc/<pid> is therefore read while the pidfd is held and counts only if
// the pidfd's process is still alive afterwards: the facts then belonged to that process.
class SocketPeer {
  public:
    // Throws SocketPeerError when the peer cannot be identified (gone already, no credentials, /proc
    // unreadable); the caller then refuses the connection.
    static SocketPeer of(int socketFd);

    SocketPeer(SocketPeer&& other) noexcept;
    SocketPeer& operator=(SocketPeer&&) = delete;
    SocketPeer(const SocketPeer&) = delete;
    SocketPeer& operator=(const SocketPeer&) = delete;
    ~SocketPeer();

    pid_t pid() const { return pid_; }
    // The effective user and group at connect time (SO_PEERCRED).
    uid_t effectiveUid() const { return uid_; }
    gid_t effectiveGid() const { return gid_; }
    int pidfd() const { return pidfd_; }
    // Host path of the executable; may end in " (deleted)" when the file was replaced while it ran.
    const std::filesystem::path& executablePath() const { return executablePath_; }
    // Readable while the process lives; through it the very file the process runs can be hashed even
    // when its path now names another one.
    std::filesystem::path executableHandlePath() const;
    // A debugger or tracer is attached (TracerPid in /proc/<pid>/status).
    bool isTraced() const { return traced_; }
    // The process still runs: what was read about it still holds.
    bool isAlive() const;

  private:
    SocketPeer() = default;

    pid_t pid_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    int pidfd_ = -1;
    std::filesystem::path executablePath_;
    bool traced_ = false;
};

}  // namespace velmora::platform
