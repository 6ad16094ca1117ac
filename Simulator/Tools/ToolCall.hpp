#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Platform/SystemRoot.hpp"

namespace velmora::sim {

// One run of a stand-in tool: which tool, on which simulated Mac, with what, and where its two
// output streams go. Every stand-in is a function of this and the root's files and state.
struct ToolCall {
    // Host path of the simulated Mac, and the same as a SystemRoot for the tool's Mac paths.
    std::filesystem::path root;
    std::shared_ptr<const platform::SystemRoot> systemRoot;
    // "launchctl", "/bin/launchctl".
    std::string name;
    std::string macPath;
    std::vector<std::string> arguments;
    std::ostream& out;
    std::ostream& err;
};

}  // namespace velmora::sim
