#pragma once

#include <cstdint>
#include <stop_token>

#include "Shared/SecurityHardening.hpp"

namespace ostrakit {

// What the security actions ask of the privileged helper. Calls block and throw as those of
// PrivilegedAutostartControlling.
class PrivilegedSecurityControlling {
  public:
    virtual ~PrivilegedSecurityControlling() = default;

    // The helper's protocol version; the current protocol is 2.
    virtual std::int64_t protocolVersion() = 0;
    virtual void harden(velmora::shared::SecurityHardening hardening, std::stop_token stop = {}) = 0;
};

}  // namespace ostrakit
