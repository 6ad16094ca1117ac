/*
 * Gives the German explanation shown for each read-only reason.
 */
#include "Ostrakit/Records/ActionAvailability.hpp"

namespace ostrakit {

std::string_view description(ActionAvailabilityReason reason) {
    using R = ActionAvailabilityReason;
    switch (reason) {
        case R::appleComponent:
            return "Apple-Komponenten sind schreibgeschützt";
        // In ActionPolicy, notInstalled, presenceUnknown and noBundleIdentifier come only from the
        // grant rules. The four reasons after them come from the autostart rules, and
        // appleComponent comes from both.
        case R::notInstalled:
            return "App ist nicht mehr installiert – tccutil kann den Eintrag nicht zurücksetzen";
        case R::presenceUnknown:
            return "Existenz der App nicht feststellbar – Zurücksetzen nicht möglich";
        case R::noBundleIdentifier:
            return "tccutil unterstützt nur Apps mit Bundle-ID";
        case R::managedBySystemSettings:
            return "Wird in den Systemeinstellungen unter „Anmeldeobjekte“ verwaltet";
        case R::noPlist:
            return "Keine launchd-Plist bekannt";
        case R::nonAquaSession:
            return "Läuft nicht in der Benutzersitzung – Änderung hier nicht möglich";
        case R::appleLabelInSystemDomain:
            return "Systemweiter Eintrag mit Apple-Label – nur manuell entfernbar";
        case R::conflictingService:
            return "Ein gleichnamiger Dienst aus einer anderen Datei ist geladen – Aktion abgebrochen";
    }
    // Only a value outside the enumeration gets the empty view.
    return {};
}

}  // namespace ostrakit
