#pragma once

#include "Simulator/Tools/ToolCall.hpp"

namespace velmora::sim {

// Spotlight's index tool over .simulator/spotlight.json: `mdutil -s <volume>` prints "<volume>:" and
// a line "\tIndexing enabled. " or "\tIndexing disabled."; `mdutil -i on|off <volume>` switches
// indexing and prints the same. Exit 0; anything else: usage, exit 64.
struct MdutilTool {
    // The exit status.
    static int run(const ToolCall& call);
};

}  // namespace velmora::sim
