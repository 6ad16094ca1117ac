#include "Simulator/Tools/StandInTools.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "Simulator/StateFile.hpp"
#include "Simulator/Tools/CsrutilTool.hpp"
#include "Simulator/Tools/DefaultsTool.hpp"
#include "Simulator/Tools/FdesetupTool.hpp"
#include "Simulator/Tools/LaunchctlTool.hpp"
#include "Simulator/Tools/MdfindTool.hpp"
#include "Simulator/Tools/MdutilTool.hpp"
#include "Simulator/Tools/ProfilesTool.hpp"
#include "Simulator/Tools/SfltoolTool.hpp"
#include "Simulator/Tools/SocketfilterfwTool.hpp"
#include "Simulator/Tools/SoftwareupdateTool.hpp"
#include "Simulator/Tools/SpctlTool.hpp"
#include "Simulator/Tools/TccutilTool.hpp"
#include "Simulator/Tools/ToolFaults.hpp"
#include "Simulator/Tools/XprotectTool.hpp"

namespace velmora::sim {

namespace {

// One write with O_APPEND: lines of concurrent tools never interleave.
void logCall(const ToolCall& call) {
    // ordered_json keeps "tool" before "arguments" in each line; the log records macPath, while
    // dispatch uses name.
    nlohmann::ordered_json entry;
    entry["tool"] = call.macPath;
    entry["arguments"] = call.arguments;
    const std::string line = entry.dump() + "\n";
    const auto path = StateFile::path(call.root, StandInTools::callLogFileName);
    // O_NOFOLLOW refuses a symbolic link at the log path. If the open fails, nothing is logged,
    // and a short write is ignored.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
        [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
        ::close(fd);
    }
}

}  // namespace

namespace {

using Tool = int (*)(const ToolCall&);

// Names are distinct, so order does not matter; an entry added here is both reported by plays and
// dispatched by run.
constexpr std::pair<std::string_view, Tool> tools[] = {
    {"launchctl", &LaunchctlTool::run},
    {"socketfilterfw", &SocketfilterfwTool::run},
    {"spctl", &SpctlTool::run},
    {"defaults", &DefaultsTool::run},
    {"softwareupdate", &SoftwareupdateTool::run},
    {"xprotect", &XprotectTool::run},
    {"sfltool", &SfltoolTool::run},
    {"mdfind", &MdfindTool::run},
    {"mdutil", &MdutilTool::run},
    {"tccutil", &TccutilTool::run},
    {"fdesetup", &FdesetupTool::run},
    {"csrutil", &CsrutilTool::run},
    {"profiles", &ProfilesTool::run},
};

}  // namespace

bool StandInTools::plays(std::string_view name) {
    for (const auto& [candidate, tool] : tools) {
        if (candidate == name) {
            return true;
        }
    }
    return false;
}

std::optional<int> StandInTools::run(const ToolCall& call) {
    // Logged before the fault check and before the name is looked up, so faulted calls and names
    // not played here also appear in the log.
    logCall(call);
    // A broken state file is the tool's failure, with a message, not a crash.
    try {
        // A fault answers before the tool runs, so the tool's state is left untouched.
        if (const auto faulted = ToolFaults::apply(call)) {
            return faulted;
        }
        for (const auto& [name, tool] : tools) {
            if (call.name == name) {
                return tool(call);
            }
        }
    } catch (const std::exception& error) {
        call.err << call.name << ": " << error.what() << "\n";
        return 1;
    }
    // Nothing only when no table entry matches; a thrown exception gives 1 instead.
    return std::nullopt;
}

}  // namespace velmora::sim
