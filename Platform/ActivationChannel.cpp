/*
 * Implements the activation socket: socketPath prepares a per-user private directory and names the
 * socket by a hash of the root's host path; requestActivation connects, checks the listener's uid
 * and sends the fixed message; listen binds the socket and hands it with an eventfd to a Listener
 * whose thread accepts connections until its destructor signals the eventfd. onActivate runs only
 * after a peer of our uid sent exactly the fixed message.
 */
#include "Platform/ActivationChannel.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Support/Sha256.hpp"
#include "Support/SystemErrorText.hpp"

namespace velmora::platform {

namespace fs = std::filesystem;

namespace {

// A peer gets this long to send its one message; a silent one must not block the listener.
constexpr int messageWaitMilliseconds = 1000;

// A path whose text plus its terminating NUL does not fit sun_path is refused, not cut; memcpy
// copies the terminator too.
bool fillAddress(const fs::path& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// False both when the peer's credentials cannot be read and when its uid differs from our
// effective uid.
bool peerIsOwnUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == ::geteuid();
}

// Makes sure the directory exists, is a directory (not a link), belongs to us and is closed to others.
bool ensurePrivateDirectory(const fs::path& directory) {
    // An existing entry is accepted here; the lstat below decides whether it is usable.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat status {};
    // lstat does not follow links, so a link to a directory fails the S_ISDIR test.
    if (::lstat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid()) {
        return false;
    }
    // Any group or other bit triggers a chmod to 0700 (mode 0755 has 055 set); a failed chmod
    // makes the directory unusable.
    if ((status.st_mode & 077) != 0 && ::chmod(directory.c_str(), 0700) != 0) {
        return false;
    }
    return true;
}

}  // namespace

std::optional<fs::path> ActivationChannel::socketPath(const SystemRoot& root) {
    // One directory per effective uid: uid 501 gives /tmp/velmora-501.
    const fs::path directory = "/tmp/velmora-" + std::to_string(::geteuid());
    if (!ensurePrivateDirectory(directory)) {
        return std::nullopt;
    }
    std::error_code error;
    // The canonical form lets two spellings of one root meet on one socket; on failure the path is
    // hashed as given, which keeps the name deterministic.
    fs::path rootPath = fs::weakly_canonical(root.hostRoot(), error);
    if (error) {
        rootPath = root.hostRoot();
    }
    // Only the first 24 hex digits are used, keeping the full path well within sun_path's size.
    const std::string hash = support::Sha256::hex(support::Sha256::of(rootPath.string()));
    return directory / (hash.substr(0, 24) + ".sock");
}

bool ActivationChannel::requestActivation(const SystemRoot& root) {
    const auto path = socketPath(root);
    sockaddr_un address{};
    if (!path || !fillAddress(*path, address)) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    bool delivered = false;
    // The uid check after connecting refuses to deliver the message to a listener of another user.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        peerIsOwnUser(fd)) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; a short send counts
        // as not delivered.
        delivered =
            ::send(fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
    }
    ::close(fd);
    return delivered;
}

std::unique_ptr<ActivationChannel::Listener> ActivationChannel::listen(const SystemRoot& root,
                                                                       std::function<void()> onActivate,
                                                                       std::string& problem) {
    const auto path = socketPath(root);
    sockaddr_un address{};
    if (!path) {
        problem = "Der private Ordner für die Aktivierung ist nicht sicher nutzbar.";
        return nullptr;
    }
    if (!fillAddress(*path, address)) {
        problem = "Der Pfad des Aktivierungs-Sockets ist zu lang.";
        return nullptr;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        problem = std::string("Kein Socket für die Aktivierung: ") +
                  velmora::support::systemErrorDescription(errno);
        return nullptr;
    }
    // Only the copy that holds the instance lock listens, so a socket file found here is a leftover.
    ::unlink(path->c_str());
    // A backlog of 8 lets a few requests wait while one connection is being read.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0) {
        problem = std::string("Der Aktivierungs-Socket lässt sich nicht einrichten: ") +
                  velmora::support::systemErrorDescription(errno);
        ::close(fd);
        return nullptr;
    }
    ::chmod(path->c_str(), 0600);
    // The destructor writes to this eventfd to wake the listener thread's poll.
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        problem = std::string("Der Aktivierungs-Socket lässt sich nicht einrichten: ") +
                  velmora::support::systemErrorDescription(errno);
        ::close(fd);
        ::unlink(path->c_str());
        return nullptr;
    }
    // From here the Listener owns both descriptors and the socket file.
    return std::unique_ptr<Listener>(new Listener(fd, wake, *path, std::move(onActivate)));
}

ActivationChannel::Listener::Listener(int listenFd, int wakeFd, fs::path path,
                                      std::function<void()> onActivate)
    : listenFd_(listenFd), wakeFd_(wakeFd), path_(std::move(path)), onActivate_(std::move(onActivate)) {
    // The thread captures `this`, which is why a Listener cannot be copied; run may start before
    // listen returns.
    thread_ = std::thread([this] { run(); });
}

ActivationChannel::Listener::~Listener() {
    const std::uint64_t one = 1;
    // A nonzero eventfd counter makes fds[1] readable in run, ending its loop; the join comes
    // before the closes so the thread never polls closed descriptors.
    [[maybe_unused]] ssize_t written = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
    ::close(listenFd_);
    ::close(wakeFd_);
    ::unlink(path_.c_str());
}

void ActivationChannel::Listener::run() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // No timeout; EINTR retries, any other poll error ends the thread, after which requests go
        // unanswered but destruction still works.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // A wake request wins over a pending connection.
        if (fds[1].revents != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        bool valid = false;
        if (peerIsOwnUser(client)) {
            std::string received;
            char buffer[64];
            // The wait of messageWaitMilliseconds applies to each chunk and restarts after one
            // arrives; more bytes than the message in one chunk make the comparison below fail.
            while (received.size() < message.size()) {
                pollfd one{client, POLLIN, 0};
                if (::poll(&one, 1, messageWaitMilliseconds) <= 0) {
                    break;
                }
                const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
                if (count <= 0) {
                    break;
                }
                received.append(buffer, static_cast<std::size_t>(count));
            }
            // Only an exact match counts: a prefix or extra bytes are rejected.
            valid = received == message;
        }
        ::close(client);
        if (valid && onActivate_) {
            // Runs on the listener thread, after the connection is closed; the next connection is
            // not accepted until it returns.
            onActivate_();
        }
    }
}

}  // namespace velmora::platform
