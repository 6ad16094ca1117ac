/*
 * Turns each SecurityHardening case into the tool commands the helper runs, an optional read-back
 * command with the parser that judges its output, and the time limits derived from both. stepCount
 * and timeout are computed from invocations and stateQuery, so adding a command or a read-back to
 * a case raises its limit without further edits. Every function switches over all five cases, and
 * each has a fallback after the switch for values outside the enumeration.
 */
#include "Shared/SecurityHardening.hpp"

#include "Shared/GatekeeperStatusOutput.hpp"
#include "Shared/SecurityTools.hpp"
#include "Shared/SocketFilterFirewallOutput.hpp"
#include "Shared/SoftwareUpdateKey.hpp"

namespace velmora::shared {

using Invocation = SecurityHardeningSteps::Invocation;

// No quoting is added, so an argument that holds a space cannot be told apart from two arguments;
// with no arguments the result is the executable alone.
std::string Invocation::commandLine() const {
    std::string line = executable;
    for (const auto& argument : arguments) {
        line += ' ';
        line += argument;
    }
    return line;
}

std::vector<Invocation> SecurityHardeningSteps::invocations(SecurityHardening hardening) {
    const std::string socketfilterfw{SecurityTools::socketfilterfw};
    switch (hardening) {
        case SecurityHardening::enableFirewall:
            return {{socketfilterfw, {"--setglobalstate", "on"}}};
        case SecurityHardening::enableStealthMode:
            return {{socketfilterfw, {"--setstealthmode", "on"}}};
        case SecurityHardening::enableGatekeeper:
            return {{std::string(SecurityTools::spctl), {"--global-enable"}}};
        case SecurityHardening::enableAutomaticUpdates: {
            std::vector<Invocation> writes;
            // One defaults write per key, in automaticUpdateKeys' declared order, e.g. "defaults
            // write /Library/Preferences/com.apple.SoftwareUpdate AutomaticCheckEnabled -bool
            // true"; five invocations in all.
            for (SoftwareUpdateKey key : automaticUpdateKeys) {
                writes.push_back({std::string(SecurityTools::defaults),
                                  {"write", std::string(SecurityTools::softwareUpdateDomain),
                                   std::string(support::rawValue(key)), "-bool", "true"}});
            }
            return writes;
        }
        case SecurityHardening::updateXProtect:
            return {{std::string(SecurityTools::xprotect), {"update"}}};
    }
    // Reached only for a value outside the five cases, such as a cast integer; it yields no
    // commands, so stepCount counts zero for it.
    return {};
}

std::optional<SecurityHardeningSteps::StateQuery> SecurityHardeningSteps::stateQuery(
    SecurityHardening hardening) {
    const std::string socketfilterfw{SecurityTools::socketfilterfw};
    switch (hardening) {
        case SecurityHardening::enableFirewall:
            return StateQuery{{socketfilterfw, {"--getglobalstate"}},
                              &SocketFilterFirewallOutput::isGlobalStateEnabled};
        case SecurityHardening::enableStealthMode:
            return StateQuery{{socketfilterfw, {"--getstealthmode"}},
                              &SocketFilterFirewallOutput::isStealthModeEnabled};
        case SecurityHardening::enableGatekeeper:
            return StateQuery{{std::string(SecurityTools::spctl), {"--status"}},
                              &GatekeeperStatusOutput::isEnabled};
        // These two cases have no read-back, so nothing confirms their effect and they count one
        // step fewer.
        case SecurityHardening::enableAutomaticUpdates:
        case SecurityHardening::updateXProtect:
            return std::nullopt;
    }
    return std::nullopt;
}

std::chrono::nanoseconds SecurityHardeningSteps::commandTimeout(SecurityHardening hardening) {
    return hardening == SecurityHardening::updateXProtect ? std::chrono::seconds(120)
                                                          : std::chrono::seconds(30);
}

// Examples: enableFirewall gives 1 + 1 = 2, enableAutomaticUpdates gives 5 + 0 = 5, and
// updateXProtect gives 1 + 0 = 1.
int SecurityHardeningSteps::stepCount(SecurityHardening hardening) {
    return static_cast<int>(invocations(hardening).size()) + (stateQuery(hardening) ? 1 : 0);
}

std::chrono::nanoseconds SecurityHardeningSteps::timeout(SecurityHardening hardening) {
    // Each step gets its command limit plus 2 s; e.g. enableAutomaticUpdates (30 + 2) s × 5 = 160
    // s, updateXProtect (120 + 2) s × 1 = 122 s, enableFirewall 32 s × 2 = 64 s.
    return (commandTimeout(hardening) + std::chrono::seconds(2)) * stepCount(hardening);
}

}  // namespace velmora::shared
