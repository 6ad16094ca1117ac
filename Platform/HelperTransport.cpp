/*
 * Frames JSON messages for a Unix stream socket as a 4-byte big-endian length followed by the JSON
 * text, converts requests and replies to and from JSON objects, and builds socket addresses that
 * fit sun_path. FramedSocket::send builds a frame with frame() and writes it under a mutex, so
 * frames from several threads never interleave. receive() reads the header and then the text in
 * bounded steps through readExactly, and parses it with a depth limit. shutdown() ends both
 * directions without closing the descriptor; the destructor closes it.
 */
#include "Platform/HelperTransport.hpp"
#include "Support/JsonGate.hpp"
#include "Support/SystemErrorText.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmora::platform {

using support::Json;

namespace helperwire {

std::string frame(const Json& message) {
    const std::string text = support::toJsonText(message);
    // The check comes before the cast, so the length always fits in 32 bits because
    // maxMessageBytes is far below 2^32.
    if (text.size() > maxMessageBytes) {
        throw HelperTransportError(
            HelperTransportError::Kind::oversized,
            "Nachricht an den Helper ist zu groß (" + std::to_string(text.size()) + " Bytes)");
    }
    const auto length = static_cast<std::uint32_t>(text.size());
    std::string bytes;
    bytes.reserve(4 + text.size());
    // Most significant byte first: a 300-byte text (0x0000012C) gets the prefix 00 00 01 2C.
    bytes.push_back(static_cast<char>((length >> 24) & 0xff));
    bytes.push_back(static_cast<char>((length >> 16) & 0xff));
    bytes.push_back(static_cast<char>((length >> 8) & 0xff));
    bytes.push_back(static_cast<char>(length & 0xff));
    bytes += text;
    return bytes;
}

// Writes exactly the keys id, sel and args, which are the three that decodeRequest demands.
Json encode(HelperWireRequest request) {
    Json message = Json::object();
    message["id"] = request.id;
    message["sel"] = std::move(request.selector);
    message["args"] = std::move(request.arguments);
    return message;
}

Json encode(HelperWireReply reply) {
    Json message = Json::object();
    message["id"] = reply.id;
    message["reply"] = std::move(reply.values);
    return message;
}

namespace {

// Floats such as 1.0 fail is_number_integer and are refused. A signed value is accepted only when
// it is non-negative, so -1 gives nullopt and 7 gives 7.
std::optional<std::uint64_t> messageId(const Json& message) {
    auto id = message.find("id");
    if (id == message.end() || !id->is_number_integer()) {
        return std::nullopt;
    }
    if (id->is_number_unsigned()) {
        return id->get<std::uint64_t>();
    }
    const auto value = id->get<std::int64_t>();
    if (value < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(value);
}

}  // namespace

std::optional<HelperWireRequest> decodeRequest(Json message) {
    // The three required keys are found below, so requiring exactly three members rejects any
    // extra key.
    if (!message.is_object() || message.size() != 3) {
        return std::nullopt;
    }
    auto id = messageId(message);
    auto selector = message.find("sel");
    auto arguments = message.find("args");
    if (!id || selector == message.end() || !selector->is_string() || arguments == message.end() ||
        !arguments->is_array()) {
        return std::nullopt;
    }
    // The message was taken by value, so the selector text and the argument array are moved out of
    // it rather than copied.
    return HelperWireRequest{*id, std::move(selector->get_ref<std::string&>()), std::move(*arguments)};
}

std::optional<HelperWireReply> decodeReply(Json message) {
    if (!message.is_object() || message.size() != 2) {
        return std::nullopt;
    }
    auto id = messageId(message);
    auto values = message.find("reply");
    if (!id || values == message.end() || !values->is_array()) {
        return std::nullopt;
    }
    return HelperWireReply{*id, std::move(*values)};
}

}  // namespace helperwire

UnixSocketAddress::UnixSocketAddress(const std::filesystem::path& path) {
    address_.sun_family = AF_UNIX;
    std::string text = path.string();
    // sun_path must also hold the terminating NUL, so a text exactly its size is already too long.
    if (text.size() >= sizeof address_.sun_path) {
        // O_PATH opens the folder only as a reference for the /proc path. The descriptor lives as
        // long as this object.
        folderFd_ = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folderFd_ < 0) {
            throw HelperTransportError(HelperTransportError::Kind::io,
                                       "Ordner des Sockets nicht erreichbar: " + path.parent_path().string());
        }
        // For folder descriptor 5 and a socket named s, the address becomes /proc/self/fd/5/s.
        text = "/proc/self/fd/" + std::to_string(folderFd_) + "/" + path.filename().string();
        if (text.size() >= sizeof address_.sun_path) {
            throw HelperTransportError(HelperTransportError::Kind::io,
                                       "Socket-Name ist zu lang: " + path.string());
        }
    }
    // Copies the NUL too. address_ was zero-initialised, so the rest of sun_path stays zero.
    std::memcpy(address_.sun_path, text.c_str(), text.size() + 1);
}

