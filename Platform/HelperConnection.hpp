#pragma once

#include <chrono>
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

class HelperConnectionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The client side of a helper connection: sends requests in the wire form of HelperTransport.hpp and
// matches the replies to them by id, with any number in flight. One reader thread per connection
// delivers the replies; reply handlers run on it and must not block.
//
// A reply that names no request in flight, or anything else the helper sends that breaks the wire form,
// ends the connection. When the connection ends, every request still waiting gets its handler called
// without values, then the invalidation handler runs; later requests get the same at once.
class HelperConnection {
  public:
    // nullopt: the connection ended before the reply came.
    using ReplyHandler = std::function<void(std::optional<support::Json> values)>;

    // Throws HelperConnectionError when nothing listens at the socket or it cannot be reached.
    static std::unique_ptr<HelperConnection> connect(const std::filesystem::path& socketPath);
    // Ends the connection (pending handlers and the invalidation handler run) and joins the reader.
    ~HelperConnection();
    HelperConnection(const HelperConnection&) = delete;
    HelperConnection& operator=(const HelperConnection&) = delete;

    // Whether the process serving the socket runs code that satisfies the requirement (as the app checks
    // its helper). False also when the peer cannot be identified.
    bool peerSatisfies(const CodeSigning& codeSigning, const CodeRequirement& requirement) const;

    void setInvalidationHandler(std::function<void()> handler);
    void send(const std::string& selector, support::Json arguments, ReplyHandler handler);
    // Sends and waits at most `limit` (real time) for the reply; nullopt when the connection ended or the
    // limit passed first.
    std::optional<support::Json> call(const std::string& selector, support::Json arguments,
                                      std::chrono::milliseconds limit);
    void invalidate();
    bool isValid() const;

    struct Core;

  private:
    explicit HelperConnection(std::shared_ptr<Core> core) : core_(std::move(core)) {}

    std::shared_ptr<Core> core_;
};

}  // namespace velmora::platform
