#pragma once

#include "Simulator/Tools/ToolCall.hpp"

namespace velmora::sim {

// launchctl over .simulator/launchd.json: enable, disable, bootout, bootstrap, print (a domain or one
// service) and print-disabled, with the output layout and exit statuses of the real tool (113 for a
// service that is not loaded).
struct LaunchctlTool {
    // The exit status.
    static int run(const ToolCall& call);
};

}  // namespace velmora::sim
