/*
 * Turns one security check record into a display row: first the status text, tone and symbol, then
 * a summary, an optional explanation, detail lines and offered fixes. When the state is unknown or
 * there are no facts, the row says so and stops. Otherwise the facts variant is visited by a
 * describer that picks one wording per fact kind. It returns that wording as content, which the
 * constructor moves into the row.
 */
#include "Ostrakit/Presentation/SecurityCheckPresentation.hpp"

#include "Ostrakit/Foundation/CalendarDays.hpp"
#include "Ostrakit/History/RecordWords.hpp"
#include "Ostrakit/Presentation/RelativeDayText.hpp"
#include "Support/Hasher.hpp"
#include "Support/IsolatedText.hpp"

namespace ostrakit {

namespace {

using Offer = SecurityCheckPresentation::Offer;
using velmora::shared::SoftwareUpdateKey;

// Shared by the partial and the off states, where it is used as the explanation rather than the
// summary.
constexpr std::string_view recoveryModeText =
    "Einschalten geht nur im Wiederherstellungsmodus: Mac im Wiederherstellungsmodus starten, Terminal "
    "öffnen, „csrutil enable“ ausführen und neu starten.";

Offer actionOffer(SecurityAction action, std::string title) {
    return {Offer::Action{action, std::move(title)}};
}

Offer fileVaultLink() {
    return {Offer::Link{"Datenschutz & Sicherheit öffnen", std::string(SecuritySettingsLinks::fileVault)}};
}

Offer softwareUpdateLink() {
    return {Offer::Link{"Softwareupdate öffnen", std::string(SecuritySettingsLinks::softwareUpdate)}};
}

// Uppercases only an ASCII first letter; an empty word, or one starting with any other character
// such as an umlaut, comes back unchanged.
std::string capitalised(std::string_view word) {
    std::string text(word);
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text;
}

// The field order matches the brace lists below: summary, explanation, details, offers.
struct Content {
    std::string summary;
    std::optional<std::string> explanation;
    std::vector<std::string> details;
    std::vector<Offer> offers;
};

struct Describing {
    velmora::support::Date now;
    const velmora::support::Calendar& calendar;

    // Whole days from date to now, counted in the given calendar.
    long daysSince(velmora::support::Date date) const { return CalendarDays::between(date, now, calendar); }

