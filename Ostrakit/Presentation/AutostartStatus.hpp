#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/Records/ActionAvailability.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"

namespace ostrakit {

// The status words of an autostart item, in the order the status row shows them.
enum class AutostartStatus { enabled, disabled, loaded, notLoaded };

// "aktiv", "deaktiviert", "geladen", "nicht geladen".
std::string_view text(AutostartStatus status);
// Everything but "aktiv" is shown in the secondary colour.
bool isMuted(AutostartStatus status);

// enabled or disabled, then loaded or notLoaded when the load state is known.
std::vector<AutostartStatus> statuses(const AutostartItem& item);

// "Benutzer", "System".
std::string_view title(AutostartDomain domain);

// The login-items pane of System Settings, built once.
const std::string& loginItemsURL();
// The pane to offer for a record only System Settings may change; none for every other availability.
std::optional<std::string> settingsURL(const ActionAvailability& availability);

}  // namespace ostrakit
