/*
 * Implements `fdesetup status` by reading the FileVault section of the security state file and
 * printing one or two lines from its enabled, inProgress, deferred and percentCompleted fields.
 * Any other argument list prints usage and returns the usage exit status.
 */
#include "Simulator/Tools/FdesetupTool.hpp"

#include <cmath>
#include <cstdio>

#include "Simulator/SecurityState.hpp"
#include "Simulator/StateFile.hpp"
#include "Simulator/SystemTool.hpp"

namespace velmora::sim {

namespace {

// "42" or "42.5", as the tool writes its percentage.
std::string percent(double value) {
    char buffer[32];
    // A whole number prints with no decimals and anything else with two places, so 42.0 gives "42"
    // and 42.5 gives "42.50".
    if (value == std::floor(value)) {
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.2f", value);
    }
    return buffer;
}

}  // namespace

int FdesetupTool::run(const ToolCall& call) {
    if (call.arguments.size() != 1 || call.arguments[0] != "status") {
        call.err << "Usage: fdesetup <verb> <options>\n\n  status   Returns the current status of FileVault.\n";
        return SystemTool::exitUsage;
    }
    const auto state = SecurityState::fromJson(StateFile::read(call.root, SecurityState::fileName));
    const auto& vault = state.fileVault;
    // The deferral line appears only while the vault is not yet enabled; once enabled, the
    // deferred flag is ignored.
    if (vault.deferred && !vault.enabled) {
        call.out << "FileVault is Off, but will be enabled after the next restart.\n";
        return 0;
    }
    call.out << (vault.enabled || vault.inProgress ? "FileVault is On.\n" : "FileVault is Off.\n");
    // inProgress with enabled false reads as a decryption, yet the line above still says On.
    if (vault.inProgress) {
        call.out << (vault.enabled ? "Encryption" : "Decryption")
                 << " in progress: Percent completed = " << percent(vault.percentCompleted) << "\n";
    }
    return 0;
}

}  // namespace velmora::sim