    Content operator()(const SecurityFacts::FileVault& facts) const {
        switch (facts.status) {
            case FileVaultStatus::on:
                return {"FileVault ist eingeschaltet – die Festplatte ist verschlüsselt.", {}, {}, {}};
            case FileVaultStatus::off:
                return {"FileVault ist ausgeschaltet – die Daten auf der Festplatte sind nicht verschlüsselt.",
                        {}, {}, {fileVaultLink()}};
            case FileVaultStatus::encrypting:
                return {"FileVault verschlüsselt gerade die Festplatte.", {}, {}, {fileVaultLink()}};
            case FileVaultStatus::decrypting:
                return {"FileVault entschlüsselt gerade die Festplatte.", {}, {}, {fileVaultLink()}};
            case FileVaultStatus::pendingRestart:
                // Pending restart breaks out to the wording below, which also covers any unlisted
                // status.
                break;
        }
        return {"FileVault wird nach dem nächsten Neustart eingeschaltet.", {}, {}, {fileVaultLink()}};
    }
    // Three cases. When both are on, nothing is offered. When only the firewall is on, stealth
    // mode is offered. When the firewall is off, the firewall is offered, plus stealth mode if
    // that is off too.
    Content operator()(const SecurityFacts::Firewall& facts) const {
        if (facts.enabled && facts.stealthMode) {
            return {"Firewall und Tarnmodus sind eingeschaltet.", {}, {}, {}};
        }
        if (facts.enabled) {
            return {"Firewall an, Tarnmodus aus – der Mac antwortet auf Anfragen wie Ping.",
                    {},
                    {},
                    {actionOffer(SecurityAction::enableStealthMode, "Tarnmodus einschalten")}};
        }
        Content content{"Die Firewall ist ausgeschaltet.",
                        {},
                        {},
                        {actionOffer(SecurityAction::enableFirewall, "Firewall einschalten")}};
        if (!facts.stealthMode) {
            content.offers.push_back(actionOffer(SecurityAction::enableStealthMode, "Tarnmodus einschalten"));
        }
        return content;
    }
    // No action is offered here; the partial and off states carry the recovery-mode steps as their
    // explanation instead.
    Content operator()(const SecurityFacts::SIP& facts) const {
        switch (facts.status) {
            case SIPStatus::enabled:
                return {"Der Systemintegritätsschutz ist aktiv.", {}, {}, {}};
            case SIPStatus::customConfiguration:
                return {"Der Systemintegritätsschutz ist nur teilweise aktiv (angepasste Konfiguration).",
                        std::string(recoveryModeText), {}, {}};
            case SIPStatus::disabled:
                break;
        }
        return {"Der Systemintegritätsschutz ist ausgeschaltet.", std::string(recoveryModeText), {}, {}};
    }
    Content operator()(const SecurityFacts::Gatekeeper& facts) const {
        if (facts.enabled) {
            return {"Gatekeeper prüft Apps vor dem ersten Öffnen.", {}, {}, {}};
        }
        return {"Gatekeeper ist ausgeschaltet – Apps aus beliebigen Quellen öffnen sich ohne Prüfung.",
                {},
                {},
                {actionOffer(SecurityAction::enableGatekeeper, "Gatekeeper einschalten")}};
    }
    // The update offer is always present, whatever the version or age; for example, an install
    // three days ago reads "installiert vor 3 Tagen".
    Content operator()(const SecurityFacts::XProtect& facts) const {
        return {"Version " + facts.version + ", installiert " + relativeDayText(daysSince(facts.installedAt), false) +
                    ".",
                {},
                {},
                {actionOffer(SecurityAction::updateXProtect, "XProtect aktualisieren")}};
    }
    Content operator()(const SecurityFacts::AutomaticUpdates& facts) const {
        if (facts.disabled.empty()) {
            return {"Automatische Updates sind vollständig eingeschaltet.", {}, {}, {}};
        }
        std::string labels;
        // Walks the fixed key list rather than the disabled set, so labels follow that list's
        // order, and a disabled key not in the list is never named.
        for (const SoftwareUpdateKey key : velmora::shared::automaticUpdateKeys) {
            if (facts.disabled.contains(key)) {
                labels += (labels.empty() ? "" : ", ") + std::string(RecordWords::updateSetting(key));
            }
        }
        return {"Ausgeschaltet: " + labels + ".",
                {},
                {},
                {actionOffer(SecurityAction::enableAutomaticUpdates, "Automatische Updates einschalten")}};
    }
    Content operator()(const SecurityFacts::PendingUpdates& facts) const {
        const std::size_t count = facts.updates.size();
        Content content;
        // Zero and one get their own wording; for example, 3 updates read "3 Updates ausstehend.".
        content.summary = count == 0   ? std::string("Keine Updates ausstehend.")
                          : count == 1 ? std::string("1 Update ausstehend.")
                                       : std::to_string(count) + " Updates ausstehend.";
        for (const PendingUpdate& update : facts.updates) {
            content.details.push_back(velmora::support::isolatedText(RecordWords::updateName(update)) +
                                      " – " + relativeDayText(daysSince(update.firstSeenAt), true));
        }
        // This is always the last detail line, after one line per update; with no last check it
        // reads "noch nie".
        content.details.push_back("Letzte Suche: " +
                                  (facts.lastCheck ? relativeDayText(daysSince(*facts.lastCheck), false) : "noch nie"));
        // The search offer is always present; the Software Update link is added only when at least
        // one update is pending.
        content.offers.push_back(Offer::checkForUpdates());
        if (count >= 1) {
            content.offers.push_back(softwareUpdateLink());
        }
        return content;
    }
    Content operator()(const SecurityFacts::MDMEnrollment& facts) const {
        if (!facts.enrolled) {
            return {"Dieser Mac ist bei keiner Geräteverwaltung (MDM) angemeldet.", {}, {}, {}};
        }
        // An enrolled Mac gets only this sentence here; the constructor gives it the neutral
        // "Angemeldet" status instead of the state's word.
        return {std::string("Dieser Mac ist bei einer Geräteverwaltung (MDM) angemeldet") +
                    (facts.viaDEP ? " (automatische Geräteregistrierung)" : "") +
                    ". Sie kann Einstellungen und Apps vorgeben.",
                {},
                {},
                {}};
    }
};

}  // namespace

// Unknown breaks to the neutral fallback, which it shares with any unlisted state.
PresentationTone tone(SecurityState state) {
    switch (state) {
        case SecurityState::good:
            return PresentationTone::positive;
        case SecurityState::warning:
            return PresentationTone::warning;
        case SecurityState::critical:
            return PresentationTone::critical;
        case SecurityState::unknown:
            break;
    }
    return PresentationTone::neutral;
}

// The variant holds one of two alternatives, so when it is not an action the link pointer is
// non-null.
const std::string& SecurityCheckPresentation::Offer::title() const {
    if (const auto* made = action()) {
        return made->title;
    }
    return link()->title;
}

// Built once on the first call and returned by reference; callers copy it into their offer lists.
const SecurityCheckPresentation::Offer& SecurityCheckPresentation::Offer::checkForUpdates() {
    static const Offer offer = actionOffer(SecurityAction::checkForUpdates, "Jetzt suchen");
    return offer;
}

SecurityCheckPresentation::SecurityCheckPresentation(const SecurityCheck& check, velmora::support::Date now,
                                                     const velmora::support::Calendar& calendar)
    : id(check.id()), kind(check.kind()), title(RecordWords::checkTitle(check.kind())) {
    // The status is chosen in this order: unknown state, then an enrolled MDM fact, then the
    // state's own word and tone. For example, a critical check shows the capitalised state word
    // with the critical tone.
    const bool unknown = check.state == SecurityState::unknown;
    const auto* mdm = check.facts() ? check.facts()->as<SecurityFacts::MDMEnrollment>() : nullptr;
    if (unknown) {
        statusText = "Nicht prüfbar";
        tone = PresentationTone::neutral;
    } else if (mdm != nullptr && mdm->enrolled) {
        statusText = "Angemeldet";
        tone = PresentationTone::neutral;
    } else {
        statusText = capitalised(RecordWords::state(check.state));
        tone = ostrakit::tone(check.state);
    }
    // An unknown state gets the question-mark symbol; every other row takes the symbol of the tone
    // chosen above, so an enrolled MDM row shows the neutral one.
    systemImage = unknown ? "questionmark.circle.fill" : std::string(ostrakit::systemImage(tone));

    // A known state without facts also lands here, so its summary reads as not checked while its
    // status and tone keep the state. Without a detail, the reason reads "unbekannter Fehler".
    if (unknown || !check.facts()) {
        summary = "Konnte nicht geprüft werden: " + check.detail.value_or("unbekannter Fehler");
        if (check.lastKnownState) {
            details.push_back("Zuletzt bekannt: " + std::string(RecordWords::state(*check.lastKnownState)));
        }
        // Update checks keep the search offer even when the check failed, so a search can still be
        // started from the row.
        if (kind == SecurityCheckKind::pendingUpdates) {
            offers.push_back(Offer::checkForUpdates());
        }
        return;
    }
    // Describing has one overload for each alternative of the facts variant; each part of the
    // result is moved into the row.
    Content content = std::visit(Describing{now, calendar}, check.facts()->value);
    summary = std::move(content.summary);
    explanation = std::move(content.explanation);
    details = std::move(content.details);
    offers = std::move(content.offers);
}

std::string SecurityCheckPresentation::accessibilityLabel() const {
    return title + ": " + statusText + ". " + summary;
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::SecurityCheckPresentation::Offer>::operator()(
    const ostrakit::SecurityCheckPresentation::Offer& value) const {
    velmora::support::Hasher hasher;
    // The alternative index goes in first, so an action and a link with equal text are fed
    // differently.
    hasher.add(value.value.index());
    if (const auto* action = value.action()) {
        return hasher.add(action->action).add(action->title).value();
    }
    return hasher.add(value.link()->title).add(value.link()->url).value();
}

std::size_t std::hash<ostrakit::SecurityCheckPresentation>::operator()(
    const ostrakit::SecurityCheckPresentation& value) const {
    return velmora::support::Hasher{}
        .add(value.id)
        .add(value.kind)
        .add(value.title)
        .add(value.statusText)
        .add(value.tone)
        .add(value.systemImage)
        .add(value.summary)
        .add(value.explanation)
        .add(value.details)
        .add(value.offers)
        .value();
}
