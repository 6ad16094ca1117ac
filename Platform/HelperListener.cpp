#include "Platform/HelperListener.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <semaphore>
#include <set>
#include <thread>
#include <utility>

#include "Platform/HelperTransport.hpp"
#include "Platform/SocketPeer.hpp"
#include "Support/Log.hpp"
#include "Support/SystemErrorText.hpp"
#include "Support/WorkerTurn.hpp"

namespace velmora::platform {

namespace {

std::string errnoText() {
    return velmora::support::systemErrorDescription(errno);
}

const support::Logger& listenerLog() {
    static const support::Logger logger("de.quenlid.Velmora", "xpc");
    return logger;
}

// The server side of one connection; shared by its threads, its reply functions and the listener.
//
// Requests are read on the connection's thread; replies, whichever thread makes them, only join the
// connection's outgoing queue, and a writer thread of its own sends them. A client that stops reading
// thus holds up nobody but itself: neither the operation queue nor the dump that reply to it.
class Connection final : public HelperListenerConnection, public std::enable_shared_from_this<Connection> {
  public:
    Connection(int fd, SocketPeer peer) : socket_(fd), peer_(std::move(peer)) {}

    pid_t processIdentifier() const override { return peer_.pid(); }
    uid_t effectiveUserIdentifier() const override { return peer_.effectiveUid(); }
    void setExportedObject(std::shared_ptr<HelperRequestHandler> handler) override {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }
    void setInvalidationHandler(std::function<void()> handler) override {
        std::lock_guard lock(mutex_);
        invalidationHandler_ = std::move(handler);
    }
    void resume() override {
        std::lock_guard lock(mutex_);
        resumed_ = true;
    }

    bool isResumed() {
        std::lock_guard lock(mutex_);
        return resumed_;
    }

    void close() { socket_.shutdown(); }

    // Until the peer leaves or breaks the wire form.
    void serve() {
        std::shared_ptr<HelperRequestHandler> handler;
        {
            std::lock_guard lock(mutex_);
            handler = handler_;
        }
        std::thread writer;
        try {
            writer = std::thread([this] {
                // The reader then sees the end and invalidates the connection.
                if (!support::runWorkerTurn(listenerLog(), "XPC-Antworten nicht gesendet",
                                            [this] { writeReplies(); })) {
                    endWriting();
                }
            });
            while (handler) {
                auto message = socket_.receive();
                if (!message) {
                    break;
                }
                auto request = helperwire::decodeRequest(std::move(*message));
                // A debugger attached after the peer check could change the code the check vouched for.
                if (!request || !peer_.isStillAsChecked()) {
                    break;
                }
                bool handled = false;
                // A request its object could not take ends the connection, and says why.
                if (!support::runWorkerTurn(listenerLog(), "XPC-Anfrage nicht bearbeitet", [&] {
                        handled = handler->handle(request->selector, request->arguments, makeReply(request->id));
                    }) ||
                    !handled) {
                    break;
                }
            }
        } catch (...) {
            // A broken frame ends the connection like its orderly end does; so does a writer that could
            // not start: this thread must not end the whole process.
        }
        invalidate();
        stopWriting();
        if (writer.joinable()) {
            writer.join();
        }
    }

    void invalidate() {
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            if (invalidated_) {
                return;
            }
            invalidated_ = true;
            handler = std::move(invalidationHandler_);
            handler_.reset();
        }
        socket_.shutdown();
        if (handler) {
            support::runWorkerTurn(listenerLog(), "Ende der XPC-Verbindung nicht verarbeitet", handler);
        }
    }

  private:
    HelperRequestHandler::Reply makeReply(std::uint64_t id) {
        auto sent = std::make_shared<std::atomic<bool>>(false);
        std::weak_ptr<Connection> weak = weak_from_this();
        return [weak, sent, id](support::Json values) {
            if (sent->exchange(true)) {
                return;
            }
            if (auto self = weak.lock()) {
                self->queueReply(id, std::move(values));
            }
        };
    }

