#pragma once

#include <memory>
#include <optional>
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
        // The daemon's property list is not in the app bundle (kSMErrorJobPlistNotFound).
        jobPlistNotFound,
        // The daemon's property list cannot be read or lacks what registering needs (kSMErrorInvalidPlist).
        invalidPlist,
        // Registered, but the user has not allowed it to run (kSMErrorLaunchDeniedByUser).
        launchDeniedByUser,
        // Registered already (kSMErrorAlreadyRegistered).
        alreadyRegistered,
    };

    ServiceManagerError(Kind kind, std::string message)
        : std::runtime_error(std::move(message)), kind_(kind) {}
    Kind kind() const { return kind_; }
    // The error's code in SMAppServiceErrorDomain.
    int code() const;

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

    // A launch daemon of the running application (SMAppService.daemon(plistName:)), whose property list
    // lies in the app bundle under Contents/Library/LaunchDaemons/<plistName>.
    virtual int daemonStatus(const std::string& plistName) const = 0;
    // Throws ServiceManagerError.
    virtual void registerDaemon(const std::string& plistName) = 0;
    // Completes before it returns; a running copy of the daemon has been told to end. Throws
    // ServiceManagerError.
    virtual void unregisterDaemon(const std::string& plistName) = 0;
    // Opens the login-items pane of System Settings, where the user approves daemons.
    virtual void openSystemSettingsLoginItems() = 0;
};

// Registrations of the simulated Mac in .simulator/services.json. Login items sit under "loginItems" by
// the app's bundle identifier; registering gives "enabled", or "requiresApproval" while the switch
// "loginItemsRequireApproval" is on (docs/simulated-mac.md).
//
// Daemons sit under "daemons" by the Label of their property list, which is read from the bundle at
// registration. Registering gives "requiresApproval", as on a Mac, unless "daemonsRequireApproval" is
// false; the simulator approves (Simulator/DaemonApproval.hpp). Without a main bundle no daemon
// property list is found. Unregistering ends a copy that MachServiceLauncher started.
class SimulatedServiceManager : public ServiceManager {
  public:
    // `mainBundlePath`: Mac path of the running application's bundle, empty when it runs outside one.
    SimulatedServiceManager(std::shared_ptr<const SystemRoot> root, std::string appBundleIdentifier,
                            std::string mainBundlePath = {});

    int mainAppStatus() const override;
    void registerMainApp() override;
    void unregisterMainApp() override;

    int daemonStatus(const std::string& plistName) const override;
    void registerDaemon(const std::string& plistName) override;
    void unregisterDaemon(const std::string& plistName) override;
    // Recorded in .simulator/services.json ("settingsOpened" counts the requests).
    void openSystemSettingsLoginItems() override;

  protected:
    static constexpr const char* stateFileName = "services.json";
    const std::shared_ptr<const SystemRoot>& root() const { return root_; }

  private:
    struct DaemonPlist;
    std::optional<DaemonPlist> readDaemonPlist(const std::string& plistName) const;

    std::shared_ptr<const SystemRoot> root_;
    std::string appBundleIdentifier_;
    std::string mainBundlePath_;
};

}  // namespace velmora::platform
