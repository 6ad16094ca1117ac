/*
 * Turns action outcomes into the values a result banner shows. Most builders hand a done sentence
 * to of(), which picks text, tone and link from the outcome's kind. removal() summarises a
 * RemovalReport instead. It splits the entries into done and failed, and collapses an all-failed
 * report with one shared message into that message. It lists detail lines per subject, capped at
 * maximumDetailLines, and derives the tone from the split. Outside labels and paths pass through
 * isolatedText before entering a sentence.
 */
#include "Ostrakit/Presentation/ActionOutcomePresentation.hpp"

#include <set>

#include "Ostrakit/Actions/RemovalPlan.hpp"
#include "Ostrakit/Actions/TrashPerforming.hpp"
#include "Ostrakit/Foundation/PathDisplay.hpp"
#include "Ostrakit/Records/PermissionCatalog.hpp"
#include "Support/Hasher.hpp"
#include "Support/IsolatedText.hpp"

namespace ostrakit {

namespace {

// The service's display name from the catalog, then the client's name through isolatedText.
std::string grantName(const PermissionGrant& grant) {
    return PermissionCatalog::service(grant.service).displayName + "-Berechtigung von " +
           velmora::support::isolatedText(grant.client.displayName);
}

std::string quoted(const std::string& label) {
    return "„" + velmora::support::isolatedText(label) + "“";
}

// Subjects are tried as file, then grant. Anything else is dereferenced as an autostart item
// without a check, so a subject must be one of the three. File paths are shortened against home.
std::string subjectName(const RemovalReport::Subject& subject, std::string_view home) {
    if (const auto* file = subject.file()) {
        return velmora::support::isolatedText(PathDisplay::abbreviated(file->path, home));
    }
    if (const auto* grant = subject.grant()) {
        return grantName(*grant);
    }
    return quoted(subject.autostartItem()->label);
}

}  // namespace

std::string_view ActionOutcomePresentation::systemImage() const {
    return ostrakit::systemImage(tone);
}

// Only DoneButUnverified and Failed change the result; any other outcome counts as done and gets
// doneText. Only the unverified case carries a settings link.
ActionOutcomePresentation ActionOutcomePresentation::of(const ActionOutcome& outcome, std::string doneText) {
    if (const auto* unverified = outcome.as<ActionOutcome::DoneButUnverified>()) {
        return {unverified->text, PresentationTone::warning, unverified->settingsURL, {}};
    }
    if (const auto* failed = outcome.as<ActionOutcome::Failed>()) {
        return {failed->text, PresentationTone::critical, std::nullopt, {}};
    }
    return {std::move(doneText), PresentationTone::positive, std::nullopt, {}};
}

ActionOutcomePresentation ActionOutcomePresentation::permissionReset(const PermissionGrant& grant,
                                                                     const ActionOutcome& outcome) {
    return of(outcome, grantName(grant) + " wurde zurückgesetzt.");
}

// Every enumerator has a sentence, so the empty text is reached only by a value outside them.
std::string_view ActionOutcomePresentation::doneText(SecurityAction action) {
    switch (action) {
        case SecurityAction::enableFirewall:
            return "Die Firewall ist eingeschaltet.";
        case SecurityAction::enableStealthMode:
            return "Der Tarnmodus ist eingeschaltet.";
        case SecurityAction::enableGatekeeper:
            return "Gatekeeper ist eingeschaltet.";
        case SecurityAction::enableAutomaticUpdates:
            return "Automatische Updates sind eingeschaltet.";
        case SecurityAction::updateXProtect:
            return "XProtect ist aktuell.";
        case SecurityAction::checkForUpdates:
            return "Die Suche nach Updates ist abgeschlossen.";
    }
    return {};
}

ActionOutcomePresentation ActionOutcomePresentation::securityAction(SecurityAction action,
                                                                    const ActionOutcome& outcome) {
    return of(outcome, std::string(doneText(action)));
}

ActionOutcomePresentation ActionOutcomePresentation::autostartChanged(const AutostartItem& item, bool enabled,
                                                                      const ActionOutcome& outcome) {
    return of(outcome, quoted(item.label) + " wurde " + (enabled ? "aktiviert" : "deaktiviert") + ".");
}

ActionOutcomePresentation ActionOutcomePresentation::autostartRemoved(const AutostartItem& item,
                                                                      const ActionOutcome& outcome) {
    return of(outcome, quoted(item.label) + " wurde entfernt. Wiederherstellen ist im Verlauf möglich.");
}

ActionOutcomePresentation ActionOutcomePresentation::restored(const ReceiptEntry& entry,
                                                              const ActionOutcome& outcome) {
    return of(outcome, quoted(entry.label) + " wurde wiederhergestellt.");
}

ActionOutcomePresentation ActionOutcomePresentation::removal(const RemovalReport& report,
                                                             std::string_view home) {
    // Nothing was changed, so the entries are not looked at; the banner offers TrashPermission's
    // settings link.
    if (report.automationDenied) {
        return {"Keine Automation-Freigabe für den Finder – nichts wurde verändert.",
                PresentationTone::critical,
                TrashPermission::settingsURL(),
                {}};
    }
    std::vector<RemovalReport::Entry> done;
    std::vector<RemovalReport::Entry> failed;
    for (const auto& entry : report.entries) {
        (entry.result.succeeded() ? done : failed).push_back(entry);
    }
    // With no entries at all, messages stay empty and the code goes on. The result is then „Nichts
    // wurde entfernt.“ in the warning tone, with no details.
    if (done.empty()) {
        std::set<std::string> messages;
        for (const auto& entry : failed) {
            messages.insert(entry.result.message);
        }
        // Everything failed for one shared reason: that reason is the message.
        if (messages.size() == 1) {
            return {*messages.begin(), PresentationTone::critical, std::nullopt, {}};
        }
    }
    std::vector<std::string> details;
    // Failures come first, so they survive the cap below.
    for (const auto* group : {&failed, &done}) {
        for (const auto& entry : *group) {
            if (const auto message = entry.result.text()) {
                details.push_back(subjectName(entry.subject, home) + ": " + *message);
            }
        }
    }
    // Any detail line, whether from a failure or from a success that carries text, lowers a
    // partial success to warning. An all-failed report with mixed messages is critical.
    PresentationTone tone = PresentationTone::positive;
    if (done.empty()) {
        tone = failed.empty() ? PresentationTone::warning : PresentationTone::critical;
    } else if (!details.empty()) {
        tone = PresentationTone::warning;
    }
    // With 11 lines, the first 8 stay and „… und 3 weitere“ is added, 9 in all.
    if (details.size() > maximumDetailLines) {
        const std::size_t dropped = details.size() - maximumDetailLines;
        details.resize(maximumDetailLines);
        details.push_back("… und " + std::to_string(dropped) + " weitere");
    }
    // The sentence counts only what was done; failures appear only as details.
    return {summaryText(done), tone, std::nullopt, std::move(details)};
}

// Subjects are classed as in subjectName, and the parts keep that order, joined with "; " and
// closed by a period. The restore hint follows only when files went to the Trash. For example, 2
// files and 1 item give „In den Papierkorb gelegt: 2 Objekte (…); Autostart-Einträge entfernt: 1.
// Wiederherstellen …“.
std::string ActionOutcomePresentation::summaryText(const std::vector<RemovalReport::Entry>& doneEntries) {
    std::vector<LeftoverCandidate> files;
    std::size_t grants = 0;
    std::size_t items = 0;
    for (const auto& entry : doneEntries) {
        if (const auto* file = entry.subject.file()) {
            files.push_back(*file);
        } else if (entry.subject.grant() != nullptr) {
            ++grants;
        } else {
            ++items;
        }
    }
    std::vector<std::string> parts;
    if (!files.empty()) {
        const std::string count = files.size() == 1 ? "1 Objekt" : std::to_string(files.size()) + " Objekte";
        parts.push_back("In den Papierkorb gelegt: " + count + " (" +
                        RemovalPlanning::sizeText(RemovalPlanning::sizeTotals(files)) + ")");
    }
    if (grants > 0) {
        parts.push_back("Berechtigungen zurückgesetzt: " + std::to_string(grants));
    }
    if (items > 0) {
        parts.push_back("Autostart-Einträge entfernt: " + std::to_string(items));
    }
    if (parts.empty()) {
        return "Nichts wurde entfernt.";
    }
    std::string text;
    for (const auto& part : parts) {
        text += (text.empty() ? "" : "; ") + part;
    }
    text += ".";
    if (!files.empty()) {
        text += " Wiederherstellen über „Zurücklegen“ im Papierkorb.";
    }
    return text;
}

const ActionOutcomePresentation& ActionOutcomePresentation::abandonedForHelperReinstall() {
    // Built on the first call; every caller gets a reference to the same value.
    static const ActionOutcomePresentation value{
        "Abgebrochen, um den Helper neu zu installieren. Ob die Aktion noch gewirkt hat, zeigt der nächste "
        "Scan.",
        PresentationTone::warning,
        std::nullopt,
        {}};
    return value;
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::ActionOutcomePresentation>::operator()(
    const ostrakit::ActionOutcomePresentation& value) const {
    // Hashes the same four fields the defaulted equality compares, so equal values hash alike.
    return velmora::support::Hasher{}
        .add(value.text)
        .add(value.tone)
        .add(value.settingsURL)
        .add(value.details)
        .value();
}
