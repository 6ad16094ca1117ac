/*
 * Builds the German title and body of a change event by dispatching on the kind of record the
 * event carries. Permission grants, autostart items, security checks and installed apps each get a
 * describe overload, and ChangeDescription::of picks one through std::visit on the subject. Added
 * and removed events are described from the subject alone. Modified events compare it with the
 * record in event.before(), and fall back to a plain "geändert" text when that earlier record is
 * absent or of another kind. For security checks the typed facts are compared first, and only when
 * they yield nothing does a change of effective state become the body.
 */
#include "Ostrakit/History/ChangeDescription.hpp"

#include <optional>
#include <set>
#include <vector>

#include "Ostrakit/History/RecordWords.hpp"
#include "Support/Hasher.hpp"
#include "Support/IsolatedText.hpp"
#include "Support/JoinedText.hpp"

namespace ostrakit {

using velmora::support::isolatedText;
using velmora::support::joined;

namespace {

using Kind = ChangeEvent::Kind;
using velmora::shared::SoftwareUpdateKey;

constexpr std::string_view arrow = " → ";

// Joins the old and the new word with an arrow, e.g. "erlaubt" and "abgelehnt" give "erlaubt →
// abgelehnt"; both sides are taken as already isolated or fixed words.
std::string changed(const std::string& old, const std::string& now) {
    return old + std::string(arrow) + now;
}

// The record the event had before, when it is of the subject's kind.
template <class Record>
const Record* previous(const ChangeEvent& event) {
    // An event without a before record also yields nullptr, so every caller must handle a missing
    // earlier record.
    return event.before() ? event.before()->get<Record>() : nullptr;
}

// Allowed and Limited get a sentence of their own; any other auth value is named by
// RecordWords::authValue after the service. Only modified events fall through the switch to the
// comparison below.
ChangeDescription describe(const ChangeEvent& event, const PermissionGrant& grant) {
    const std::string app = isolatedText(grant.client.displayName);
    const std::string service = RecordWords::serviceTitle(grant);
    switch (event.kind()) {
        case Kind::added:
            if (grant.authValue.is<AuthValue::Allowed>()) {
                return {"Neue Berechtigung", app + " darf jetzt " + service + "."};
            }
            if (grant.authValue.is<AuthValue::Limited>()) {
                return {"Neue Berechtigung", app + " darf jetzt " + service + " (eingeschränkt)."};
            }
            return {"Neue Berechtigung",
                    app + ": " + service + " " + RecordWords::authValue(grant.authValue) + "."};
        case Kind::removed:
            return {"Berechtigung entfernt", app + ": " + service + "-Eintrag entfernt."};
        case Kind::modified:
            break;
    }
    // With the earlier grant the body names the old and new auth value. Without it only "geändert"
    // is said, because nothing is there to compare with.
    if (const auto* before = previous<PermissionGrant>(event)) {
        return {"Berechtigung geändert", app + ": " + service + " " +
                                             changed(RecordWords::authValue(before->authValue),
                                                     RecordWords::authValue(grant.authValue)) +
                                             "."};
    }
    return {"Berechtigung geändert", app + ": " + service + " geändert."};
}

// The label, e.g. "<label> (<kind>) von <owner>", is built once and shared by all three kinds of
// event; the owner part appears only when the item has one.
ChangeDescription describe(const ChangeEvent& event, const AutostartItem& item) {
    std::string label =
        isolatedText(item.label) + " (" + std::string(RecordWords::autostartKind(item.kind)) + ")";
    if (item.owner) {
        label += " von " + isolatedText(item.owner->displayName);
    }
    switch (event.kind()) {
        case Kind::added:
            return {"Neuer Autostart-Eintrag", label + "."};
        case Kind::removed:
            return {"Autostart-Eintrag entfernt", label + "."};
        case Kind::modified:
            break;
    }
    std::vector<std::string> words;
    if (const auto* before = previous<AutostartItem>(event)) {
        if (item.isEnabled != before->isEnabled) {
            words.emplace_back(item.isEnabled ? "aktiviert" : "deaktiviert");
        }
        // isLoaded is optional, so a change is reported only when both sides know it; a switch
        // from unknown to known is not a change here.
        if (item.isLoaded && before->isLoaded && *item.isLoaded != *before->isLoaded) {
            words.emplace_back(*item.isLoaded ? "jetzt geladen" : "nicht mehr geladen");
        }
        if (item.program != before->program) {
            words.emplace_back("Programm geändert");
        }
    }
    // When no compared field differs, or there is no earlier item, the body ends in "geändert"
    // instead of being empty.
    return {"Autostart-Eintrag geändert",
            label + ": " + (words.empty() ? "geändert" : joined(words, ", ")) + "."};
}

std::string switched(bool on) {
    return on ? " eingeschaltet" : " ausgeschaltet";
}

// What the facts tell changed, in the fixed order of each kind; nothing when either side has no facts
// or they are of two kinds.
std::vector<std::string> factLines(const SecurityFacts& old, const SecurityFacts& now) {
    std::vector<std::string> lines;
    // Equal variant indices make the unchecked dereferences of old.as<…>() in every branch below
    // valid, since both sides then hold the same alternative.
    if (old.value.index() != now.value.index()) {
        return lines;
    }
    if (const auto* after = now.as<SecurityFacts::FileVault>()) {
        if (after->status != old.as<SecurityFacts::FileVault>()->status) {
            lines.push_back("FileVault: " + std::string(RecordWords::fileVaultStatus(after->status)));
        }
    } else if (const auto* after = now.as<SecurityFacts::Firewall>()) {
        const auto& before = *old.as<SecurityFacts::Firewall>();
        if (after->enabled != before.enabled) {
            lines.push_back("Firewall" + switched(after->enabled));
        }
        if (after->stealthMode != before.stealthMode) {
            lines.push_back("Tarnmodus" + switched(after->stealthMode));
        }
    } else if (const auto* after = now.as<SecurityFacts::SIP>()) {
        if (after->status != old.as<SecurityFacts::SIP>()->status) {
            lines.push_back("Systemintegritätsschutz " + std::string(RecordWords::sipStatus(after->status)));
        }
    } else if (const auto* after = now.as<SecurityFacts::Gatekeeper>()) {
        if (after->enabled != old.as<SecurityFacts::Gatekeeper>()->enabled) {
            lines.push_back("Gatekeeper" + switched(after->enabled));
        }
    } else if (const auto* after = now.as<SecurityFacts::XProtect>()) {
        if (after->version != old.as<SecurityFacts::XProtect>()->version) {
            lines.push_back("XProtect aktualisiert auf " + isolatedText(after->version));
        }
    } else if (const auto* after = now.as<SecurityFacts::AutomaticUpdates>()) {
        const auto& before = *old.as<SecurityFacts::AutomaticUpdates>();
        // Walks the keys in the fixed order of automaticUpdateKeys, so the lines come out in the
        // same order every time; a key listed as disabled reads as "ausgeschaltet".
        for (const SoftwareUpdateKey key : velmora::shared::automaticUpdateKeys) {
            const bool disabled = after->disabled.contains(key);
            if (disabled != before.disabled.contains(key)) {
                lines.push_back(std::string(RecordWords::updateSetting(key)) + switched(!disabled));
            }
        }
    } else if (const auto* after = now.as<SecurityFacts::PendingUpdates>()) {
        const auto& before = *old.as<SecurityFacts::PendingUpdates>();
        // Updates are matched by identifier alone, so an update whose name or version changed
        // under the same identifier produces no line. New updates are listed first, in their order
        // after the change, then the ones that went away.
        std::set<std::string> beforeIDs;
        std::set<std::string> afterIDs;
        for (const PendingUpdate& update : before.updates) {
            beforeIDs.insert(update.identifier);
        }
        for (const PendingUpdate& update : after->updates) {
            afterIDs.insert(update.identifier);
        }
        for (const PendingUpdate& update : after->updates) {
            if (!beforeIDs.contains(update.identifier)) {
                lines.push_back("Update verfügbar: " + isolatedText(RecordWords::updateName(update)));
            }
        }
        for (const PendingUpdate& update : before.updates) {
            if (!afterIDs.contains(update.identifier)) {
                lines.push_back("Update nicht mehr ausstehend: " +
                                isolatedText(RecordWords::updateName(update)));
            }
        }
    } else if (const auto* after = now.as<SecurityFacts::MDMEnrollment>()) {
        if (after->enrolled != old.as<SecurityFacts::MDMEnrollment>()->enrolled) {
            // The registration note is added only on enrolment; leaving MDM reads the same
            // whatever viaDEP was.
            if (after->enrolled) {
                lines.push_back(std::string("Mac bei einer Geräteverwaltung (MDM) angemeldet") +
                                (after->viaDEP ? " (automatische Geräteregistrierung)" : ""));
            } else {
                lines.emplace_back("Mac nicht mehr bei einer Geräteverwaltung (MDM) angemeldet");
            }
        }
    }
    return lines;
}

// MDM enrolment always gets its own title, whatever its state did. For every other check the title
// names a direction only when both effective states are known and neither is unknown.
std::string_view modifiedCheckTitle(const SecurityCheck& check, const SecurityCheck* before) {
    if (check.kind() == SecurityCheckKind::mdmEnrollment) {
        return "Geräteverwaltung geändert";
    }
    const auto now = check.effectiveState();
    const auto old = before ? before->effectiveState() : std::nullopt;
    if (!now || !old || *now == SecurityState::unknown || *old == SecurityState::unknown) {
        return "Sicherheitsstatus geändert";
    }
    // isLessSevere(old, now) means the earlier state was the milder one, so the check moved
    // towards the more severe state and the title reads "verschlechtert". Equal severities fall
    // through to the neutral title.
    if (isLessSevere(*old, *now)) {
        return "Sicherheit verschlechtert";
    }
    if (isLessSevere(*now, *old)) {
        return "Sicherheit verbessert";
    }
    return "Sicherheitsstatus geändert";
}

ChangeDescription describe(const ChangeEvent& event, const SecurityCheck& check) {
    const std::string title(RecordWords::checkTitle(check.kind()));
    switch (event.kind()) {
        case Kind::added:
            return {"Neue Sicherheitsprüfung",
                    title + ": " + std::string(RecordWords::state(check.state)) + "."};
        case Kind::removed:
            return {"Sicherheitsprüfung entfernt", title + "."};
        case Kind::modified:
            break;
    }
    // The facts are compared only when both records carry them. The state line is added only when
    // the facts yielded no line, so a FileVault change, for example, is not told twice.
    const auto* before = previous<SecurityCheck>(event);
    std::vector<std::string> lines;
    if (before) {
        if (check.facts() && before->facts()) {
            lines = factLines(*before->facts(), *check.facts());
        }
        const auto old = before->effectiveState();
        const auto now = check.effectiveState();
        if (lines.empty() && old && now && *old != *now) {
            lines.push_back(
                title + ": " +
                changed(std::string(RecordWords::state(*old)), std::string(RecordWords::state(*now))));
        }
    }
    // The title is chosen from the states whether or not any line was found; with no line the body
    // is just "<title> geändert.".
    return {std::string(modifiedCheckTitle(check, before)),
            lines.empty() ? title + " geändert." : joined(lines, ", ") + "."};
}

// The version, when present, is part of the label for added and removed apps. The modified body
// names the app without it, because the version change is listed as an item of its own.
ChangeDescription describe(const ChangeEvent& event, const InstalledApp& app) {
    const auto version = app.versionText();
    const std::string name = isolatedText(app.name);
    const std::string label = version ? name + " " + isolatedText(*version) : name;
    switch (event.kind()) {
        case Kind::added:
            return {"App installiert", label + " (" + std::string(RecordWords::origin(app.origin)) + ")."};
        case Kind::removed:
            return {"App entfernt", label + "."};
        case Kind::modified:
            break;
    }
    const auto* before = previous<InstalledApp>(event);
    if (before == nullptr) {
        return {"App geändert", name + ": geändert."};
    }
    std::vector<std::string> items;
    const auto oldVersion = before->versionText();
    const bool versionChanged = oldVersion != version;
    if (versionChanged) {
        items.push_back("Version " + changed(oldVersion ? isolatedText(*oldVersion) : "unbekannt",
                                             version ? isolatedText(*version) : "unbekannt"));
    }
    // The old team falls back to lastKnownTeamID when the earlier signature carried none, so a
    // team that was once known can still be compared. An unknown team on either side is never
    // reported as a change.
    const auto oldTeam = before->signing.teamID ? before->signing.teamID : before->lastKnownTeamID;
    const auto& newTeam = app.signing.teamID;
    const bool teamChanged = oldTeam && newTeam && *oldTeam != *newTeam;
    if (teamChanged) {
        items.push_back("Team-ID " + changed(isolatedText(*oldTeam), isolatedText(*newTeam)));
    }
    const auto oldSignature = RecordWords::signature(before->signing.kind);
    const auto newSignature = RecordWords::signature(app.signing.kind);
    // Signature and architecture are reported only when RecordWords has a word for both sides; a
    // kind without a word hides the change.
    if (oldSignature && newSignature && before->signing.kind != app.signing.kind) {
        items.push_back("Signatur " + changed(std::string(*oldSignature), std::string(*newSignature)));
    }
    const auto oldArchitecture = RecordWords::architecture(before->architecture);
    const auto newArchitecture = RecordWords::architecture(app.architecture);
    if (oldArchitecture && newArchitecture && before->architecture != app.architecture) {
        items.push_back("Architektur " +
                        changed(std::string(*oldArchitecture), std::string(*newArchitecture)));
    }
    // A team change outranks a version change in the title. For example, an update that also
    // changed the team reads "Entwickler-Team einer App geändert", and its body lists the version
    // and the team.
    const char* title = teamChanged      ? "Entwickler-Team einer App geändert"
                        : versionChanged ? "App aktualisiert"
                                         : "App geändert";
    return {title, name + ": " + (items.empty() ? "geändert" : joined(items, ", ")) + "."};
}

}  // namespace

// The generic lambda picks the describe overload for whichever record type the subject holds; a
// subject type without one fails to compile.
ChangeDescription ChangeDescription::of(const ChangeEvent& event) {
    return std::visit([&event](const auto& subject) { return describe(event, subject); },
                      event.subject().value);
}

// Only the first two events are written out, each as "<title>: <body>", and a "…" line marks any
// further ones. For example, five events give "5 Änderungen" with two lines and "…"; no events
// give "0 Änderungen" and a body without lines.
ChangeDescription ChangeDescription::summarizing(std::span<const ChangeEvent> events) {
    std::vector<std::string> lines;
    for (std::size_t index = 0; index < events.size() && index < 2; ++index) {
        const ChangeDescription single = of(events[index]);
        lines.push_back(single.title + ": " + single.body);
    }
    if (events.size() > 2) {
        lines.emplace_back("…");
    }
    return {std::to_string(events.size()) + " Änderungen", joined(lines, "\n")};
}

}  // namespace ostrakit

// Hashes the same two fields that operator== compares, so equal descriptions hash alike.
std::size_t std::hash<ostrakit::ChangeDescription>::operator()(
    const ostrakit::ChangeDescription& value) const {
    return velmora::support::Hasher{}.add(value.title).add(value.body).value();
}
