#pragma once

#include "Simulator/Tools/ToolCall.hpp"

namespace velmora::sim {

// System Integrity Protection's tool over .simulator/security.json: `status` prints
// "System Integrity Protection status: enabled." or "… disabled.", or for a custom configuration
// "… unknown (Custom Configuration)." with the list of protections and the tool's warning; exit 0.
// Everything else needs the recovery system, as on a Mac.
struct CsrutilTool {
    static int run(const ToolCall& call);
};

}  // namespace velmora::sim
