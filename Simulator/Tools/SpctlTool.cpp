/*
 * Simulates spctl over the security state file. It reads SecurityState once, then either reports
 * the gatekeeper flag or sets it and writes the whole state back.
 */
#include "Simulator/Tools/SpctlTool.hpp"

#include "Simulator/SecurityState.hpp"
#include "Simulator/StateFile.hpp"
#include "Simulator/SystemTool.hpp"

namespace velmora::sim {

int SpctlTool::run(const ToolCall& call) {
    // Every form takes exactly one option; zero or several print the usage and return exitUsage.
    if (call.arguments.size() != 1) {
        call.err << "System Policy Basic Usage:\n       spctl --status\n       spctl --global-enable\n"
                    "       spctl --global-disable\n";
        return SystemTool::exitUsage;
    }
    const std::string& option = call.arguments[0];
    auto state = SecurityState::fromJson(StateFile::read(call.root, SecurityState::fileName));
    if (option == "--status") {
        call.out << (state.gatekeeper ? "assessments enabled\n" : "assessments disabled\n");
        return state.gatekeeper ? 0 : 1;
    }
    if (option == "--global-enable" || option == "--master-enable" || option == "--global-disable" ||
        option == "--master-disable") {
        // Each of the four accepted options ends in either "-enable" or "-disable", so the suffix
        // alone decides the new value.
        state.gatekeeper = option.ends_with("-enable");
        StateFile::write(call.root, SecurityState::fileName, state.toJson());
        return 0;
    }
    call.err << "spctl: unrecognized option " << option << "\n";
    return SystemTool::exitUsage;
}

}  // namespace velmora::sim