    void queueReply(std::uint64_t id, support::Json values) {
        {
            std::lock_guard lock(outgoingMutex_);
            if (writingStopped_) {
                return;
            }
        }
        std::string frame;
        try {
            frame = helperwire::frame(helperwire::encode(HelperWireReply{id, std::move(values)}));
        } catch (...) {
            // A reply that cannot go out (above the frame limit) leaves the client waiting for ever;
            // ending the connection tells it instead.
            endWriting();
            return;
        }
        bool overflowed = false;
        {
            std::lock_guard lock(outgoingMutex_);
            if (writingStopped_) {
                return;
            }
            overflowed =
                !waiting_.empty() && waitingBytes_ + frame.size() > HelperListener::maxWaitingReplyBytes;
            if (!overflowed) {
                waitingBytes_ += frame.size();
                waiting_.push_back(std::move(frame));
            }
        }
        if (overflowed) {
            listenerLog().error("XPC-Verbindung beendet, Client liest seine Antworten nicht: PID {}",
                                peer_.pid());
            endWriting();
            return;
        }
        outgoingChanged_.notify_one();
    }

    void writeReplies() {
        for (;;) {
            std::string frame;
            {
                std::unique_lock lock(outgoingMutex_);
                outgoingChanged_.wait(lock, [&] { return writingStopped_ || !waiting_.empty(); });
                if (writingStopped_) {
                    return;
                }
                frame = std::move(waiting_.front());
                waiting_.pop_front();
                waitingBytes_ -= frame.size();
            }
            if (!socket_.sendFrame(frame)) {
                endWriting();
                return;
            }
        }
    }

    // Drops what waits; the writer ends, a blocked send returns.
    void stopWriting() {
        {
            std::lock_guard lock(outgoingMutex_);
            writingStopped_ = true;
            waiting_.clear();
            waitingBytes_ = 0;
        }
        outgoingChanged_.notify_all();
    }

    // Ends the connection from the writing side; the reader sees the end and invalidates it.
    void endWriting() {
        stopWriting();
        socket_.shutdown();
    }

    FramedSocket socket_;
    SocketPeer peer_;
    std::mutex mutex_;
    std::shared_ptr<HelperRequestHandler> handler_;
    std::function<void()> invalidationHandler_;
    bool resumed_ = false;
    bool invalidated_ = false;

    std::mutex outgoingMutex_;
    std::condition_variable outgoingChanged_;
    // Whole frames not yet handed to the socket, and their size; the one being written is not among them.
    std::deque<std::string> waiting_;
    std::size_t waitingBytes_ = 0;
    bool writingStopped_ = false;
};

}  // namespace

struct HelperListener::Core : std::enable_shared_from_this<HelperListener::Core> {
    Core(int listeningSocket, std::shared_ptr<const CodeSigning> codeSigning)
        : listeningSocket(listeningSocket), codeSigning(std::move(codeSigning)) {}

    const int listeningSocket;
    const std::shared_ptr<const CodeSigning> codeSigning;
    int wakeFd = -1;
    std::thread acceptThread;

    std::mutex mutex;
    // A connection thread ended or its peer was admitted (or refused), or the listener stops.
    std::condition_variable threadsDone;
    std::optional<CodeRequirement> requirement;
    std::shared_ptr<HelperListenerDelegate> delegate;
    std::set<std::shared_ptr<Connection>> connections;
    // Connections that have a thread, and those of them not admitted yet.
    std::size_t connectionThreads = 0;
    std::size_t uncheckedConnections = 0;
    bool stopping = false;
    std::counting_semaphore<> checkSlots{static_cast<std::ptrdiff_t>(maxConcurrentPeerChecks)};

    bool isFullLocked() const {
        return connectionThreads >= maxOpenConnections || uncheckedConnections >= maxUncheckedConnections;
    }

