/*
 * Answers csrutil calls from the simulated Mac's security state. The argument checks come first,
 * so a refused or malformed call never reads the state file.
 */
#include "Simulator/Tools/CsrutilTool.hpp"

#include "Simulator/SecurityState.hpp"
#include "Simulator/StateFile.hpp"
#include "Simulator/SystemTool.hpp"

namespace velmora::sim {

int CsrutilTool::run(const ToolCall& call) {
    const auto& args = call.arguments;
    // Tested before the usage check so that "csrutil disable" gets the Recovery OS refusal with
    // exit 1. With any extra argument, such as "disable now", it falls through to usage.
    if (args.size() == 1 && (args[0] == "enable" || args[0] == "disable" || args[0] == "clear")) {
        call.err << "csrutil: This tool needs to be executed from Recovery OS.\n";
        return 1;
    }
    // A lone unknown command, no arguments, or several arguments all land here.
    if (args.size() != 1 || args[0] != "status") {
        call.err << "usage: csrutil <command>\nModify the System Integrity Protection configuration. All "
                    "configuration changes apply to the entire machine.\nAvailable commands:\n\n    clear\n"
                    "        Clear the existing configuration.\n    disable\n        Disable the protection on "
                    "the machine.\n    enable\n        Enable the protection on the machine.\n    status\n"
                    "        Display the current configuration.\n";
        return SystemTool::exitUsage;
    }
    // StateFile::read throws SimulatorError for malformed JSON, and this method lets it propagate.
    const auto state = SecurityState::fromJson(StateFile::read(call.root, SecurityState::fileName));
    // The custom flag wins: when it is set, systemIntegrityProtection is not consulted.
    if (!state.systemIntegrityCustom) {
        call.out << "System Integrity Protection status: "
                 << (state.systemIntegrityProtection ? "enabled" : "disabled") << ".\n";
        return 0;
    }
    // The per-protection lines are fixed text, not read from the state.
    call.out << "System Integrity Protection status: unknown (Custom Configuration).\n\n"
                "Configuration:\n"
                "\tApple Internal: disabled\n"
                "\tKext Signing: disabled\n"
                "\tFilesystem Protections: enabled\n"
                "\tDebugging Restrictions: disabled\n"
                "\tDTrace Restrictions: enabled\n"
                "\tNVRAM Protections: enabled\n"
                "\tBaseSystem Verification: enabled\n"
                "\tBoot-arg Restrictions: enabled\n"
                "\tKernel Integrity Protections: enabled\n"
                "\tAuthenticated Root Requirement: enabled\n\n"
                "This is an unsupported configuration, likely to break in the future and leave your machine "
                "in an unknown state.\n";
    return 0;
}

}  // namespace velmora::sim
