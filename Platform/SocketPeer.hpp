#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Support/FileDescriptor.hpp"

namespace velmora::platform {

class SocketPeerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The process at the other end of a connected Unix socket, pinned down well enough to judge its code:
// its credentials as the kernel recorded them at connect time, a pidfd that holds exactly that process,
// the executable it runs (opened once, so the bytes judged are the bytes it runs), whether a debugger is
// attached to it and whether foreign code was brought into it through the dynamic loader.
//
// A pid alone can be reused by another process between our look at it and our use of it; the pidfd
// cannot. Everything read from /proc/<pid> is therefore read while the pidfd is held and counts only if
// the pidfd's process is still alive afterwards: the facts then belonged to that process.
class SocketPeer {
  public:
    // Throws SocketPeerError when the peer cannot be identified (gone already, no credentials, /proc
    // unreadable); the caller then refuses the connection.
    static SocketPeer of(int socketFd);

    SocketPeer(SocketPeer&& other) noexcept = default;
    SocketPeer& operator=(SocketPeer&&) = delete;
    SocketPeer(const SocketPeer&) = delete;
    SocketPeer& operator=(const SocketPeer&) = delete;
    ~SocketPeer() = default;

    pid_t pid() const { return pid_; }
    // The effective user and group at connect time (SO_PEERCRED).
    uid_t effectiveUid() const { return uid_; }
    gid_t effectiveGid() const { return gid_; }
    int pidfd() const { return pidfd_.get(); }
    // Host path of the executable; may end in " (deleted)" when the file was replaced while it ran.
    const std::filesystem::path& executablePath() const { return executablePath_; }
    // The file the process runs, opened through /proc/<pid>/exe while the process was held: its content
    // is that of the running program even when its path now names another file.
    int executableDescriptor() const { return executable_.get(); }
    // A debugger or tracer is attached (TracerPid in /proc/<pid>/status).
    bool isTraced() const { return traced_; }
    // Code came into the process past its signature: a loader variable in its environment, or a shared
    // object mapped from outside the system library folders, its own executable and its own bundle.
    bool isInjected() const { return injected_; }
    // The process still runs: what was read about it still holds.
    bool isAlive() const;
    // Cheap enough for every request: the process still runs and no tracer came or went since the
    // facts above were read (a debugger attached after the check could change its code).
    bool isStillAsChecked() const;

    // Loader variables that make the dynamic loader bring in code of the environment's choice. The
    // environment is /proc/<pid>/environ's form: entries each ending in a NUL byte.
    static bool environmentInjectsCode(std::string_view environment);
    // Whether /proc/<pid>/maps names an executable mapping of a file outside the system library
    // folders, the executable and `bundleFolder` (a host path ending in '/', or empty for none).
    static bool mapsForeignCode(std::string_view maps, std::string_view executable,
                                std::string_view bundleFolder);

  private:
    SocketPeer() = default;

    pid_t pid_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    support::FileDescriptor pidfd_;
    support::FileDescriptor executable_;
    std::filesystem::path executablePath_;
    bool traced_ = false;
    bool injected_ = false;
};

}  // namespace velmora::platform
