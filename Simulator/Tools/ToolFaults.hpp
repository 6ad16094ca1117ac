#pragma once

#include <optional>

#include "Simulator/Tools/ToolCall.hpp"

namespace velmora::sim {

// Fault switches for tests, in <root>/.simulator/faults.json: an object keyed by the tool's name and
// its first argument ("launchctl bootout", "socketfilterfw --getglobalstate"), or by the name alone
// ("sfltool"), the longer key winning. A matching entry replaces what the tool would do:
//
//   {"launchctl bootout": {"stdout": "…", "stderr": "…", "exitCode": 5, "hang": false, "ignoreSigterm":
//   false}}
//
// The tool writes "stdout" and "stderr" (default empty), ignores SIGTERM when "ignoreSigterm" is true,
// then either blocks until it is killed ("hang": true) or exits with "exitCode" (default 0). Nothing
// of the simulated state changes.
struct ToolFaults {
    static constexpr const char* fileName = "faults.json";

    // The exit status when a fault took the call over; nothing when the tool should run as usual.
    static std::optional<int> apply(const ToolCall& call);
};

}  // namespace velmora::sim
