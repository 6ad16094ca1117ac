#pragma once

#include <chrono>
#include <memory>
#include <stop_token>

#include "Ostrakit/Actions/ActionOutcome.hpp"
#include "Ostrakit/Actions/SecurityAction.hpp"
#include "Ostrakit/HelperClient/PrivilegedSecurityControlling.hpp"
#include "Ostrakit/Records/Snapshot.hpp"
#include "Shared/CommandRunning.hpp"
#include "Support/Date.hpp"

namespace ostrakit {

// Performs one security action; the coordinator holds it.
class SecurityControlling {
  public:
    virtual ~SecurityControlling() = default;
    virtual void perform(SecurityAction action, std::stop_token stop = {}) = 0;
};

// Hardening through the helper, after it confirmed protocol version 2; the update search with
// "softwareupdate --list" as the user, 180 s at most.
//
// Errors: ActionError::commandFailed for an outdated helper, a failed hardening (the helper client's
// text), a failed or silent update search; the helper's version query errors, the runner's launch
// failure and cancellation pass unchanged.
class SecurityActions final : public SecurityControlling {
  public:
    static constexpr std::int64_t currentProtocolVersion = 2;
    static constexpr std::chrono::seconds updateSearchTimeout{180};

    SecurityActions(std::shared_ptr<PrivilegedSecurityControlling> privileged,
                    std::shared_ptr<const velmora::shared::CommandRunning> runner);

    void perform(SecurityAction action, std::stop_token stop = {}) override;

  private:
    void searchForUpdates(std::stop_token stop) const;

    std::shared_ptr<PrivilegedSecurityControlling> privileged_;
    std::shared_ptr<const velmora::shared::CommandRunning> runner_;
};

// Judges an action from the fresh scan taken after it.
struct SecurityActionVerification {
    // `since`: when the coordinator accepted the request. With acceptingGoodState, current XProtect
    // definitions count although none was installed: the confirmation of a successful action; without
    // it, the test whether a failed action took effect all the same.
    static bool isConfirmed(SecurityAction action, const Snapshot& snapshot, velmora::support::Date since,
                            bool acceptingGoodState);
    // Always doneButUnverified: what to check, and where.
    static ActionOutcome unverifiedOutcome(SecurityAction action);
};

}  // namespace ostrakit
