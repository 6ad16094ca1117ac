/*
 * Renders a HelperState as a log text by visiting its variant with one overload per case;
 * std::visit needs an overload for every alternative, so a case added to the variant without one
 * here fails to compile.
 */
#include "Ostrakit/HelperClient/HelperState.hpp"

namespace ostrakit {

std::string HelperState::description() const {
    struct Describe {
        // Both numbers print in plain decimal through std::to_string, so a negative value keeps
        // its minus sign.
        std::string operator()(const Outdated& state) const {
            return "outdated(installed: " + std::to_string(state.installed) +
                   ", expected: " + std::to_string(state.expected) + ")";
        }
        std::string operator()(const Unreachable& state) const {
            return "unreachable(\"" + state.reason + "\")";
        }
        std::string operator()(const NotInstalled&) const { return "notInstalled"; }
        std::string operator()(const AwaitingApproval&) const { return "awaitingApproval"; }
        std::string operator()(const Ready&) const { return "ready"; }
        std::string operator()(const MissingFromBundle&) const { return "missingFromBundle"; }
        std::string operator()(const RequiresAdministrator&) const { return "requiresAdministrator"; }
    };
    return std::visit(Describe{}, value);
}

}  // namespace ostrakit