UnixSocketAddress::~UnixSocketAddress() {
    if (folderFd_ >= 0) {
        ::close(folderFd_);
    }
}

FramedSocket::~FramedSocket() {
    ::close(fd_);
}

// Loops over short reads and retries on EINTR. An end of stream returns false only when nothing at
// all was read and the caller allowed it. Any other end or error throws.
bool FramedSocket::readExactly(char* buffer, std::size_t count, bool allowEndBeforeFirstByte) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::recv(fd_, buffer + done, count - done, 0);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got == 0 && done == 0 && allowEndBeforeFirstByte) {
            return false;
        }
        if (got == 0) {
            throw HelperTransportError(HelperTransportError::Kind::io,
                                       "Verbindung mitten in einer Nachricht beendet");
        }
        throw HelperTransportError(HelperTransportError::Kind::io,
                                   std::string("Lesen von der Verbindung fehlgeschlagen: ") +
                                       velmora::support::systemErrorDescription(errno));
    }
    return true;
}

std::optional<Json> FramedSocket::receive() {
    unsigned char header[4];
    // Only the header read allows an end before the first byte, so a peer closing cleanly between
    // frames yields nullopt.
    if (!readExactly(reinterpret_cast<char*>(header), sizeof header, true)) {
        return std::nullopt;
    }
    // The header bytes 00 00 01 2C give a length of 300.
    const std::uint32_t length = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                                 (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
    if (length > helperwire::maxMessageBytes) {
        throw HelperTransportError(HelperTransportError::Kind::oversized,
                                   "Nachricht zu groß (" + std::to_string(length) + " Bytes)");
    }
    // Grown step by step as the bytes come: a peer that announces a large frame and sends nothing
    // costs nothing.
    std::string text;
    while (text.size() < length) {
        const std::size_t done = text.size();
        // For a length of 150000, the buffer grows to 65536, then 131072, then 150000 bytes.
        text.resize(done + std::min<std::size_t>(length - done, helperwire::receiveStepBytes));
        // A false return is impossible here because an end mid-frame throws, so the result is
        // ignored.
        readExactly(text.data() + done, text.size() - done, false);
    }
    try {
        // The strict parser refuses ill-formed UTF-8 as well as broken JSON.
        return support::parseOutsideJson<Json>(text, helperwire::maxNestingDepth);
    } catch (const support::JsonNestingError&) {
        // Both parse failures are reported as malformed, which ends the connection.
        throw HelperTransportError(HelperTransportError::Kind::malformed,
                                   "Nachricht ist zu tief verschachtelt");
    } catch (const Json::exception&) {
        throw HelperTransportError(HelperTransportError::Kind::malformed, "Nachricht ist kein gültiges JSON");
    }
}

// An oversized message is reported as false like a failed write, rather than thrown.
bool FramedSocket::send(const Json& message) {
    std::string bytes;
    try {
        bytes = helperwire::frame(message);
    } catch (const HelperTransportError&) {
        return false;
    }
    return sendFrame(bytes);
}

bool FramedSocket::sendFrame(std::string_view bytes) {
    // The lock is held for the whole frame, so a concurrent sender cannot slip its bytes into the
    // middle of this one.
    std::lock_guard lock(sendMutex_);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a gone peer into an error return instead of SIGPIPE.
        const ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        // A return of 0 counts as failure so the loop cannot spin forever.
        if (sent <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// The descriptor stays open, so other threads still hold a valid fd. Only the destructor closes
// it.
void FramedSocket::shutdown() {
    ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace velmora::platform
