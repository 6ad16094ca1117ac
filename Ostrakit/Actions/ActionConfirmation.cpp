#include "Ostrakit/Actions/ActionConfirmation.hpp"

#include "Ostrakit/Records/PermissionCatalog.hpp"
#include "Support/Hasher.hpp"

namespace ostrakit {

std::string ActionConfirmation::quotedName(const AutostartItem& item) {
    std::string name = "„" + item.label + "“";
    if (item.owner) {
        name += " (" + item.owner->displayName + ")";
    }
    return name;
}

ActionConfirmation ActionConfirmation::resetPermission(const PermissionGrant& grant) {
    return {
        PermissionCatalog::service(grant.service).displayName + "-Berechtigung von " + grant.client.displayName +
            " zurücksetzen?",
        "Die App fragt beim nächsten Zugriff erneut nach.",
        grant.service == PermissionService::automationServiceID
            ? std::optional<std::string>("Setzt alle Automation-Freigaben dieser App zurück.")
            : std::nullopt,
        "Zurücksetzen",
        true,
    };
}

ActionConfirmation ActionConfirmation::changeAutostart(const AutostartItem& item, bool enabled) {
    return {
        quotedName(item) + (enabled ? " aktivieren?" : " deaktivieren?"),
        enabled ? std::nullopt
                : std::optional<std::string>(
                      "Der Eintrag startet nicht mehr automatisch und wird beendet, falls er läuft."),
        std::nullopt,
        enabled ? "Aktivieren" : "Deaktivieren",
        false,
    };
}

ActionConfirmation ActionConfirmation::removeAutostart(const AutostartItem& item) {
    return {
        quotedName(item) + " entfernen?",
        "Der Eintrag wird beendet, falls er läuft, und seine launchd-Plist gelöscht.",
        "Die Plist wird vorher gesichert und lässt sich im Verlauf wiederherstellen.",
        "Entfernen",
        true,
    };
}

ActionConfirmation ActionConfirmation::restore(const ReceiptEntry& entry) {
    std::optional<std::string> note;
    if (!entry.receipt.wasEnabled) {
        note = "Der Eintrag war vor dem Entfernen deaktiviert und bleibt es.";
    } else if (!entry.receipt.wasLoaded) {
        note = "Der Eintrag lief vor dem Entfernen nicht und wird deshalb nicht gestartet.";
    }
    return {
        "„" + entry.label + "“ wiederherstellen?",
        "Die gesicherte launchd-Plist wird an ihren ursprünglichen Ort zurückgelegt.",
        std::move(note),
        "Wiederherstellen",
        false,
    };
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::ActionConfirmation>::operator()(
    const ostrakit::ActionConfirmation& value) const {
    return velmora::support::Hasher()
        .add(value.title)
        .add(value.message)
        .add(value.note)
        .add(value.confirmTitle)
        .add(value.isDestructive)
        .value();
}
