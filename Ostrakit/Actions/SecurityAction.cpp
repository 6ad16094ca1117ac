/*
 * Maps each SecurityAction to the scan check that shows its effect, to whether it goes through the
 * helper, to the SecurityHardening of the same name, and to a System Settings pane.
 */
#include "Ostrakit/Actions/SecurityAction.hpp"

namespace ostrakit {

using velmora::shared::SecurityHardening;

SecurityCheckKind checkKind(SecurityAction action) {
    // Each case is listed with no default.
    switch (action) {
        case SecurityAction::enableFirewall:
        case SecurityAction::enableStealthMode:
            return SecurityCheckKind::firewall;
        case SecurityAction::enableGatekeeper:
            return SecurityCheckKind::gatekeeper;
        case SecurityAction::enableAutomaticUpdates:
            return SecurityCheckKind::automaticUpdates;
        case SecurityAction::updateXProtect:
            return SecurityCheckKind::xprotect;
        case SecurityAction::checkForUpdates:
            // Falls out to pendingUpdates.
            break;
    }
    return SecurityCheckKind::pendingUpdates;
}

bool usesHelper(SecurityAction action) {
    // True for every action but checkForUpdates.
    return action != SecurityAction::checkForUpdates;
}

std::optional<SecurityHardening> hardening(SecurityAction action) {
    if (!usesHelper(action)) {
        return std::nullopt;
    }
    // Matched by name: the action's raw text is parsed as a SecurityHardening, so both enums need
    // the same case names.
    return velmora::support::parseRawValue<SecurityHardening>(velmora::support::rawValue(action));
}

std::optional<std::string> settingsURL(SecurityAction action) {
    switch (action) {
        case SecurityAction::enableFirewall:
        case SecurityAction::enableStealthMode:
            return std::string(SecuritySettingsLinks::firewall);
        case SecurityAction::enableGatekeeper:
            return std::string(SecuritySettingsLinks::privacyAndSecurity);
        case SecurityAction::enableAutomaticUpdates:
        case SecurityAction::checkForUpdates:
            return std::string(SecuritySettingsLinks::softwareUpdate);
        case SecurityAction::updateXProtect:
            // No pane exists for this action, so it stays absent.
            break;
    }
    return std::nullopt;
}

}  // namespace ostrakit
