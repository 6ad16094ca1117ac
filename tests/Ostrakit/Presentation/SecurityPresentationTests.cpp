/*
 * Tests how security facts become German display text. Relative day wording is counted in a fixed
 * Berlin calendar. Each check presentation is derived from a check's state and facts: status,
 * tone, symbol, summary, explanation, details and offered actions or settings links. The tests
 * also cover pending-update lists, checks that could not be read, helper-state wording and
 * actions, and SecurityOverview's ordering, worst state, counts, headlines, helper notices and
 * which actions can run for a given helper state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ostrakit/Presentation/HelperStatePresentation.hpp"
#include "Ostrakit/Presentation/RelativeDayText.hpp"
#include "Ostrakit/Presentation/SecurityCheckPresentation.hpp"
#include "Ostrakit/Presentation/SecurityOverview.hpp"
#include "tests/Ostrakit/Presentation/ChangeEventFixtures.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;
using velmora::shared::SoftwareUpdateKey;
using velmora::support::Calendar;
using velmora::support::Date;
using K = SecurityCheckKind;
using S = SecurityState;
using Offer = SecurityCheckPresentation::Offer;

// Seconds in a day, for shifting dates by whole days with addingSeconds.
constexpr double day = 86400;

// Tests count days in Berlin, whatever the host's zone; "now" is noon there.
const Calendar& berlin() {
    // The calendar is built once; the optional from inTimeZone is dereferenced, so the zone must
    // resolve.
    static const Calendar calendar = *Calendar::inTimeZone("Europe/Berlin");
    return calendar;
}
const Date now = Date::fromUnixTime(1'765'800'000);  // 2025-12-15 12:00 UTC, 13:00 in Berlin

// Expected offers take one of two forms: an action with its button title, or a settings link with
// its title and URL.
Offer action(SecurityAction kind, std::string title) {
    return {Offer::Action{kind, std::move(title)}};
}
Offer link(std::string title, std::string_view url) {
    return {Offer::Link{std::move(title), std::string(url)}};
}

const Offer fileVaultLink = link("Datenschutz & Sicherheit öffnen", SecuritySettingsLinks::fileVault);
const Offer updatesLink = link("Softwareupdate öffnen", SecuritySettingsLinks::softwareUpdate);
const Offer searchNow = action(SecurityAction::checkForUpdates, "Jetzt suchen");
// The explanation expected for SIP when it is partly or fully off.
const std::string recovery =
    "Einschalten geht nur im Wiederherstellungsmodus: Mac im Wiederherstellungsmodus starten, Terminal öffnen, "
    "„csrutil enable“ ausführen und neu starten.";

// Negative days, meaning a future date, read as today. The "since" flag switches to the "seit"
// forms, 1 reads as yesterday, and larger counts have no cap, as 1234 shows.
TEST(RelativeDayTextTests, Words) {
    const std::vector<std::tuple<long, bool, std::string>> table = {
        {-3, false, "heute"},       {0, false, "heute"},       {1, false, "gestern"},     {2, false, "vor 2 Tagen"},
        {1234, false, "vor 1234 Tagen"}, {-1, true, "seit heute"}, {0, true, "seit heute"}, {1, true, "seit gestern"},
        {2, true, "seit 2 Tagen"},
    };
    for (const auto& [days, since, text] : table) {
        EXPECT_EQ(relativeDayText(days, since), text) << days << since;
    }
}

TEST(SecurityCheckPresentationTests, RowsByFacts) {
    struct Row {
        const char* name;
        SecurityCheck check;
        std::string status;
        PresentationTone tone;
        std::string symbol;
        std::string summary;
        std::optional<std::string> explanation;
        std::vector<std::string> details;
        std::vector<Offer> offers;
    };
    // Both lambdas take the state separately from the facts, so each row pairs facts with the
    // state the test wants shown.
    const auto fileVault = [](FileVaultStatus status, S state) {
        return checkOf(K::fileVault, state, SecurityFacts::FileVault{status});
    };
    const auto firewall = [](bool enabled, bool stealth, S state) {
        return checkOf(K::firewall, state, SecurityFacts::Firewall{enabled, stealth});
    };
    // The same symbol names the tone test expects for positive, warning, critical and neutral.
    const std::string ok = "checkmark.circle.fill";
    const std::string warn = "exclamationmark.triangle.fill";
    const std::string bad = "xmark.octagon.fill";
    const std::string info = "info.circle.fill";
    // FileVault rows other than on offer the settings link. Stealth mode is offered only while it
    // is off, and when the firewall is also off it comes after the firewall action. An XProtect
    // install dated in the future reads "heute", and the update action is offered either way.
    // Disabled update settings are listed in declaration order, not in the given order. An
    // enrolled Mac reads "Angemeldet" in a neutral tone even in critical state.
    const std::vector<Row> rows = {
        {"FileVault on", fileVault(FileVaultStatus::on, S::good), "In Ordnung", PresentationTone::positive, ok,
         "FileVault ist eingeschaltet – die Festplatte ist verschlüsselt.", std::nullopt, {}, {}},
        {"FileVault off", fileVault(FileVaultStatus::off, S::critical), "Kritisch", PresentationTone::critical, bad,
         "FileVault ist ausgeschaltet – die Daten auf der Festplatte sind nicht verschlüsselt.", std::nullopt, {},
         {fileVaultLink}},
        {"FileVault encrypting", fileVault(FileVaultStatus::encrypting, S::warning), "Hinweis",
         PresentationTone::warning, warn, "FileVault verschlüsselt gerade die Festplatte.", std::nullopt, {},
         {fileVaultLink}},
        {"FileVault decrypting", fileVault(FileVaultStatus::decrypting, S::warning), "Hinweis",
         PresentationTone::warning, warn, "FileVault entschlüsselt gerade die Festplatte.", std::nullopt, {},
         {fileVaultLink}},
        {"FileVault after restart", fileVault(FileVaultStatus::pendingRestart, S::warning), "Hinweis",
         PresentationTone::warning, warn, "FileVault wird nach dem nächsten Neustart eingeschaltet.", std::nullopt,
         {}, {fileVaultLink}},
        {"firewall and stealth on", firewall(true, true, S::good), "In Ordnung", PresentationTone::positive, ok,
         "Firewall und Tarnmodus sind eingeschaltet.", std::nullopt, {}, {}},
        {"firewall on, stealth off", firewall(true, false, S::warning), "Hinweis", PresentationTone::warning, warn,
         "Firewall an, Tarnmodus aus – der Mac antwortet auf Anfragen wie Ping.", std::nullopt, {},
         {action(SecurityAction::enableStealthMode, "Tarnmodus einschalten")}},
        {"firewall off, stealth on", firewall(false, true, S::critical), "Kritisch", PresentationTone::critical, bad,
         "Die Firewall ist ausgeschaltet.", std::nullopt, {},
         {action(SecurityAction::enableFirewall, "Firewall einschalten")}},
        {"firewall and stealth off", firewall(false, false, S::critical), "Kritisch", PresentationTone::critical,
         bad, "Die Firewall ist ausgeschaltet.", std::nullopt, {},
         {action(SecurityAction::enableFirewall, "Firewall einschalten"),
          action(SecurityAction::enableStealthMode, "Tarnmodus einschalten")}},
        {"SIP on", checkOf(K::sip, S::good, SecurityFacts::SIP{SIPStatus::enabled}), "In Ordnung",
         PresentationTone::positive, ok, "Der Systemintegritätsschutz ist aktiv.", std::nullopt, {}, {}},
        {"SIP partly", checkOf(K::sip, S::warning, SecurityFacts::SIP{SIPStatus::customConfiguration}), "Hinweis",
         PresentationTone::warning, warn,
         "Der Systemintegritätsschutz ist nur teilweise aktiv (angepasste Konfiguration).", recovery, {}, {}},
        {"SIP off", checkOf(K::sip, S::critical, SecurityFacts::SIP{SIPStatus::disabled}), "Kritisch",
         PresentationTone::critical, bad, "Der Systemintegritätsschutz ist ausgeschaltet.", recovery, {}, {}},
        {"Gatekeeper on", checkOf(K::gatekeeper, S::good, SecurityFacts::Gatekeeper{true}), "In Ordnung",
         PresentationTone::positive, ok, "Gatekeeper prüft Apps vor dem ersten Öffnen.", std::nullopt, {}, {}},
        {"Gatekeeper off", checkOf(K::gatekeeper, S::critical, SecurityFacts::Gatekeeper{false}), "Kritisch",
         PresentationTone::critical, bad,
         "Gatekeeper ist ausgeschaltet – Apps aus beliebigen Quellen öffnen sich ohne Prüfung.", std::nullopt, {},
         {action(SecurityAction::enableGatekeeper, "Gatekeeper einschalten")}},
        {"XProtect installed in the future counts as today",
         checkOf(K::xprotect, S::good, SecurityFacts::XProtect{"5287", now.addingSeconds(3 * day)}), "In Ordnung",
         PresentationTone::positive, ok, "Version 5287, installiert heute.", std::nullopt, {},
         {action(SecurityAction::updateXProtect, "XProtect aktualisieren")}},
        {"XProtect twelve days old",
         checkOf(K::xprotect, S::warning, SecurityFacts::XProtect{"5280", now.addingSeconds(-12 * day)}), "Hinweis",
         PresentationTone::warning, warn, "Version 5280, installiert vor 12 Tagen.", std::nullopt, {},
         {action(SecurityAction::updateXProtect, "XProtect aktualisieren")}},
        {"updates all on", checkOf(K::automaticUpdates, S::good, SecurityFacts::AutomaticUpdates{}), "In Ordnung",
         PresentationTone::positive, ok, "Automatische Updates sind vollständig eingeschaltet.", std::nullopt, {}, {}},
        {"two update settings off, in declaration order",
         checkOf(K::automaticUpdates, S::warning,
                 SecurityFacts::AutomaticUpdates{{SoftwareUpdateKey::automaticallyInstallMacOSUpdates,
                                                  SoftwareUpdateKey::automaticCheckEnabled}}),
         "Hinweis", PresentationTone::warning, warn,
         "Ausgeschaltet: Nach Updates suchen, macOS-Updates installieren.", std::nullopt, {},
         {action(SecurityAction::enableAutomaticUpdates, "Automatische Updates einschalten")}},
        {"enrolled reads Angemeldet whatever the state",
         checkOf(K::mdmEnrollment, S::critical, SecurityFacts::MDMEnrollment{true, true}), "Angemeldet",
         PresentationTone::neutral, info,
         "Dieser Mac ist bei einer Geräteverwaltung (MDM) angemeldet (automatische Geräteregistrierung). Sie kann "
         "Einstellungen und Apps vorgeben.",
         std::nullopt, {}, {}},
        {"not enrolled", checkOf(K::mdmEnrollment, S::good, SecurityFacts::MDMEnrollment{false, false}),
         "In Ordnung", PresentationTone::positive, ok, "Dieser Mac ist bei keiner Geräteverwaltung (MDM) angemeldet.",
         std::nullopt, {}, {}},
    };
    for (const Row& row : rows) {
        const SecurityCheckPresentation presentation(row.check, now, berlin());
        // The row's ID is the raw name of the check kind.
        EXPECT_EQ(presentation.id, velmora::support::rawValue(row.check.kind())) << row.name;
        EXPECT_EQ(presentation.statusText, row.status) << row.name;
        EXPECT_EQ(presentation.tone, row.tone) << row.name;
        EXPECT_EQ(presentation.systemImage, row.symbol) << row.name;
        EXPECT_EQ(presentation.summary, row.summary) << row.name;
        EXPECT_EQ(presentation.explanation, row.explanation) << row.name;
        EXPECT_EQ(presentation.details, row.details) << row.name;
        EXPECT_EQ(presentation.offers, row.offers) << row.name;
    }
}

TEST(SecurityCheckPresentationTests, PendingUpdatesListEachUpdateAndTheLastSearch) {
    // 23:30 in Berlin yesterday is one calendar day before now, although less than 24 hours.
    const Date lateYesterday = Date::fromUnixTime(1'765'751'400);
    // Each detail is name, version and days since the update was seen. The last-search line comes
    // last, using the calendar-day rule from the comment above.
    SecurityFacts::PendingUpdates facts;
    facts.updates = {PendingUpdate{"a", "macOS 15.2", std::string("15.2"), now},
                     PendingUpdate{"b", "Safari", std::string("18.2"), now.addingSeconds(-4 * day)}};
    facts.lastCheck = lateYesterday;
    const SecurityCheckPresentation two(checkOf(K::pendingUpdates, S::warning, facts), now, berlin());
    EXPECT_EQ(two.title, "Ausstehende Updates");
    EXPECT_EQ(two.summary, "2 Updates ausstehend.");
    EXPECT_EQ(two.details, (std::vector<std::string>{"macOS 15.2 – seit heute", "Safari 18.2 – seit 4 Tagen",
                                                     "Letzte Suche: gestern"}));
    // With updates waiting, the search action comes before the settings link.
    EXPECT_EQ(two.offers, (std::vector<Offer>{searchNow, updatesLink}));

    // Keeping one update gives the singular summary; with no last check the final line reads "noch
    // nie".
    facts.updates.resize(1);
    facts.lastCheck = std::nullopt;
    const SecurityCheckPresentation one(checkOf(K::pendingUpdates, S::warning, facts), now, berlin());
    EXPECT_EQ(one.summary, "1 Update ausstehend.");
    EXPECT_EQ(one.details.back(), "Letzte Suche: noch nie");

    // Without updates the state is good, and only the search action remains, with no link.
    facts.updates.clear();
    const SecurityCheckPresentation none(checkOf(K::pendingUpdates, S::good, facts), now, berlin());
    EXPECT_EQ(none.summary, "Keine Updates ausstehend.");
    EXPECT_EQ(none.details, (std::vector<std::string>{"Letzte Suche: noch nie"}));
    EXPECT_EQ(none.offers, (std::vector<Offer>{searchNow}));
    EXPECT_EQ(none.offers[0], Offer::checkForUpdates());
}

TEST(SecurityCheckPresentationTests, AnUncheckedRowSaysWhyAndWhatWasKnown) {
    // The state is unknown, with FileVault facts saying on and a last known state of warning.
    SecurityCheck unknownButOn(K::fileVault, S::unknown, SecurityFacts::FileVault{FileVaultStatus::on},
                               "fdesetup antwortet nicht", S::warning);
    const SecurityCheckPresentation row(unknownButOn, now, berlin());
    EXPECT_EQ(row.statusText, "Nicht prüfbar");
    EXPECT_EQ(row.tone, PresentationTone::neutral);
    EXPECT_EQ(row.systemImage, "questionmark.circle.fill");
    EXPECT_EQ(row.summary, "Konnte nicht geprüft werden: fdesetup antwortet nicht");
    // The facts are not shown; only the last known state appears, in its status word, and no
    // offers are made.
    EXPECT_EQ(row.details, (std::vector<std::string>{"Zuletzt bekannt: Hinweis"}));
    EXPECT_TRUE(row.offers.empty());
    EXPECT_EQ(row.explanation, std::nullopt);
    // The spoken label joins the title, the status and the summary.
    EXPECT_EQ(row.accessibilityLabel(),
              "FileVault: Nicht prüfbar. Konnte nicht geprüft werden: fdesetup antwortet nicht");

    const SecurityCheckPresentation updates(SecurityCheck::unknown(K::pendingUpdates, ""), now, berlin());
    // An unknown update check still offers a search, even with an empty reason.
    EXPECT_EQ(updates.offers, (std::vector<Offer>{searchNow}));
    // A read check without facts is told the same way, with the generic reason.
    const SecurityCheckPresentation factless(checkOf(K::gatekeeper, S::good), now, berlin());
    EXPECT_EQ(factless.summary, "Konnte nicht geprüft werden: unbekannter Fehler");
    // The status word follows the state, while the summary falls back to the generic reason.
    EXPECT_EQ(factless.statusText, "In Ordnung");
    EXPECT_TRUE(factless.details.empty());
}

TEST(HelperStatePresentationTests, EveryState) {
    using Action = HelperStatePresentation::Action;
    // Outdated shows both protocol versions. An empty unreachable reason keeps the colon and
    // space. Missing-from-bundle and administrator states offer no action, since reinstalling
    // would not help.
    const std::vector<std::tuple<HelperState, std::string, PresentationTone, std::optional<Action>>> table = {
        {HelperState::ready(), "Bereit", PresentationTone::positive, std::nullopt},
        {HelperState::notInstalled(), "Nicht installiert", PresentationTone::critical, Action::install},
        {HelperState::awaitingApproval(), "Wartet auf Genehmigung unter „Anmeldeobjekte & Erweiterungen“",
         PresentationTone::warning, Action::approve},
        {HelperState::outdated(1, 2), "Veraltet (Protokollversion 1, erwartet 2)", PresentationTone::warning,
         Action::reinstall},
        {HelperState::outdated(10000, 3), "Veraltet (Protokollversion 10000, erwartet 3)", PresentationTone::warning,
         Action::reinstall},
        {HelperState::unreachable(""), "Nicht erreichbar: ", PresentationTone::critical, Action::reinstall},
        {HelperState::unreachable("Socket fehlt"), "Nicht erreichbar: Socket fehlt", PresentationTone::critical,
         Action::reinstall},
        {HelperState::missingFromBundle(), "Fehlt im App-Bundle", PresentationTone::critical, std::nullopt},
        {HelperState::requiresAdministrator(), "Administratorrechte erforderlich", PresentationTone::critical,
         std::nullopt},
    };
    for (const auto& [state, text, tone, offered] : table) {
        const HelperStatePresentation presentation(state);
        EXPECT_EQ(presentation, HelperStatePresentation(text, tone, offered)) << text;
        // The symbol always follows the tone.
        EXPECT_EQ(presentation.systemImage(), systemImage(tone));
    }
    EXPECT_EQ(HelperStatePresentation::title(Action::install), "Installieren");
    EXPECT_EQ(HelperStatePresentation::title(Action::approve), "Genehmigen");
    EXPECT_EQ(HelperStatePresentation::title(Action::reinstall), "Neu installieren");
    EXPECT_EQ(velmora::support::parseRawValue<Action>("reinstall"), Action::reinstall);
    // Action names parse case-sensitively.
    EXPECT_EQ(velmora::support::parseRawValue<Action>("Install"), std::nullopt);
    // The offered action is part of equality.
    EXPECT_NE(HelperStatePresentation("Bereit", PresentationTone::positive, std::nullopt),
              HelperStatePresentation("Bereit", PresentationTone::positive, Action::install));
}

TEST(SecurityOverviewTests, OrderWorstStateCountsAndSummaries) {
    // With no checks there is no worst state or tone, and the headline says nothing was checked
    // yet.
    const SecurityOverview empty({}, now, berlin());
    EXPECT_TRUE(empty.checks.empty());
    EXPECT_EQ(empty.worstState, std::nullopt);
    EXPECT_EQ(empty.tone(), std::nullopt);
    EXPECT_EQ(empty.headline(), "Noch nicht geprüft");
    EXPECT_EQ(empty.hintCount, 0);
    EXPECT_EQ(empty.criticalSummary(), std::nullopt);

    // The input mdm, FileVault, firewall comes out as FileVault, firewall, mdm, which here is also
    // the order critical, warning, good.
    const SecurityOverview ordered({checkOf(K::mdmEnrollment, S::good), checkOf(K::fileVault, S::critical),
                                    checkOf(K::firewall, S::warning)},
                                   now, berlin());
    ASSERT_EQ(ordered.checks.size(), 3u);
    EXPECT_EQ(ordered.checks[0].kind, K::fileVault);
    EXPECT_EQ(ordered.checks[1].kind, K::firewall);
    EXPECT_EQ(ordered.checks[2].kind, K::mdmEnrollment);
    EXPECT_EQ(ordered.worstState, S::critical);
    EXPECT_EQ(ordered.tone(), PresentationTone::critical);
    EXPECT_EQ(ordered.headline(), "Mindestens eine Prüfung kritisch");
    // hintCount counts both the critical and the warning check; criticalCount counts only the
    // critical one.
    EXPECT_EQ(ordered.hintCount, 2);
    EXPECT_EQ(ordered.criticalCount, 1);
    // One critical check is named by its title.
    EXPECT_EQ(ordered.criticalSummary(), "Sicherheit: FileVault kritisch");

    const SecurityOverview twoCritical({checkOf(K::sip, S::critical), checkOf(K::gatekeeper, S::critical)}, now,
                                       berlin());
    // Critical titles keep input order, and two or more are summarised by count.
    EXPECT_EQ(twoCritical.criticalTitles,
              (std::vector<std::string>{"Systemintegritätsschutz (SIP)", "Gatekeeper"}));
    EXPECT_EQ(twoCritical.criticalSummary(), "Sicherheit: 2 Prüfungen kritisch");

    // Unknown becomes the worst state over good and reads neutral. The unknown check's earlier
    // critical state adds no hint.
    const SecurityOverview oneUnknown({checkOf(K::fileVault, S::good), checkOf(K::sip, S::unknown, std::nullopt,
                                                                             S::critical)},
                                      now, berlin());
    EXPECT_EQ(oneUnknown.worstState, S::unknown);
    EXPECT_EQ(oneUnknown.tone(), PresentationTone::neutral);
    EXPECT_EQ(oneUnknown.headline(), "Nicht alle Prüfungen möglich");
    EXPECT_EQ(oneUnknown.hintCount, 0);

    const SecurityOverview warningAmongUnknown(
        {checkOf(K::fileVault, S::unknown), checkOf(K::sip, S::warning), checkOf(K::gatekeeper, S::unknown)}, now,
        berlin());
    // A warning among unknown checks still gives the hints headline.
    EXPECT_EQ(warningAmongUnknown.headline(), "Hinweise zu Schutzfunktionen");
    // All checks good give "Alles in Ordnung".
    EXPECT_EQ(SecurityOverview({checkOf(K::fileVault, S::good)}, now, berlin()).headline(), "Alles in Ordnung");
}

TEST(SecurityOverviewTests, HelperNoticeAndWhatCanBePerformed) {
    // An absent or ready helper needs no notice. Outdated asks for a reinstall, not installed and
    // unreachable share one request, and the last two states embed the helper status text.
    const std::vector<std::pair<std::optional<HelperState>, std::optional<std::string>>> notices = {
        {std::nullopt, std::nullopt},
        {HelperState::ready(), std::nullopt},
        {HelperState::outdated(1, 2),
         "Der Helper ist veraltet. Bitte in den Einstellungen „Neu installieren“ wählen, um Schutzfunktionen "
         "einzuschalten."},
        {HelperState::notInstalled(), "Zum Einschalten von Schutzfunktionen wird der Helper benötigt (Einstellungen)."},
        {HelperState::unreachable("x"), "Zum Einschalten von Schutzfunktionen wird der Helper benötigt (Einstellungen)."},
        {HelperState::missingFromBundle(),
         "Schutzfunktionen können nicht eingeschaltet werden – Helper: Fehlt im App-Bundle."},
        {HelperState::requiresAdministrator(),
         "Schutzfunktionen können nicht eingeschaltet werden – Helper: Administratorrechte erforderlich."},
    };
    for (const auto& [state, notice] : notices) {
        EXPECT_EQ(SecurityOverview::helperNotice(state), notice);
    }
    // A ready helper allows every action; without one, or if it is not installed, only the update
    // search is allowed.
    for (const SecurityAction action : velmora::support::allCases<SecurityAction>()) {
        EXPECT_TRUE(SecurityOverview::canPerform(action, HelperState::ready()));
        EXPECT_EQ(SecurityOverview::canPerform(action, std::nullopt), action == SecurityAction::checkForUpdates);
        EXPECT_EQ(SecurityOverview::canPerform(action, HelperState::notInstalled()),
                  action == SecurityAction::checkForUpdates);
    }
    // An absent helper state counts as not ready.
    EXPECT_FALSE(SecurityOverview::isHelperReady(std::nullopt));
    EXPECT_TRUE(SecurityOverview::isHelperReady(HelperState::ready()));
}

}  // namespace
}  // namespace ostrakit
