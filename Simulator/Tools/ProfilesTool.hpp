#pragma once

#include "Simulator/Tools/ToolCall.hpp"

namespace velmora::sim {

// The configuration-profile tool over .simulator/security.json: `status -type enrollment` prints
// "Enrolled via DEP: Yes|No", "MDM enrollment: Yes (User Approved)|Yes|No" and, when enrolled,
// "MDM server: <url>"; exit 0.
struct ProfilesTool {
    static int run(const ToolCall& call);
};

}  // namespace velmora::sim
