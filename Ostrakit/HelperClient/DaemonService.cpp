#include "Ostrakit/HelperClient/DaemonService.hpp"

namespace ostrakit {

// Forwards each daemon call to the shared service manager under the stored property list name and
// keeps no state of its own, so status() reports the manager's answer at the time of the call.
SMAppDaemonService::SMAppDaemonService(std::shared_ptr<velmora::platform::ServiceManager> manager,
                                       std::string plistName)
    : manager_(std::move(manager)), plistName_(std::move(plistName)) {}

int SMAppDaemonService::status() const {
    return manager_->daemonStatus(plistName_);
}

void SMAppDaemonService::registerService() {
    manager_->registerDaemon(plistName_);
}

void SMAppDaemonService::unregisterService() {
    manager_->unregisterDaemon(plistName_);
}

}  // namespace ostrakit
