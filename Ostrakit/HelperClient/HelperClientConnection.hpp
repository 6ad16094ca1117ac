#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Shared/HelperXPC.hpp"
#include "Shared/VelmoraHelperXPC.hpp"

namespace ostrakit {

// The client's connection to the helper's service, shaped as an XPC connection is used:
//   remoteObjectInterface = …                 → setRemoteObjectInterface(interface)
//   invalidationHandler = …                   → setInvalidationHandler(handler)
//   resume() / invalidate()                   → resume() / invalidate()
//   remoteObjectProxyWithErrorHandler:(…)     → remoteObjectProxy(errorHandler)
//
// Every message sent through a proxy ends in exactly one of two ways: its reply block runs, or the
// proxy's error handler runs with a German description of what failed (no connection, the helper was
// refused or is not the signed helper, the connection ended before the reply). Both may run on any
// thread. The invalidation handler runs once when the connection can no longer be used, whoever
// ended it.
class HelperClientConnection {
  public:
    using ErrorHandler = std::function<void(const std::string& description)>;

    virtual ~HelperClientConnection() = default;

    virtual void setRemoteObjectInterface(velmora::shared::HelperXPC::Interface interface) = 0;
    virtual void setInvalidationHandler(std::function<void()> handler) = 0;
    // Lets messages flow; must not block.
    virtual void resume() = 0;
    virtual void invalidate() = 0;
    // Sending through the proxy must not block either. nullptr when the connection has no proxy of the
    // protocol's type (no interface was set).
    virtual std::shared_ptr<velmora::shared::VelmoraHelperXPC> remoteObjectProxy(
        ErrorHandler errorHandler) = 0;
};

}  // namespace ostrakit
