/*
 * Looks up a fault entry for the call in the faults state file and, when one applies, plays it out
 * in place of the tool.
 */
#include "Simulator/Tools/ToolFaults.hpp"

#include <signal.h>
#include <unistd.h>

#include "Simulator/StateFile.hpp"

namespace velmora::sim {

std::optional<int> ToolFaults::apply(const ToolCall& call) {
    const auto faults = StateFile::read(call.root, fileName);
    if (!faults.is_object()) {
        return std::nullopt;
    }
    const nlohmann::ordered_json* fault = nullptr;
    if (!call.arguments.empty()) {
        // "launchctl bootout" is tried before "launchctl". An existing key whose value is not an
        // object yields nothing, even when the name-only key would match.
        const std::string key = call.name + " " + call.arguments.front();
        if (faults.contains(key)) {
            fault = &faults[key];
        }
    }
    if (fault == nullptr && faults.contains(call.name)) {
        fault = &faults[call.name];
    }
    if (fault == nullptr || !fault->is_object()) {
        return std::nullopt;
    }
    if (fault->value("ignoreSigterm", false)) {
        ::signal(SIGTERM, SIG_IGN);
    }
    // Flushed so the output is visible while the process hangs.
    call.out << fault->value("stdout", std::string()) << std::flush;
    call.err << fault->value("stderr", std::string()) << std::flush;
    if (fault->value("hang", false)) {
        for (;;) {
            ::pause();
        }
    }
    // value() throws on a non-integer "exitCode", which the caller reports as exit 1.
    return fault->value("exitCode", 0);
}

}  // namespace velmora::sim
