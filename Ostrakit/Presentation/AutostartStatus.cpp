/*
 * Turns an autostart item's enabled and load state into the German words of its status row. It
 * also picks the System Settings link for records that only that pane may change.
 */
#include "Ostrakit/Presentation/AutostartStatus.hpp"

namespace ostrakit {

std::string_view text(AutostartStatus status) {
    switch (status) {
        case AutostartStatus::enabled:
            return "aktiv";
        case AutostartStatus::disabled:
            return "deaktiviert";
        case AutostartStatus::loaded:
            return "geladen";
        case AutostartStatus::notLoaded:
            break;
    }
    return "nicht geladen";
}

bool isMuted(AutostartStatus status) {
    return status != AutostartStatus::enabled;
}

std::vector<AutostartStatus> statuses(const AutostartItem& item) {
    // The enabled word always comes first. The load word follows only when isLoaded holds a value,
    // so an item with an unknown load state gets one status.
    std::vector<AutostartStatus> result{item.isEnabled ? AutostartStatus::enabled : AutostartStatus::disabled};
    if (item.isLoaded) {
        result.push_back(*item.isLoaded ? AutostartStatus::loaded : AutostartStatus::notLoaded);
    }
    return result;
}

std::string_view title(AutostartDomain domain) {
    return domain == AutostartDomain::user ? "Benutzer" : "System";
}

const std::string& loginItemsURL() {
    // A function-local static is made once, also when several threads ask first at the same moment.
    static const std::string url = "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";
    return url;
}

std::optional<std::string> settingsURL(const ActionAvailability& availability) {
    // Any other read-only reason, or none at all, gives no link.
    if (availability.readOnlyReason == ActionAvailabilityReason::managedBySystemSettings) {
        return loginItemsURL();
    }
    return std::nullopt;
}

}  // namespace ostrakit
