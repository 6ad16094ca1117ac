/*
 * Implements `profiles status -type enrollment` from the deviceManagement section of the security
 * state file, printing two or three lines.
 */
#include "Simulator/Tools/ProfilesTool.hpp"

#include "Simulator/SecurityState.hpp"
#include "Simulator/StateFile.hpp"
#include "Simulator/SystemTool.hpp"

namespace velmora::sim {

int ProfilesTool::run(const ToolCall& call) {
    const auto& args = call.arguments;
    if (args.size() != 3 || args[0] != "status" || args[1] != "-type") {
        call.err << "Usage: profiles <command> [options]\n  status  -type enrollment\n";
        return SystemTool::exitUsage;
    }
    // The command shape is correct but the type is unknown, so this reports an unsupported type
    // with exit 1 rather than usage.
    if (args[2] != "enrollment") {
        call.err << "profiles: the type '" << args[2] << "' is not supported for the status command.\n";
        return 1;
    }
    const auto management =
        SecurityState::fromJson(StateFile::read(call.root, SecurityState::fileName)).deviceManagement;
    // DEP reads Yes only when the device is enrolled as well, so a viaDEP flag without enrollment
    // prints No. userApproved matters only when enrolled.
    call.out << "Enrolled via DEP: " << (management.enrolled && management.viaDEP ? "Yes" : "No") << "\n";
    call.out << "MDM enrollment: "
             << (!management.enrolled ? "No" : management.userApproved ? "Yes (User Approved)" : "Yes") << "\n";
    if (management.enrolled && management.server) {
        call.out << "MDM server: " << *management.server << "\n";
    }
    return 0;
}

}  // namespace velmora::sim
