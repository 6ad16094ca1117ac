#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "Platform/CodeRequirement.hpp"
#include "Platform/CodeSigning.hpp"
#include "Support/JsonCoding.hpp"

namespace velmora::platform {

class HelperListenerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What the listener hands each request of an accepted connection to: the exported object together with
// the interface it is exported under.
class HelperRequestHandler {
  public:
    // Sends the reply block's values; never waits for the client (the connection's writer sends it).
    // Only the first call sends anything; a reply to a connection that has ended meanwhile is dropped.
    using Reply = std::function<void(support::Json values)>;

    virtual ~HelperRequestHandler() = default;

    // Must not block: long work goes elsewhere and replies from there. False when the selector or the
    // arguments do not belong to the interface; the connection then ends.
    virtual bool handle(const std::string& selector, const support::Json& arguments, Reply reply) = 0;
};

// The server side of one connection, as its listener's delegate sees it before accepting it.
class HelperListenerConnection {
  public:
    virtual ~HelperListenerConnection() = default;

    virtual pid_t processIdentifier() const = 0;
    virtual uid_t effectiveUserIdentifier() const = 0;
    virtual void setExportedObject(std::shared_ptr<HelperRequestHandler> handler) = 0;
    // Called once when the connection ends: the client closed it or ended, it broke the wire form, it
    // was invalidated, or the listener went away.
    virtual void setInvalidationHandler(std::function<void()> handler) = 0;
    // Starts the delivery of requests. A connection accepted without it is closed.
    virtual void resume() = 0;
};

class HelperListenerDelegate {
  public:
    virtual ~HelperListenerDelegate() = default;
    // Called on the connection's own thread, possibly for several connections at once.
    virtual bool shouldAcceptNewConnection(HelperListenerConnection& connection) = 0;
};

// Listens on a Unix stream socket for the helper's clients, as an XPC listener on a Mach service does.
//
// Each new connection gets a thread of its own, within the limits below. Before the delegate sees it,
// the peer must run code that satisfies the listener's code requirement (checked through its
// SO_PEERCRED pid, a pidfd and the executable under /proc, see CodeSigning::peerSatisfies); a peer that
// does not is closed without a word, as the platform's XPC layer refuses it. Then the delegate decides.
// An accepted connection reads requests one after another and hands them to its exported object;
// replies may come from any thread in any order and are sent by the connection's writer thread. A peer that
// gains or loses a tracer after the check is closed at its next request.
class HelperListener {
  public:
    // Limits that keep what strangers can make the helper spend small. While one is reached no
    // connection is accepted: the kernel's backlog of the listening socket holds the next ones until a
    // place frees up, so a crowd of clients is served, later, rather than turned away.
    //
    // Open connections, checked or not. The app holds one or two; each open connection costs a thread
    // and, once accepted, a writer thread and its queued replies.
    static constexpr std::size_t maxOpenConnections = 64;
    // Connections not admitted yet (peer check and the delegate's decision): the ones anybody on the
    // machine can open.
    static constexpr std::size_t maxUncheckedConnections = 16;
    // Peer checks that run at the same time; the others wait their turn. A check reads the peer's
    // executable, so a flood of connections must not turn into as many reads at once.
    static constexpr std::size_t maxConcurrentPeerChecks = 4;
    // Reply bytes that may wait behind the one being written before the client counts as one that
    // stopped reading and its connection ends. A single reply of any size is always taken (a dump of a
    // large Mac runs to a few MiB), so a client that reads slowly is never cut off for one reply.
    static constexpr std::size_t maxWaitingReplyBytes = 16 * 1024 * 1024;

    // Takes the listening socket (see bindSocket and inheritedSocket).
    HelperListener(int listeningSocket, std::shared_ptr<const CodeSigning> codeSigning);
    // Stops accepting, ends every open connection (their invalidation handlers run) and waits for their
    // threads.
    ~HelperListener();
    HelperListener(const HelperListener&) = delete;
    HelperListener& operator=(const HelperListener&) = delete;

    // Throws CodeRequirementError for a text that does not compile. Without a requirement no peer is
    // accepted.
    void setConnectionCodeSigningRequirement(const std::string& requirement);
    void setDelegate(std::shared_ptr<HelperListenerDelegate> delegate);
    // Starts accepting connections.
    void resume();
    // Refuses every later connect() at once while open connections stay; for a helper about to end.
    // Its process keeps the socket open until its last thread is gone, and meanwhile a client would be
    // queued at a listener that never accepts, its peer a process whose executable is already gone.
    // Safe from any thread and without waiting.
    void refuseNewConnections();

    // Binds and listens on a socket at a host path, as the helper does when started by hand. The folder is
    // created when missing. A stale socket file (nothing answers on it) is replaced; a live one means
    // another helper runs, and a file of another kind stays untouched: both throw HelperListenerError.
    // The socket is reachable by every user; access is decided per connection.
    static int bindSocket(const std::filesystem::path& socketPath);
    // The listening socket handed over by whoever started us (LISTEN_PID/LISTEN_FDS, descriptor 3), or
    // nullopt when none was. Throws HelperListenerError when the handed-over descriptor is no listening
    // Unix stream socket. Clears the variables so that children do not take them for their own.
    static std::optional<int> inheritedSocket();

    struct Core;

  private:
    std::shared_ptr<Core> core_;
};

}  // namespace velmora::platform