    void acceptLoop() {
        for (;;) {
            {
                // At the limits nothing is taken: the kernel's backlog holds who comes next until a place
                // frees up, so a crowd of clients is served later instead of turned away.
                std::unique_lock lock(mutex);
                threadsDone.wait(lock, [&] { return stopping || !isFullLocked(); });
                if (stopping) {
                    return;
                }
            }
            pollfd entries[2] = {{listeningSocket, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (::poll(entries, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (entries[1].revents != 0) {
                return;
            }
            const int fd = ::accept4(listeningSocket, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN || errno == EMFILE ||
                    errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: wait a little instead of spinning on the pending connection.
                    if (errno == EMFILE || errno == ENFILE) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    }
                    continue;
                }
                return;
            }
            {
                // Only this thread takes places, and it waited for one above.
                std::lock_guard lock(mutex);
                if (stopping) {
                    ::close(fd);
                    return;
                }
                ++connectionThreads;
                ++uncheckedConnections;
            }
            try {
                std::thread([self = shared_from_this(), fd] { self->runConnection(fd); }).detach();
            } catch (...) {
                // No thread to be had: refused, since waiting would not bring one.
                ::close(fd);
                std::lock_guard lock(mutex);
                --connectionThreads;
                --uncheckedConnections;
                threadsDone.notify_all();
            }
        }
    }

    void runConnection(int fd) {
        std::shared_ptr<Connection> connection;
        try {
            connection = admit(fd);
        } catch (...) {
            // A check that cannot be completed refuses; the descriptor went with the peer or the
            // connection object.
        }
        {
            std::lock_guard lock(mutex);
            --uncheckedConnections;
        }
        threadsDone.notify_all();
        if (connection) {
            connection->serve();
            std::lock_guard lock(mutex);
            connections.erase(connection);
        }
        connection.reset();
        std::lock_guard lock(mutex);
        --connectionThreads;
        threadsDone.notify_all();
    }

    // The peer behind the socket when its code satisfies the requirement. Holds one of the few check
    // places while it looks: a flood of connections waits here instead of reading as many executables
    // at once.
    std::optional<SocketPeer> checkedPeer(int fd, const CodeRequirement& required) {
        checkSlots.acquire();
        struct ReleaseSlot {
            std::counting_semaphore<>& slots;
            ~ReleaseSlot() { slots.release(); }
        } releaseSlot{checkSlots};
        try {
            SocketPeer peer = SocketPeer::of(fd);
            if (codeSigning->peerSatisfies(peer, required)) {
                return std::optional<SocketPeer>(std::move(peer));
            }
        } catch (const SocketPeerError&) {
            // A peer that cannot be pinned down is refused like one whose code fails.
        }
        return std::nullopt;
    }

    // The peer check and the delegate's decision; nullptr for a refused connection (closed by then).
    std::shared_ptr<Connection> admit(int fd) {
        // Owns the descriptor until the connection object does.
        struct PendingSocket {
            int fd;
            ~PendingSocket() {
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        } pending{fd};
        std::optional<CodeRequirement> required;
        std::shared_ptr<HelperListenerDelegate> currentDelegate;
        {
            std::lock_guard lock(mutex);
            required = requirement;
            currentDelegate = delegate;
        }
        if (!required) {
            return nullptr;
        }
        std::optional<SocketPeer> peer = checkedPeer(fd, *required);
        if (!peer) {
            return nullptr;
        }
        auto connection = std::make_shared<Connection>(std::exchange(pending.fd, -1), std::move(*peer));
        {
            std::lock_guard lock(mutex);
            if (stopping) {
                return nullptr;
            }
            connections.insert(connection);
        }
        bool accepted = false;
        // A delegate that cannot decide refuses.
        support::runWorkerTurn(listenerLog(), "XPC-Verbindung nicht geprüft", [&] {
            accepted = currentDelegate && currentDelegate->shouldAcceptNewConnection(*connection);
        });
        if (!accepted || !connection->isResumed()) {
            // Accepted but never resumed ends like any other connection, so whatever the delegate tied
            // to its life (an idle activity) is let go.
            connection->invalidate();
            std::lock_guard lock(mutex);
            connections.erase(connection);
            return nullptr;
        }
        return connection;
    }
};

HelperListener::HelperListener(int listeningSocket, std::shared_ptr<const CodeSigning> codeSigning)
    : core_(std::make_shared<Core>(listeningSocket, std::move(codeSigning))) {
    core_->wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (core_->wakeFd < 0) {
        ::close(listeningSocket);
        throw HelperListenerError("Listener konnte nicht eingerichtet werden: " + errnoText());
    }
}

HelperListener::~HelperListener() {
    std::set<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(core_->mutex);
        core_->stopping = true;
        open = core_->connections;
    }
    core_->threadsDone.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(core_->wakeFd, &one, sizeof one);
    if (core_->acceptThread.joinable()) {
        core_->acceptThread.join();
    }
    for (const auto& connection : open) {
        connection->close();
    }
    open.clear();
    {
        std::unique_lock lock(core_->mutex);
        core_->threadsDone.wait(lock, [&] { return core_->connectionThreads == 0; });
    }
    ::close(core_->listeningSocket);
    ::close(core_->wakeFd);
}

void HelperListener::setConnectionCodeSigningRequirement(const std::string& requirement) {
    CodeRequirement compiled = CodeRequirement::parse(requirement);
    std::lock_guard lock(core_->mutex);
    core_->requirement = std::move(compiled);
}

void HelperListener::setDelegate(std::shared_ptr<HelperListenerDelegate> delegate) {
    std::lock_guard lock(core_->mutex);
    core_->delegate = std::move(delegate);
}

void HelperListener::resume() {
    if (core_->acceptThread.joinable()) {
        return;
    }
    core_->acceptThread = std::thread([core = core_] { core->acceptLoop(); });
}

void HelperListener::refuseNewConnections() {
    // A shut-down listening socket refuses connect() (ECONNREFUSED), so the next client starts a new
    // copy; closing it instead could hand its number to another thread's open while the accept loop polls.
    ::shutdown(core_->listeningSocket, SHUT_RDWR);
}

int HelperListener::bindSocket(const std::filesystem::path& socketPath) {
    std::error_code error;
    std::filesystem::create_directories(socketPath.parent_path(), error);

    struct stat existing {};
    if (::lstat(socketPath.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            throw HelperListenerError("Am Socket-Pfad liegt etwas anderes: " + socketPath.string());
        }
        const UnixSocketAddress address(socketPath);
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool live = probe >= 0 && ::connect(probe, address.address(), address.length()) == 0;
        if (probe >= 0) {
            ::close(probe);
        }
        if (live) {
            throw HelperListenerError("Ein anderer Helper lauscht bereits an " + socketPath.string());
        }
        ::unlink(socketPath.c_str());
    }

    std::optional<UnixSocketAddress> address;
    try {
        address.emplace(socketPath);
    } catch (const HelperTransportError& failure) {
        throw HelperListenerError(failure.what());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw HelperListenerError("Socket konnte nicht angelegt werden: " + errnoText());
    }
    if (::bind(fd, address->address(), address->length()) != 0 || ::chmod(socketPath.c_str(), 0666) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        const std::string reason = errnoText();
        ::close(fd);
        throw HelperListenerError("Socket " + socketPath.string() + " nicht verfügbar: " + reason);
    }
    return fd;
}

std::optional<int> HelperListener::inheritedSocket() {
    const char* pidText = std::getenv("LISTEN_PID");
    const char* countText = std::getenv("LISTEN_FDS");
    if (pidText == nullptr || countText == nullptr) {
        return std::nullopt;
    }
    const bool forUs = std::strtol(pidText, nullptr, 10) == static_cast<long>(::getpid());
    const long count = std::strtol(countText, nullptr, 10);
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    if (!forUs || count < 1) {
        return std::nullopt;
    }
    constexpr int firstHandedOver = 3;
    int type = 0, domain = 0, listening = 0;
    socklen_t length = sizeof type;
    const bool ok = ::getsockopt(firstHandedOver, SOL_SOCKET, SO_TYPE, &type, &length) == 0 &&
                    (length = sizeof domain,
                     ::getsockopt(firstHandedOver, SOL_SOCKET, SO_DOMAIN, &domain, &length)) == 0 &&
                    (length = sizeof listening,
                     ::getsockopt(firstHandedOver, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length)) == 0;
    if (!ok || type != SOCK_STREAM || domain != AF_UNIX || listening != 1) {
        throw HelperListenerError("Übergebener Deskriptor ist kein lauschender Unix-Socket");
    }
    ::fcntl(firstHandedOver, F_SETFD, FD_CLOEXEC);
    return firstHandedOver;
}

}  // namespace velmora::platform
