#pragma once

#include <memory>
#include <string>

#include "Platform/ServiceManager.hpp"

namespace ostrakit {

// A launch daemon that can be registered with the service manager.
//   status       → status()            (the service manager's code: 0 not registered, 1 enabled,
//                                        2 requires approval, 3 not found)
//   register()   → registerService()   ("register" is a reserved word in C++)
//   unregister() → unregisterService() (blocks until the service manager has finished)
// Errors are the service manager's (velmora::platform::ServiceManagerError), thrown unchanged.
class DaemonService {
  public:
    virtual ~DaemonService() = default;
    virtual int status() const = 0;
    virtual void registerService() = 0;
    virtual void unregisterService() = 0;
};

// The daemon of the running app whose property list has the given name; every call asks the service
// manager afresh for that name.
class SMAppDaemonService final : public DaemonService {
  public:
    SMAppDaemonService(std::shared_ptr<velmora::platform::ServiceManager> manager, std::string plistName);

    const std::string& plistName() const { return plistName_; }

    int status() const override;
    void registerService() override;
    void unregisterService() override;

  private:
    std::shared_ptr<velmora::platform::ServiceManager> manager_;
    std::string plistName_;
};

}  // namespace ostrakit
