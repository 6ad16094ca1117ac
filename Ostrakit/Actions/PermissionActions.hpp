#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "Ostrakit/Records/ActionPolicy.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"
#include "Shared/CommandRunning.hpp"

namespace ostrakit {

// Resets one privacy permission of one application; the coordinator and the removal executor hold it.
class PermissionResetting {
  public:
    virtual ~PermissionResetting() = default;
    virtual void reset(const PermissionGrant& grant, std::stop_token stop = {}) = 0;
};

// Resets a grant with the system's permission tool, after the policy allowed it. Whether the reset took
// effect is the fresh scan's to tell. Throws ActionError (refusal, tool exit other than 0) or the
// runner's CommandError unchanged.
class PermissionActions final : public PermissionResetting {
  public:
    static constexpr const char* tccutil = "/usr/bin/tccutil";

    PermissionActions(std::shared_ptr<const velmora::shared::CommandRunning> runner, ActionPolicy policy);

    void reset(const PermissionGrant& grant, std::stop_token stop = {}) override;

    // "kTCCServiceMicrophone" → "Microphone"; an identifier without the prefix stays as it is.
    static std::string tccutilServiceName(const std::string& service);
    // The System Settings pane of the grant's service.
    static std::optional<std::string> settingsURL(const PermissionGrant& grant);

  private:
    std::shared_ptr<const velmora::shared::CommandRunning> runner_;
    ActionPolicy policy_;
};

}  // namespace ostrakit
