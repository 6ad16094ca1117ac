/*
 * Forwards the login-item registration to the platform service manager and turns its integer codes
 * into LoginItemStatus. setEnabled calls register or unregister only when the current state
 * differs from the wanted one.
 */
#include "Ostrakit/Foundation/LaunchAtLogin.hpp"

namespace ostrakit {

using velmora::platform::ServiceManager;

MainAppServiceRegistration::MainAppServiceRegistration(std::shared_ptr<ServiceManager> manager)
    : manager_(std::move(manager)) {}

int MainAppServiceRegistration::status() const {
    return manager_->mainAppStatus();
}

void MainAppServiceRegistration::registerService() {
    manager_->registerMainApp();
}

void MainAppServiceRegistration::unregisterService() {
    manager_->unregisterMainApp();
}

LoginItemStatus LaunchAtLogin::statusFor(int code) {
    switch (code) {
        case ServiceManager::enabled:
            return LoginItemStatus::enabled;
        case ServiceManager::requiresApproval:
            return LoginItemStatus::requiresApproval;
        default:
            return LoginItemStatus::disabled;
    }
}

LoginItemStatus LaunchAtLogin::setEnabled(bool enabled) const {
    const int code = service->status();
    // Code 2 counts as registered: switching on then makes no call and returns requiresApproval
    // again, while switching off unregisters.
    const bool registered = code == ServiceManager::enabled || code == ServiceManager::requiresApproval;
    if (registered && !enabled) {
        service->unregisterService();
    } else if (!registered && enabled) {
        service->registerService();
    }
    // The status is read again after the change rather than assumed.
    return status();
}

}  // namespace ostrakit
