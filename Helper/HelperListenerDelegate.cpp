/*
 * Admits or refuses each new connection by the peer's effective user. On each accepted one it
 * exports a fresh interface object over the one shared service, and it holds an idle-monitor
 * activity until that connection is invalidated.
 */
#include "Helper/HelperListenerDelegate.hpp"

#include "Shared/HelperXPC.hpp"
#include "Shared/HelperXPCExport.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Support/Log.hpp"

namespace velmora::helper {

namespace {

const support::Logger& xpcLog() {
    static const support::Logger logger(std::string(shared::VelmoraIdentity::subsystem), "xpc");
    return logger;
}

}  // namespace

HelperListenerDelegate::HelperListenerDelegate(std::shared_ptr<shared::VelmoraHelperXPC> service,
                                               Authorization isAuthorized,
                                               std::shared_ptr<shared::IdleMonitor> idleMonitor)
    : service_(std::move(service)),
      isAuthorized_(std::move(isAuthorized)),
      idleMonitor_(std::move(idleMonitor)) {}

bool HelperListenerDelegate::shouldAcceptNewConnection(platform::HelperListenerConnection& connection) {
    const pid_t pid = connection.processIdentifier();
    const uid_t euid = connection.effectiveUserIdentifier();
    // A refused connection gets no exported object, is never resumed and begins no activity.
    if (!isAuthorized_(euid)) {
        xpcLog().error("XPC-Verbindung abgelehnt, kein Administrator: PID {}, EUID {}", pid, euid);
        return false;
    }
    connection.setExportedObject(
        std::make_shared<shared::HelperXPCExport>(shared::HelperXPC::makeInterface(), service_));
    if (idleMonitor_) {
        auto activity = idleMonitor_->beginActivity();
        // The lambda captures the activity by value, so it stays begun until the invalidation
        // handler ends it.
        connection.setInvalidationHandler([activity] { activity->end(); });
    }
    // Resumed last, once the exported object and the invalidation handler are both in place.
    connection.resume();
    xpcLog().notice("XPC-Verbindung angenommen: PID {}, EUID {}", pid, euid);
    return true;
}

}  // namespace velmora::helper
