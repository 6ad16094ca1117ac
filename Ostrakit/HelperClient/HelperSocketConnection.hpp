#pragma once

#include <functional>
#include <memory>

#include "Ostrakit/HelperClient/HelperClientConnection.hpp"
#include "Platform/HelperConnection.hpp"
#include "Platform/SystemRoot.hpp"

namespace ostrakit {

// The helper connection over the helper's Unix socket, as the XPC system would give it to the app.
//
// resume() connects on a thread of its own (the service may first have to be started on demand), so
// neither it nor a send ever blocks the caller; messages sent before the connection stands wait for it.
// Before the first message goes out, the process at the other end must run code that satisfies the
// helper's code requirement; otherwise the connection fails, as XPC refuses a peer that does not
// satisfy the connection's requirement. Replies are checked against the interface: a reply of another
// shape ends the connection.
//
// Error descriptions (the reasons of HelperClientError::unavailable): the connector's text when the
// service cannot be reached, "Gegenstelle ist nicht der signierte Helper", "Verbindung zum Helper
// beendet" (the helper closed it, also when it refused us), "Antwort des Helpers ist fehlerhaft",
// "Verbindung ungültig" (invalidated here).
class HelperSocketConnection final : public HelperClientConnection {
  public:
    // Throws velmora::platform::HelperConnectionError with a German reason.
    using Connector = std::function<std::unique_ptr<velmora::platform::HelperConnection>()>;
    // Whether the peer is the signed helper.
    using PeerCheck = std::function<bool(const velmora::platform::HelperConnection&)>;

    HelperSocketConnection(Connector connect, PeerCheck peerIsHelper);
    ~HelperSocketConnection() override;

    // The app's connection: the helper's Mach service at its socket in the root, started on demand by
    // the service manager's launcher, checked against VelmoraIdentity::helperCodeRequirement().
    static std::shared_ptr<HelperSocketConnection> toHelper(
        std::shared_ptr<const velmora::platform::SystemRoot> root);

    void setRemoteObjectInterface(velmora::shared::HelperXPC::Interface interface) override;
    void setInvalidationHandler(std::function<void()> handler) override;
    void resume() override;
    void invalidate() override;
    std::shared_ptr<velmora::shared::VelmoraHelperXPC> remoteObjectProxy(ErrorHandler errorHandler) override;

    struct Core;

  private:
    std::shared_ptr<Core> core_;
};

}  // namespace ostrakit
