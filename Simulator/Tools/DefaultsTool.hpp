#pragma once

#include "Simulator/Tools/ToolCall.hpp"

namespace velmora::sim {

// defaults read and write on a domain given as a path ("/Library/Preferences/com.apple.SoftwareUpdate"
// is that path plus ".plist"), keeping the file's format (new files binary, as the Mac writes them).
// Values: -bool, -int, -float, -string, or a bare string.
struct DefaultsTool {
    // The exit status.
    static int run(const ToolCall& call);
};

}  // namespace velmora::sim
