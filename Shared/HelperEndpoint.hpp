#pragma once

#include <string>

#include "Shared/VelmoraIdentity.hpp"

namespace velmora::shared {

// Where the helper's service is reached: a Unix socket named after the Mach service, in the system's
// run folder, which only root may write to. Whoever can reach the folder may connect; the helper decides
// per connection.
struct HelperEndpoint {
    // A Mac path, mapped into the system root by whoever binds or connects.
    static std::string socketPath() {
        return "/var/run/" + std::string(VelmoraIdentity::helperMachServiceName) + ".sock";
    }
};

}  // namespace velmora::shared
