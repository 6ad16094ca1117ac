#pragma once

#include "Simulator/Tools/ToolCall.hpp"

namespace velmora::sim {

// xprotect over .simulator/security.json: "version" (with "--json" the JSON object the posture scan
// reads) and "update", which always finds a newer version: the number goes up by one and the install
// date becomes now.
struct XprotectTool {
    // The exit status.
    static int run(const ToolCall& call);
};

}  // namespace velmora::sim
