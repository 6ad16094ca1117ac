#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora::app {

// What the command line and the environment tell the app before anything else starts.
struct LaunchOptions {
    std::string systemRoot = "/";

    // Reads `--system-root DIR` (or `--system-root=DIR`), falling back to the value of
    // VELMORA_SYSTEM_ROOT and then to "/". Returns a German message for a bad command line.
    static LaunchOptions parse(const std::vector<std::string>& arguments, const char* environmentRoot,
                               std::string& error);
};

}  // namespace velmora::app
