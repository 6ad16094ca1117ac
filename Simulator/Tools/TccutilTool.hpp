#pragma once

#include "Simulator/Tools/ToolCall.hpp"

namespace velmora::sim {

// The permission tool, only as the app uses it: exactly "reset <Service> <bundle identifier>". It
// deletes the rows of service "kTCCService<Service>" (every service for "All") of that bundle
// identifier from the console user's and the system's permission database, and prints
// "Successfully reset <Service> approval status for <bundle identifier>". A bundle identifier that
// the simulated LaunchServices registry does not know fails as on the Mac (exit 1, nothing deleted);
// any other shape of call is a usage error (64).
struct TccutilTool {
    // The exit status.
    static int run(const ToolCall& call);
};

}  // namespace velmora::sim
