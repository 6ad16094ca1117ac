/*
 * Implements the client end of the helper connection. connect opens a Unix stream socket and
 * starts one reader thread that owns the receive side. send files each handler under a fresh id in
 * the shared pending map before writing the request. The reader matches every decoded reply to its
 * id, takes the handler out under the mutex and calls it outside the lock. Core is shared by the
 * reader and the HelperConnection object, so it lives until both let go. end runs once, from
 * whichever thread gets there first.
 */
#include "Platform/HelperConnection.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "Platform/HelperTransport.hpp"
#include "Platform/SocketPeer.hpp"
#include "Support/SystemErrorText.hpp"

namespace velmora::platform {

struct HelperConnection::Core {
    explicit Core(int fd) : socket(fd) {}

    FramedSocket socket;
    std::thread reader;
    std::mutex mutex;
    std::map<std::uint64_t, ReplyHandler> pending;
    // Ids start at 1 because send uses 0 to mean the connection had already ended.
    std::uint64_t nextId = 1;
    bool ended = false;
    std::function<void()> invalidationHandler;

    void readReplies() {
        try {
            for (;;) {
                auto message = socket.receive();
                if (!message) {
                    break;
                }
                auto reply = helperwire::decodeReply(std::move(*message));
                if (!reply) {
                    break;
                }
                ReplyHandler handler;
                {
                    std::lock_guard lock(mutex);
                    auto found = pending.find(reply->id);
                    if (found == pending.end()) {
                        // An id with no pending handler, unknown or already answered, counts as a
                        // broken wire form and ends the connection.
                        break;
                    }
                    handler = std::move(found->second);
                    pending.erase(found);
                }
                // Called without the mutex, so a handler can call send or isValid without
                // deadlocking on it.
                handler(std::move(reply->values));
            }
        } catch (const HelperTransportError&) {
            // Ends the connection below.
        }
        end();
    }

    void end() {
        std::map<std::uint64_t, ReplyHandler> waiting;
        std::function<void()> onInvalidation;
        {
            // The ended flag turns every later call into a no-op. The handlers are moved out under
            // the lock and run after it is released.
            std::lock_guard lock(mutex);
            if (ended) {
                return;
            }
            ended = true;
            waiting.swap(pending);
            onInvalidation = std::move(invalidationHandler);
        }
        socket.shutdown();
        for (auto& [id, handler] : waiting) {
            handler(std::nullopt);
        }
        if (onInvalidation) {
            onInvalidation();
        }
    }
};

std::unique_ptr<HelperConnection> HelperConnection::connect(const std::filesystem::path& socketPath) {
    const std::string text = socketPath.string();
    std::optional<UnixSocketAddress> address;
    try {
        address.emplace(socketPath);
    } catch (const HelperTransportError& failure) {
        throw HelperConnectionError(failure.what());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw HelperConnectionError(std::string("Socket konnte nicht angelegt werden: ") +
                                    velmora::support::systemErrorDescription(errno));
    }
    if (::connect(fd, address->address(), address->length()) != 0) {
        const std::string reason = velmora::support::systemErrorDescription(errno);
        ::close(fd);
        throw HelperConnectionError("Helper unter " + text + " nicht erreichbar: " + reason);
    }
    // The reader lambda captures its own shared pointer, so Core outlives the HelperConnection
    // while readReplies is still running.
    auto core = std::make_shared<Core>(fd);
    core->reader = std::thread([core] { core->readReplies(); });
    return std::unique_ptr<HelperConnection>(new HelperConnection(std::move(core)));
}

HelperConnection::~HelperConnection() {
    core_->end();
    if (core_->reader.joinable()) {
        // A handler running on the reader can drop the last owner, so the destructor runs on the
        // reader itself; joining its own thread would throw, so it detaches instead.
        if (core_->reader.get_id() == std::this_thread::get_id()) {
            core_->reader.detach();
        } else {
            core_->reader.join();
        }
    }
}

bool HelperConnection::peerSatisfies(const CodeSigning& codeSigning,
                                     const CodeRequirement& requirement) const {
    try {
        return codeSigning.peerSatisfies(SocketPeer::of(core_->socket.descriptor()), requirement);
    } catch (const SocketPeerError&) {
        return false;
    }
}

void HelperConnection::setInvalidationHandler(std::function<void()> handler) {
    bool alreadyEnded;
    {
        std::lock_guard lock(core_->mutex);
        alreadyEnded = core_->ended;
        if (!alreadyEnded) {
            core_->invalidationHandler = std::move(handler);
        }
    }
    // Once the connection has ended, the handler runs at once on the caller's thread instead of
    // being stored.
    if (alreadyEnded && handler) {
        handler();
    }
}

void HelperConnection::send(const std::string& selector, support::Json arguments, ReplyHandler handler) {
    std::uint64_t id;
    {
        std::lock_guard lock(core_->mutex);
        if (core_->ended) {
            id = 0;
        } else {
            id = core_->nextId++;
            core_->pending.emplace(id, std::move(handler));
        }
    }
    // The handler is called outside the lock with nullopt, as end does for requests that were
    // still waiting.
    if (id == 0) {
        handler(std::nullopt);
        return;
    }
    if (!core_->socket.send(helperwire::encode(HelperWireRequest{id, selector, std::move(arguments)}))) {
        // The reader notices the closed socket and ends the connection, which answers this request too.
        core_->socket.shutdown();
    }
}

std::optional<support::Json> HelperConnection::call(const std::string& selector, support::Json arguments,
                                                    std::chrono::milliseconds limit) {
    // The promise is shared because the handler may fire on the reader after call has returned.
    // For example, with a 500 ms limit that passes, call returns nullopt; a reply that arrives
    // later still sets a live promise.
    auto promise = std::make_shared<std::promise<std::optional<support::Json>>>();
    auto future = promise->get_future();
    send(selector, std::move(arguments),
         [promise](std::optional<support::Json> values) { promise->set_value(std::move(values)); });
    if (future.wait_for(limit) != std::future_status::ready) {
        // A timed-out request stays in pending until its reply comes or the connection ends.
        return std::nullopt;
    }
    return future.get();
}

void HelperConnection::invalidate() {
    core_->end();
}

bool HelperConnection::isValid() const {
    std::lock_guard lock(core_->mutex);
    return !core_->ended;
}

}  // namespace velmora::platform
