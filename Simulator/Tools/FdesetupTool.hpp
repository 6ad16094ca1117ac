#pragma once

#include "Simulator/Tools/ToolCall.hpp"

namespace velmora::sim {

// FileVault's tool over .simulator/security.json: `status` prints "FileVault is On." or "FileVault is
// Off.", a running conversion as a second line ("Encryption in progress: Percent completed = 42"), a
// deferred enabling as "FileVault is Off, but will be enabled after the next restart."; exit 0.
struct FdesetupTool {
    static int run(const ToolCall& call);
};

}  // namespace velmora::sim
