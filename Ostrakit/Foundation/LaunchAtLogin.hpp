#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "Platform/ServiceManager.hpp"
#include "Support/RawValueEnum.hpp"

namespace ostrakit {

enum class LoginItemStatus {
    enabled,
    disabled,
    // Registered, but the user must still allow it in System Settings.
    requiresApproval,
};

// The service manager's registration of the app's own login item.
//   status       → status()
//   register()   → registerService()    ("register" is a reserved word in C++)
//   unregister() → unregisterService()  (completes before it returns)
// Errors are thrown as the service manager reports them.
class AppServiceRegistration {
  public:
    virtual ~AppServiceRegistration() = default;
    // The service manager's integer code: 0 not registered, 1 enabled, 2 requires approval, 3 not found.
    virtual int status() const = 0;
    virtual void registerService() = 0;
    virtual void unregisterService() = 0;
};

// The main-app service of the running application.
class MainAppServiceRegistration final : public AppServiceRegistration {
  public:
    explicit MainAppServiceRegistration(std::shared_ptr<velmora::platform::ServiceManager> manager);

    int status() const override;
    void registerService() override;
    void unregisterService() override;

  private:
    std::shared_ptr<velmora::platform::ServiceManager> manager_;
};

// Turns the "open at login" switch into the right register or unregister call. A registered item that
// still waits for approval counts as on: switching on leaves it, switching off unregisters it.
struct LaunchAtLogin {
    std::shared_ptr<AppServiceRegistration> service;

    // 1 enabled, 2 requires approval, every other code disabled.
    static LoginItemStatus statusFor(int code);

    // Read from the service at each access.
    LoginItemStatus status() const { return statusFor(service->status()); }
    // Blocks until an unregistration has completed. An error of the service reaches the caller
    // unchanged, and the status is then not read again.
    LoginItemStatus setEnabled(bool enabled) const;
};

}  // namespace ostrakit

template <>
struct velmora::support::RawValueTraits<ostrakit::LoginItemStatus> {
    static constexpr std::string_view typeName = "LoginItemStatus";
    static constexpr std::array cases{
        std::pair{ostrakit::LoginItemStatus::enabled, std::string_view{"enabled"}},
        std::pair{ostrakit::LoginItemStatus::disabled, std::string_view{"disabled"}},
        std::pair{ostrakit::LoginItemStatus::requiresApproval, std::string_view{"requiresApproval"}},
    };
};
