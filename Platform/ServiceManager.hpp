#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "Platform/SystemRoot.hpp"

namespace velmora::platform {

class ServiceManagerError : public std::runtime_error {
  public:
    enum class Kind {
        // Unregistering an item the service manager does not know (kSMErrorJobNotFound).
        jobNotFound,
        // The registration state cannot be read or written.
        stateUnavailable,
    };

    ServiceManagerError(Kind kind, std::string message) : std::runtime_error(std::move(message)), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// The system's service manager (ServiceManagement). Status codes are the service manager's own:
// 0 not registered, 1 enabled, 2 requires approval, 3 not found.
class ServiceManager {
  public:
    static constexpr int notRegistered = 0;
    static constexpr int enabled = 1;
    static constexpr int requiresApproval = 2;
    static constexpr int notFound = 3;

    virtual ~ServiceManager() = default;

    // The running application's own login item (SMAppService.mainApp): status, register, unregister.
    virtual int mainAppStatus() const = 0;
    // Throws ServiceManagerError.
    virtual void registerMainApp() = 0;
    // Completes before it returns (the platform's completion callback is awaited). Throws
    // ServiceManagerError.
    virtual void unregisterMainApp() = 0;
};

// Registrations of the simulated Mac in .simulator/services.json. Login items sit under "loginItems" by
// the app's bundle identifier; registering gives "enabled", or "requiresApproval" while the switch
// "loginItemsRequireApproval" is on (docs/simulated-mac.md).
class SimulatedServiceManager : public ServiceManager {
  public:
    SimulatedServiceManager(std::shared_ptr<const SystemRoot> root, std::string appBundleIdentifier);

    int mainAppStatus() const override;
    void registerMainApp() override;
    void unregisterMainApp() override;

  protected:
    static constexpr const char* stateFileName = "services.json";
    const std::shared_ptr<const SystemRoot>& root() const { return root_; }

  private:
    std::shared_ptr<const SystemRoot> root_;
    std::string appBundleIdentifier_;
};

}  // namespace velmora::platform
