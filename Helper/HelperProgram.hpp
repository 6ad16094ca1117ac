#pragma once

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Shared/IdleMonitor.hpp"

namespace velmora::helper {

class HelperUsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The helper's command line. Its system root comes from here (or the default "/"), never from a client.
//   velmora-helper [--system-root DIR] [--idle-timeout SECONDS]
// The idle time is there for tests; launchd-style starts give none and get 300 s.
struct HelperOptions {
    std::filesystem::path systemRoot = "/";
    std::chrono::nanoseconds idleTimeout = shared::IdleMonitor::defaultTimeout;

    // Throws HelperUsageError with a German text.
    static HelperOptions parse(const std::vector<std::string>& arguments);
};

// Wires the helper together, listens (on the socket handed over by whoever started it, else on its own
// socket under the root's /var/run) and serves until the idle monitor ends the process. Returns only
// when the helper cannot start, with the exit status to end with.
int runHelper(const HelperOptions& options);

}  // namespace velmora::helper
