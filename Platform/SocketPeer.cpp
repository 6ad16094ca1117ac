#include "Platform/SocketPeer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include "Support/FileIO.hpp"
#include "Support/SystemErrorText.hpp"

namespace velmora::platform {

namespace {

// Linux 6.5 hands out a pidfd for the socket's peer itself, which closes the gap between reading the
// pid and opening a pidfd for it; older kernels refuse the option and we open one by pid.
#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

// Far above any real environment or address-space listing; a process that shows more is refused
// rather than read without end.
constexpr std::size_t maxEnvironmentBytes = 4 * 1024 * 1024;
constexpr std::size_t maxMapsBytes = 32 * 1024 * 1024;

constexpr std::string_view bundleExecutableFolder = ".app/Contents/MacOS/";
constexpr std::string_view deletedSuffix = " (deleted)";

int openPidfd(int socketFd, pid_t pid) {
    int fd = -1;
    socklen_t length = sizeof fd;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERPIDFD, &fd, &length) == 0 && fd >= 0) {
        return fd;
    }
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

std::string procPath(pid_t pid, std::string_view entry) {
    return "/proc/" + std::to_string(pid) + "/" + std::string(entry);
}

std::optional<bool> readTraced(pid_t pid) {
    std::ifstream status(procPath(pid, "status"));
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

// The bundle whose executable folder holds the program, as a host folder ending in '/'; empty when the
// program lies in no bundle.
std::string bundleFolderOf(const std::string& executable) {
    const auto marker = executable.rfind(bundleExecutableFolder);
    if (marker == std::string::npos ||
        executable.find('/', marker + bundleExecutableFolder.size()) != std::string::npos) {
        return {};
    }
    return executable.substr(0, marker + 5);
}

std::string_view withoutDeletedMark(std::string_view path) {
    if (path.ends_with(deletedSuffix)) {
        path.remove_suffix(deletedSuffix.size());
    }
    return path;
}

}  // namespace

bool SocketPeer::environmentInjectsCode(std::string_view environment) {
    // What glibc's loader reads to load code the program did not name: preloads, a library search path,
    // auditing modules, and the folder of character-set converters (shared objects, loaded by iconv).
    static constexpr std::array<std::string_view, 4> loaderVariables = {
        "LD_PRELOAD=", "LD_LIBRARY_PATH=", "LD_AUDIT=", "GCONV_PATH="};
    while (!environment.empty()) {
        const auto end = environment.find('\0');
        const std::string_view entry = environment.substr(0, end);
        for (const std::string_view variable : loaderVariables) {
            if (entry.starts_with(variable) && entry.size() > variable.size()) {
                return true;
            }
        }
        if (end == std::string_view::npos) {
            break;
        }
        environment.remove_prefix(end + 1);
    }
    return false;
}

bool SocketPeer::mapsForeignCode(std::string_view maps, std::string_view executable,
                                 std::string_view bundleFolder) {
    // Only root may write there; a bundle's own files are sealed with it.
    static constexpr std::array<std::string_view, 8> systemFolders = {
        "/lib/", "/lib32/", "/lib64/", "/libx32/", "/usr/lib/", "/usr/lib32/", "/usr/lib64/", "/usr/libx32/"};
    executable = withoutDeletedMark(executable);
    while (!maps.empty()) {
        const auto end = maps.find('\n');
        std::string_view line = maps.substr(0, end);
        maps.remove_prefix(end == std::string_view::npos ? maps.size() : end + 1);
        // address perms offset device inode [path]; the path may hold spaces.
        std::string_view perms;
        for (int field = 0; field < 5; ++field) {
            while (!line.empty() && line.front() == ' ') {
                line.remove_prefix(1);
            }
            const auto space = line.find(' ');
            if (field == 1) {
                perms = line.substr(0, space);
            }
            line.remove_prefix(space == std::string_view::npos ? line.size() : space);
        }
        while (!line.empty() && line.front() == ' ') {
            line.remove_prefix(1);
        }
        // Anonymous memory ("[heap]", "[vdso]", named anonymous regions) was loaded from no file.
        if (perms.size() < 3 || perms[2] != 'x' || line.empty() || line.front() == '[') {
            continue;
        }
        const std::string_view path = withoutDeletedMark(line);
        if (path == executable || (!bundleFolder.empty() && path.starts_with(bundleFolder))) {
            continue;
        }
        bool system = false;
        for (const std::string_view folder : systemFolders) {
            system = system || path.starts_with(folder);
        }
        if (!system) {
            return true;
        }
    }
    return false;
}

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
    peer.pidfd_.reset(openPidfd(socketFd, credentials.pid));
    if (!peer.pidfd_.valid()) {
        throw SocketPeerError(
            "Prozess " + std::to_string(credentials.pid) +
            " der Gegenstelle nicht greifbar: " + velmora::support::systemErrorDescription(errno));
    }
    const std::string executableLink = procPath(peer.pid_, "exe");
    peer.executable_.reset(::open(executableLink.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!peer.executable_.valid()) {
        throw SocketPeerError("Programm der Gegenstelle nicht lesbar: " +
                              velmora::support::systemErrorDescription(errno));
    }
    std::error_code error;
    peer.executablePath_ = std::filesystem::read_symlink(executableLink, error);
    if (error) {
        throw SocketPeerError("Programm der Gegenstelle nicht lesbar: " + error.message());
    }
    const auto traced = readTraced(peer.pid_);
    if (!traced) {
        throw SocketPeerError("Status der Gegenstelle nicht lesbar");
    }
    peer.traced_ = *traced;
    try {
        const std::string executable = peer.executablePath_.string();
        peer.injected_ =
            environmentInjectsCode(support::readFile(procPath(peer.pid_, "environ"), maxEnvironmentBytes)) ||
            mapsForeignCode(support::readFile(procPath(peer.pid_, "maps"), maxMapsBytes), executable,
                            bundleFolderOf(std::string(withoutDeletedMark(executable))));
    } catch (const support::FileAccessError& failure) {
        throw SocketPeerError(std::string("Speicher der Gegenstelle nicht lesbar: ") + failure.what());
    }
    // Read while the pidfd was held; if the process has ended meanwhile, the pid may already name
    // another process, and what we read may be that one's.
    if (!peer.isAlive()) {
        throw SocketPeerError("Prozess " + std::to_string(credentials.pid) + " der Gegenstelle ist beendet");
    }
    return peer;
}

bool SocketPeer::isAlive() const {
    // A pidfd becomes readable when its process has terminated.
    pollfd entry{pidfd_.get(), POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready == 0;
}

bool SocketPeer::isStillAsChecked() const {
    const auto traced = readTraced(pid_);
    return traced && *traced == traced_ && isAlive();
}

}  // namespace velmora::platform
