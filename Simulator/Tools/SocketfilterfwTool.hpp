#pragma once

#include "Simulator/Tools/ToolCall.hpp"

namespace velmora::sim {

// The application firewall tool over .simulator/security.json: --getglobalstate, --getstealthmode,
// --setglobalstate on|off, --setstealthmode on|off, any number of them in one call, in order.
struct SocketfilterfwTool {
    // The exit status.
    static int run(const ToolCall& call);
};

}  // namespace velmora::sim
