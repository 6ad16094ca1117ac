#pragma once

#include "Simulator/Tools/ToolCall.hpp"

namespace velmora::sim {

// Gatekeeper's tool over .simulator/security.json: --status ("assessments enabled", exit 0; or
// "assessments disabled", exit 1, as the real tool reports the off state), --global-enable and
// --global-disable (also under their old names --master-enable and --master-disable).
struct SpctlTool {
    // The exit status.
    static int run(const ToolCall& call);
};

}  // namespace velmora::sim
