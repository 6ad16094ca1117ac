#pragma once

#include "Simulator/Tools/ToolCall.hpp"

namespace velmora::sim {

// softwareupdate --list: lists the recommended updates of /Library/Preferences/com.apple.SoftwareUpdate.plist
// and, like a successful search, stamps its LastSuccessfulDate and LastFullSuccessfulDate with now.
struct SoftwareupdateTool {
    // The exit status.
    static int run(const ToolCall& call);
};

}  // namespace velmora::sim
