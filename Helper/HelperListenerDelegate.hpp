#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>

#include "Platform/HelperListener.hpp"
#include "Shared/IdleMonitor.hpp"
#include "Shared/VelmoraHelperXPC.hpp"

namespace velmora::helper {

// Decides which connections the helper serves, once the listener has found the peer's code acceptable:
// only those whose effective user is an administrator. An accepted connection exports the one service
// under the helper interface and keeps the helper from going idle while it is open.
class HelperListenerDelegate final : public platform::HelperListenerDelegate {
  public:
    // Safe to call from several threads at once.
    using Authorization = std::function<bool(uid_t effectiveUid)>;

    // `idleMonitor` may be null.
    HelperListenerDelegate(std::shared_ptr<shared::VelmoraHelperXPC> service, Authorization isAuthorized,
                           std::shared_ptr<shared::IdleMonitor> idleMonitor);

    bool shouldAcceptNewConnection(platform::HelperListenerConnection& connection) override;

  private:
    std::shared_ptr<shared::VelmoraHelperXPC> service_;
    Authorization isAuthorized_;
    std::shared_ptr<shared::IdleMonitor> idleMonitor_;
};

}  // namespace velmora::helper
