#pragma once

#include "Simulator/Tools/ToolCall.hpp"

namespace velmora::sim {

// sfltool dumpbtm: the background-task records of .simulator/btm.json in the dump layout, one
// "Records for UID" section per user.
struct SfltoolTool {
    // The exit status.
    static int run(const ToolCall& call);
};

}  // namespace velmora::sim
