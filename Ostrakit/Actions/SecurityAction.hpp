#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Ostrakit/Records/SecurityCheckKind.hpp"
#include "Shared/SecurityHardening.hpp"
#include "Support/RawValueEnum.hpp"

namespace ostrakit {

// What the security screen offers: five settings the helper switches on (in the order and with the
// names of SecurityHardening), and the search for updates, run as the user.
enum class SecurityAction {
    enableFirewall,
    enableStealthMode,
    enableGatekeeper,
    enableAutomaticUpdates,
    updateXProtect,
    checkForUpdates,
};

// The System Settings panes of the security area, as URL texts.
struct SecuritySettingsLinks {
    static constexpr std::string_view privacyAndSecurity = "x-apple.systempreferences:com.apple.preference.security";
    static constexpr std::string_view fileVault =
        "x-apple.systempreferences:com.apple.preference.security?FileVault";
    static constexpr std::string_view softwareUpdate =
        "x-apple.systempreferences:com.apple.Software-Update-Settings.extension";
    static constexpr std::string_view firewall =
        "x-apple.systempreferences:com.apple.Network-Settings.extension?Firewall";
};

// The check of a fresh scan that shows the action's effect.
SecurityCheckKind checkKind(SecurityAction action);
// The first five, which need root.
bool usesHelper(SecurityAction action);
// The hardening of the same name; absent for checkForUpdates.
std::optional<velmora::shared::SecurityHardening> hardening(SecurityAction action);
// The pane to offer when the action is not confirmed; absent for updateXProtect.
std::optional<std::string> settingsURL(SecurityAction action);

}  // namespace ostrakit

template <>
struct velmora::support::RawValueTraits<ostrakit::SecurityAction> {
    using A = ostrakit::SecurityAction;
    static constexpr std::string_view typeName = "SecurityAction";
    static constexpr std::array cases{
        std::pair{A::enableFirewall, std::string_view{"enableFirewall"}},
        std::pair{A::enableStealthMode, std::string_view{"enableStealthMode"}},
        std::pair{A::enableGatekeeper, std::string_view{"enableGatekeeper"}},
        std::pair{A::enableAutomaticUpdates, std::string_view{"enableAutomaticUpdates"}},
        std::pair{A::updateXProtect, std::string_view{"updateXProtect"}},
        std::pair{A::checkForUpdates, std::string_view{"checkForUpdates"}},
    };
};
