#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Support/JsonCoding.hpp"

namespace velmora::platform {

// The wire form between the app and its helper, standing in for XPC messages over a Mach service.
//
// A Unix stream socket carries frames: a 4-byte big-endian length, then that many bytes of UTF-8 JSON.
//   request  {"id":N,"sel":"<selector>","args":[…]}
//   reply    {"id":N,"reply":[…]}           the reply block's values, in order
// N is a non-negative integer the caller chooses; several requests may be in flight on one connection
// and their replies come back in any order, matched by id. Whatever cannot be decoded (a frame above
// maxMessageBytes, text that is no JSON or nested deeper than maxNestingDepth, a message of another
// shape, a selector the receiver does not serve, arguments of the wrong kind or number) ends the
// connection, as an undecodable XPC message would: a peer that sends such a thing is broken or hostile,
// and nothing it sends later can be trusted.
struct HelperWireRequest {
    std::uint64_t id = 0;
    std::string selector;
    support::Json arguments = support::Json::array();

    friend bool operator==(const HelperWireRequest&, const HelperWireRequest&) = default;
};

struct HelperWireReply {
    std::uint64_t id = 0;
    support::Json values = support::Json::array();

    friend bool operator==(const HelperWireReply&, const HelperWireReply&) = default;
};

namespace helperwire {

// Large enough for the background-task dump of a full Mac (a few MiB), small enough that a hostile
// length cannot make the reader allocate without bound.
inline constexpr std::size_t maxMessageBytes = 64 * 1024 * 1024;
// Messages are two levels deep (the message, its list of plain values); the rest is room. A deeper
// text is refused before it is parsed, since working on a deep value recurses once per level.
inline constexpr std::size_t maxNestingDepth = 32;
// A frame's text is read in steps of this size, so memory follows the bytes that arrived and not the
// length a peer announced.
inline constexpr std::size_t receiveStepBytes = 64 * 1024;

// The frame's bytes: length prefix and JSON text. Throws HelperTransportError (oversized) when the
// text exceeds maxMessageBytes.
std::string frame(const support::Json& message);

// The values are moved into the message and out of it, never copied.
support::Json encode(HelperWireRequest request);
support::Json encode(HelperWireReply reply);
// nullopt for a message of another shape (missing or extra keys, wrong types, negative id).
std::optional<HelperWireRequest> decodeRequest(support::Json message);
std::optional<HelperWireReply> decodeReply(support::Json message);

}  // namespace helperwire

// The address of a Unix socket at a host path. sun_path holds only 107 bytes; a longer path (a system
// root deep in a temporary folder) is reached through /proc/self/fd/<fd of its folder>/<name>, which is
// why the address comes with the folder's descriptor: it must stay open until bind or connect is done.
class UnixSocketAddress {
  public:
    // Throws HelperTransportError (io) when the path's folder cannot be opened.
    explicit UnixSocketAddress(const std::filesystem::path& path);
    ~UnixSocketAddress();
    UnixSocketAddress(const UnixSocketAddress&) = delete;
    UnixSocketAddress& operator=(const UnixSocketAddress&) = delete;

    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t length() const { return sizeof address_; }

  private:
    sockaddr_un address_{};
    int folderFd_ = -1;
};

class HelperTransportError : public std::runtime_error {
  public:
    enum class Kind {
        // The peer broke the wire form; the connection must end.
        malformed,
        oversized,
        // The socket failed (reset, closed mid-frame).
        io,
    };

    HelperTransportError(Kind kind, std::string message)
        : std::runtime_error(std::move(message)), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// One end of a connected stream socket, owning the descriptor. Reading is for one thread at a time
// (the connection's reader); sending may come from any thread, whole frames never interleave.
class FramedSocket {
  public:
    explicit FramedSocket(int fd) : fd_(fd) {}
    ~FramedSocket();
    FramedSocket(const FramedSocket&) = delete;
    FramedSocket& operator=(const FramedSocket&) = delete;

    int descriptor() const { return fd_; }

    // The next message; nullopt when the peer closed the connection between frames. Throws
    // HelperTransportError for a broken frame, an oversized length, text that is no JSON or nested too
    // deep, or a failed read.
    std::optional<support::Json> receive();
    // False when the frame could not be written whole (peer gone, socket shut down); never raises
    // SIGPIPE. Blocks while the peer does not read.
    bool send(const support::Json& message);
    // The same for a frame made by helperwire::frame.
    bool sendFrame(std::string_view frameBytes);
    // Ends both directions; a blocked receive() returns. Safe from any thread, more than once.
    void shutdown();

  private:
    bool readExactly(char* buffer, std::size_t count, bool allowEndBeforeFirstByte);

    const int fd_;
    std::mutex sendMutex_;
};

}  // namespace velmora::platform
