#pragma once

#include <string>

namespace ostrakit {

// The core module's own name for the log subsystem every logger of the core writes under.
struct Ostrakit {
    static const std::string& subsystem();
};

}  // namespace ostrakit
