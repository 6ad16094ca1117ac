/*
 * Builds the wording of each confirmation sheet: a title, an optional message, an optional note,
 * the confirm button's label and whether the action is destructive. Each factory reads one record
 * or plan and returns a plain value, with no other state. Labels and names taken from records go
 * through isolatedText before they are put into the German text. removal assembles its message and
 * note line by line from the parts of the plan that are not empty.
 */
#include "Ostrakit/Actions/ActionConfirmation.hpp"

#include "Ostrakit/Foundation/PathDisplay.hpp"
#include "Ostrakit/Records/PermissionCatalog.hpp"
#include "Support/Hasher.hpp"
#include "Support/IsolatedText.hpp"
#include "Support/JoinedText.hpp"

namespace ostrakit {

using velmora::support::isolatedText;
using velmora::support::joined;

std::string ActionConfirmation::quotedName(const AutostartItem& item) {
    // Both the label and the owner's name pass through isolatedText on their own, so each piece is
    // wrapped separately inside the quotes and the parentheses.
    std::string name = "„" + isolatedText(item.label) + "“";
    if (item.owner) {
        name += " (" + isolatedText(item.owner->displayName) + ")";
    }
    return name;
}

// The title combines the catalog's display name for the service with the client's name. Only the
// automation service adds a note, because the reset covers all of that app's automation grants. A
// reset is always marked destructive.
ActionConfirmation ActionConfirmation::resetPermission(const PermissionGrant& grant) {
    return {
        PermissionCatalog::service(grant.service).displayName + "-Berechtigung von " +
            isolatedText(grant.client.displayName) + " zurücksetzen?",
        "Die App fragt beim nächsten Zugriff erneut nach.",
        grant.service == PermissionService::automationServiceID
            ? std::optional<std::string>("Setzt alle Automation-Freigaben dieser App zurück.")
            : std::nullopt,
        "Zurücksetzen",
        true,
    };
}

// Enabling has no message; disabling warns that the item stops starting and is ended if it runs.
// Neither direction adds a note or counts as destructive.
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

// Destructive, but the note says the plist is backed up first and can be restored from the
// history.
ActionConfirmation ActionConfirmation::removeAutostart(const AutostartItem& item) {
    return {
        quotedName(item) + " entfernen?",
        "Der Eintrag wird beendet, falls er läuft, und seine launchd-Plist gelöscht.",
        "Die Plist wird vorher gesichert und lässt sich im Verlauf wiederherstellen.",
        "Entfernen",
        true,
    };
}

// The receipt's state picks the note, and wasEnabled is tested first. For example, wasEnabled
// false with wasLoaded true gives the "stays disabled" note, and both true give no note. The title
// uses the entry's label directly, since no AutostartItem, and so no owner, is at hand.
ActionConfirmation ActionConfirmation::restore(const ReceiptEntry& entry) {
    std::optional<std::string> note;
    if (!entry.receipt.wasEnabled) {
        note = "Der Eintrag war vor dem Entfernen deaktiviert und bleibt es.";
    } else if (!entry.receipt.wasLoaded) {
        note = "Der Eintrag lief vor dem Entfernen nicht und wird deshalb nicht gestartet.";
    }
    return {
        "„" + isolatedText(entry.label) + "“ wiederherstellen?",
        "Die gesicherte launchd-Plist wird an ihren ursprünglichen Ort zurückgelegt.",
        std::move(note),
        "Wiederherstellen",
        false,
    };
}

// Example: 3 files, 2 grants and no autostart items give the message "In den Papierkorb: 3 Objekte
// (<size>)" and "Berechtigungen zurücksetzen: 2" on two lines. The note is then the Trash hint
// alone.
ActionConfirmation ActionConfirmation::removal(const RemovalPlan& plan, std::string_view home) {
    const bool hasFiles = !plan.files.empty();
    std::vector<std::string> message;
    if (hasFiles) {
        // A size of 1 gives the singular "1 Objekt"; any other count gives the number followed by
        // "Objekte".
        const std::string count =
            plan.files.size() == 1 ? "1 Objekt" : std::to_string(plan.files.size()) + " Objekte";
        message.push_back("In den Papierkorb: " + count + " (" + plan.sizeText() + ")");
    }
    if (!plan.grants.empty()) {
        message.push_back("Berechtigungen zurücksetzen: " + std::to_string(plan.grants.size()));
    }
    if (!plan.autostartItems.empty()) {
        message.push_back("Autostart-Einträge entfernen: " + std::to_string(plan.autostartItems.size()) +
                          " (mit Sicherung)");
    }
    std::vector<std::string> note;
    if (hasFiles) {
        note.emplace_back(
            "Wiederherstellen über „Zurücklegen“ im Papierkorb. Bei geschützten Dateien fragt macOS nach dem "
            "Passwort.");
    }
    // Each location that could not be read is shortened against `home`, then isolated, and all of
    // them are joined with commas into one note line.
    if (!plan.unreadableLocations.empty()) {
        std::vector<std::string> locations;
        for (const std::string& location : plan.unreadableLocations) {
            locations.push_back(isolatedText(PathDisplay::abbreviated(location, home)));
        }
        note.push_back("Nicht durchsucht (keine Leserechte): " + joined(locations, ", "));
    }
    std::string title;
    // A plan with an app names it. A plan without one is about leftovers, and its wording depends
    // on whether anything goes to the Trash.
    if (plan.app) {
        title = "„" + isolatedText(plan.app->name) + "“ entfernen?";
    } else {
        title = hasFiles ? "Reste in den Papierkorb legen?" : "Reste entfernen?";
    }
    // The message is always present, even when no line was added. The note becomes nullopt when it
    // has no lines. The confirm label follows hasFiles, and the removal sheet is always
    // destructive.
    return {
        std::move(title),
        joined(message, "\n"),
        note.empty() ? std::nullopt : std::optional<std::string>(joined(note, "\n")),
        hasFiles ? "In den Papierkorb legen" : "Entfernen",
        true,
    };
}

}  // namespace ostrakit

// Hashes every field that operator== compares, in the order they are declared, so equal
// confirmations hash alike.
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
