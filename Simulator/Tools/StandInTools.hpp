#pragma once

#include <optional>
#include <string_view>

#include "Simulator/Tools/ToolCall.hpp"

namespace velmora::sim {

// The stand-ins for the security, launch, permission and background-task tools. Every call is first appended to
// <root>/.simulator/tool-calls.jsonl (one JSON object a line: {"tool": Mac path, "arguments": […]}), so
// tests can tell which tools ran with what, then the fault switches (ToolFaults) get their say.
struct StandInTools {
    static constexpr const char* callLogFileName = "tool-calls.jsonl";

    // The exit status; nothing for a tool that is not played here.
    static std::optional<int> run(const ToolCall& call);
    // Whether the tool of this name ("launchctl") is played here.
    static bool plays(std::string_view name);
};

}  // namespace velmora::sim
