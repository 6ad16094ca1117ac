/*
 * Checks the German title and body that ChangeDescription::of builds for each subject: permission
 * grants, autostart items, security checks and installed apps. It also covers the summary that
 * summarizing builds over a list, and the RecordWords tables these texts are made from. Events
 * come from the fixture helpers added, removed, modified and modifiedWithoutBefore, and
 * expectDescriptions compares both strings row by row. The rows pin the exact wording, punctuation
 * and order of several changes within one body. They also pin the fallback "geändert" used when no
 * specific change can be named.
 */
#include "Ostrakit/History/ChangeDescription.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ostrakit/History/RecordWords.hpp"
#include "tests/Ostrakit/Presentation/ChangeEventFixtures.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;
using velmora::shared::SoftwareUpdateKey;
using Facts = SecurityFacts;
using K = SecurityCheckKind;
using S = SecurityState;

// One expectation: a name printed on failure, the event, and the exact title and body it must
// produce.
struct Case {
    const char* name;
    ChangeEvent event;
    std::string title;
    std::string body;
};

// Title and body are checked separately, each tagged with the row name, so a failure shows which
// row and which string differ.
void expectDescriptions(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const ChangeDescription description = ChangeDescription::of(c.event);
        EXPECT_EQ(description.title, c.title) << c.name;
        EXPECT_EQ(description.body, c.body) << c.name;
    }
}

TEST(ChangeDescriptionTests, PermissionGrants) {
    // Every grant here is for "Notizen" and the camera service, and only the authorization value
    // varies. Allowed reads "darf jetzt", limited adds "(eingeschränkt)", and denied and unknown
    // codes use the "App: Service value" form.
    const auto camera = [](AuthValue value) { return grantOf("Notizen", "kTCCServiceCamera", value); };
    // With a target, the target follows the service in parentheses and "-Eintrag entfernt" is
    // joined straight after the closing parenthesis. A modification without the before grant can
    // only say "geändert". A service missing from the catalogue is shown by its raw identifier.
    expectDescriptions({
        {"added, allowed", added(camera(AuthValue::Allowed{})), "Neue Berechtigung",
         "Notizen darf jetzt Kamera."},
        {"added, limited", added(camera(AuthValue::Limited{})), "Neue Berechtigung",
         "Notizen darf jetzt Kamera (eingeschränkt)."},
        {"added, denied", added(camera(AuthValue::Denied{})), "Neue Berechtigung",
         "Notizen: Kamera verweigert."},
        {"added, unknown code", added(camera(AuthValue::Unknown{7})), "Neue Berechtigung",
         "Notizen: Kamera unbekannt (7)."},
        {"removed, with target: the hyphen follows the parenthesis",
         removed(grantOf("Skripte", "kTCCServiceAppleEvents", AuthValue::Allowed{}, "com.apple.finder")),
         "Berechtigung entfernt", "Skripte: Automation (Ziel: com.apple.finder)-Eintrag entfernt."},
        {"modified", modified(camera(AuthValue::Denied{}), camera(AuthValue::Allowed{})),
         "Berechtigung geändert", "Notizen: Kamera verweigert → erlaubt."},
        {"modified to an unknown code",
         modified(camera(AuthValue::Limited{}), camera(AuthValue::Unknown{-1})), "Berechtigung geändert",
         "Notizen: Kamera eingeschränkt → unbekannt (-1)."},
        {"modified without the grant before", modifiedWithoutBefore(camera(AuthValue::Allowed{})),
         "Berechtigung geändert", "Notizen: Kamera geändert."},
        {"a service the catalogue lacks shows its identifier",
         added(grantOf("Notizen", "kTCCServiceSomethingNew", AuthValue::Denied{})), "Neue Berechtigung",
         "Notizen: kTCCServiceSomethingNew verweigert."},
    });
}

TEST(ChangeDescriptionTests, AutostartItems) {
    // The agent carries an owner, which appears as "von Sync & Co" after the kind. The daemon has
    // none, so its text ends with the kind in parentheses.
    const AutostartItem agent = itemOf("com.example.sync", AutostartKind::launchAgent, "Sync & Co");
    const AutostartItem daemon = itemOf("com.example.helper", AutostartKind::launchDaemon);
    // A modification names only changes it can word, in the fixed order enabled, loaded, program.
    // If none applies, the body ends in ": geändert.", as when the load state was unknown before
    // and only becomes known afterwards.
    expectDescriptions({
        {"added, with owner", added(agent), "Neuer Autostart-Eintrag",
         "com.example.sync (LaunchAgent) von Sync & Co."},
        {"removed, login item without owner", removed(itemOf("Tool", AutostartKind::loginItem)),
         "Autostart-Eintrag entfernt", "Tool (Anmeldeobjekt)."},
        {"added background task", added(itemOf("de.example.bg", AutostartKind::backgroundTask)),
         "Neuer Autostart-Eintrag", "de.example.bg (Hintergrundobjekt)."},
        {"a load state unknown before is no change word",
         modified(daemon, with(daemon, [](auto& i) { i.isLoaded = true; })), "Autostart-Eintrag geändert",
         "com.example.helper (LaunchDaemon): geändert."},
        {"all three, in the order enabled, loaded, program",
         modified(with(daemon,
                       [](auto& i) {
                           // The before side keeps the fixture's enabled value, is loaded and runs
                           // program a. Each of its three fields differs on the after side, so all
                           // three changes are listed.
                           i.isLoaded = true;
                           i.program = "/usr/local/bin/a";
                       }),
                  with(daemon,
                       [](auto& i) {
                           i.isEnabled = false;
                           i.isLoaded = false;
                           i.program = "/usr/local/bin/b";
                       })),
         "Autostart-Eintrag geändert",
         "com.example.helper (LaunchDaemon): deaktiviert, nicht mehr geladen, Programm geändert."},
        {"enabled and loaded",
         modified(with(agent,
                       [](auto& i) {
                           // Disabled and unloaded before. The after side keeps the fixture's
                           // enabled value and is loaded, giving "aktiviert, jetzt geladen" with
                           // the owner still in the prefix.
                           i.isEnabled = false;
                           i.isLoaded = false;
                       }),
                  with(agent, [](auto& i) { i.isLoaded = true; })),
         "Autostart-Eintrag geändert",
         "com.example.sync (LaunchAgent) von Sync & Co: aktiviert, jetzt geladen."},
        {"a program that appeared", modified(daemon, with(daemon, [](auto& i) { i.program = "/opt/x"; })),
         "Autostart-Eintrag geändert", "com.example.helper (LaunchDaemon): Programm geändert."},
        {"modified without the item before", modifiedWithoutBefore(daemon), "Autostart-Eintrag geändert",
         "com.example.helper (LaunchDaemon): geändert."},
    });
}

TEST(ChangeDescriptionTests, SecurityChecks) {
    // Each helper builds a check of one kind with its facts filled in, so a row states only the
    // values that differ.
    const auto firewall = [](S state, bool enabled, bool stealth) {
        return checkOf(K::firewall, state, Facts{Facts::Firewall{enabled, stealth}});
    };
    const auto mdm = [](bool enrolled, bool viaDEP) {
        return checkOf(K::mdmEnrollment, S::good, Facts{Facts::MDMEnrollment{enrolled, viaDEP}});
    };
    // The second XProtect fact is built from the number passed as installed. A change to it alone
    // produces no line, while a version change reads "aktualisiert auf" plus the new version.
    const auto xprotect = [](std::string version, double installed) {
        return checkOf(K::xprotect, S::good, Facts{Facts::XProtect{std::move(version), {installed}}});
    };
    // The set holds the update settings that are switched off. A key entering the set reads
    // "ausgeschaltet" and one leaving it "eingeschaltet", listed in key order rather than set
    // order.
    const auto updates = [](S state, std::set<SoftwareUpdateKey> disabled) {
        return checkOf(K::automaticUpdates, state, Facts{Facts::AutomaticUpdates{std::move(disabled)}});
    };
    // Pending-update checks are all built with the warning state, so their titles never show a
    // rating change.
    const auto pending = [](std::vector<PendingUpdate> list) {
        return checkOf(K::pendingUpdates, S::warning,
                       Facts{Facts::PendingUpdates{std::move(list), std::nullopt}});
    };
    // Each update has an identifier, a display name, an optional display version and an empty last
    // field. The version is appended to the name unless the name already contains it, as with
    // sonoma; plain has no version at all.
    const PendingUpdate safari{"safari-17.1", "Safari", "17.1", {}};
    const PendingUpdate sonoma{"macos-14.3", "macOS Sonoma 14.3", "14.3", {}};
    const PendingUpdate rsr{"rsr", "Sicherheitsmaßnahme", "(a)", {}};
    const PendingUpdate plain{"plain", "Gerätedaten", std::nullopt, {}};

    // The title follows the rating. It is "Sicherheit verbessert" or "verschlechtert" when the
    // state moves between known ratings, and "Sicherheitsstatus geändert" when the state stays the
    // same or one side has no rating. Every device-management row is titled "Geräteverwaltung
    // geändert". An unknown state is replaced by its last known state when that is a real rating,
    // so good followed by unknown-with-last-warning counts as worse. With facts on both sides the
    // body names the fact changes. With facts on only one side it falls back to the "before →
    // after" state line.
    expectDescriptions({
        {"added", added(checkOf(K::firewall, S::critical)), "Neue Sicherheitsprüfung", "Firewall: kritisch."},
        {"added, not readable", added(checkOf(K::gatekeeper, S::unknown, std::nullopt, S::good)),
         "Neue Sicherheitsprüfung", "Gatekeeper: nicht prüfbar."},
        {"removed", removed(checkOf(K::sip, S::good)), "Sicherheitsprüfung entfernt",
         "Systemintegritätsschutz (SIP)."},
        {"firewall and stealth mode switched on, titled by the states",
         modified(firewall(S::warning, false, false), firewall(S::good, true, true)), "Sicherheit verbessert",
         "Firewall eingeschaltet, Tarnmodus eingeschaltet."},
        {"firewall off", modified(firewall(S::good, true, false), firewall(S::critical, false, false)),
         "Sicherheit verschlechtert", "Firewall ausgeschaltet."},
        {"stealth mode off, same state",
         modified(firewall(S::good, true, true), firewall(S::good, true, false)),
         "Sicherheitsstatus geändert", "Tarnmodus ausgeschaltet."},
        {"unknown without last known state, now critical, no facts",
         modified(checkOf(K::fileVault, S::unknown), checkOf(K::fileVault, S::critical)),
         "Sicherheitsstatus geändert", "FileVault geändert."},
        {"the last known state stands in for an unknown one",
         modified(checkOf(K::gatekeeper, S::good),
                  checkOf(K::gatekeeper, S::unknown, std::nullopt, S::warning)),
         "Sicherheit verschlechtert", "Gatekeeper: in Ordnung → Hinweis."},
        {"a last known state of unknown is no rating",
         modified(checkOf(K::gatekeeper, S::good),
                  checkOf(K::gatekeeper, S::unknown, std::nullopt, S::unknown)),
         "Sicherheitsstatus geändert", "Gatekeeper: in Ordnung → nicht prüfbar."},
        {"facts on one side only: the state line",
         modified(checkOf(K::firewall, S::warning), firewall(S::critical, false, false)),
         "Sicherheit verschlechtert", "Firewall: Hinweis → kritisch."},
        {"FileVault",
         modified(checkOf(K::fileVault, S::critical, Facts{Facts::FileVault{FileVaultStatus::off}}),
                  checkOf(K::fileVault, S::warning, Facts{Facts::FileVault{FileVaultStatus::encrypting}})),
         "Sicherheit verbessert", "FileVault: Verschlüsselung läuft."},
        {"FileVault after restart",
         modified(
             checkOf(K::fileVault, S::critical, Facts{Facts::FileVault{FileVaultStatus::off}}),
             checkOf(K::fileVault, S::critical, Facts{Facts::FileVault{FileVaultStatus::pendingRestart}})),
         "Sicherheitsstatus geändert", "FileVault: wird nach dem Neustart eingeschaltet."},
        {"SIP",
         modified(checkOf(K::sip, S::good, Facts{Facts::SIP{SIPStatus::enabled}}),
                  checkOf(K::sip, S::critical, Facts{Facts::SIP{SIPStatus::disabled}})),
         "Sicherheit verschlechtert", "Systemintegritätsschutz ausgeschaltet."},
        {"SIP partly",
         modified(checkOf(K::sip, S::critical, Facts{Facts::SIP{SIPStatus::disabled}}),
                  checkOf(K::sip, S::warning, Facts{Facts::SIP{SIPStatus::customConfiguration}})),
         "Sicherheit verbessert", "Systemintegritätsschutz teilweise aktiv."},
        {"Gatekeeper",
         modified(checkOf(K::gatekeeper, S::critical, Facts{Facts::Gatekeeper{false}}),
                  checkOf(K::gatekeeper, S::good, Facts{Facts::Gatekeeper{true}})),
         "Sicherheit verbessert", "Gatekeeper eingeschaltet."},
        {"XProtect version", modified(xprotect("5000", 1), xprotect("5001", 2)), "Sicherheitsstatus geändert",
         "XProtect aktualisiert auf 5001."},
        {"XProtect date alone gives no line", modified(xprotect("5000", 1), xprotect("5000", 2)),
         "Sicherheitsstatus geändert", "XProtect geändert."},
        {"update settings in key order",
         modified(updates(S::good, {SoftwareUpdateKey::automaticDownload}),
                  updates(S::warning, {SoftwareUpdateKey::automaticallyInstallMacOSUpdates,
                                       SoftwareUpdateKey::automaticCheckEnabled})),
         "Sicherheit verschlechtert",
         "Nach Updates suchen ausgeschaltet, Neue Updates laden eingeschaltet, macOS-Updates installieren "
         "ausgeschaltet."},
        {"update settings, the other two",
         modified(updates(S::warning, {}), updates(S::warning, {SoftwareUpdateKey::criticalUpdateInstall,
                                                                SoftwareUpdateKey::configDataInstall})),
         "Sicherheitsstatus geändert",
         "Sicherheitsmaßnahmen installieren ausgeschaltet, Systemdateien installieren ausgeschaltet."},
        {"pending updates: new ones in new order, then gone ones in old order",
         modified(pending({safari, sonoma, plain}), pending({rsr, sonoma,
                                                             with(safari,
                                                                  [](auto& u) {
                                                                      // The new Safari entry has a new identifier, so it
                                                                      // counts as a new update and the old one as gone.
                                                                      // New updates come first in the new list's order,
                                                                      // then gone ones in the old list's order; sonoma,
                                                                      // present on both sides, is not mentioned.
                                                                      u.identifier = "safari-17.2";
                                                                      u.displayVersion = "17.2";
                                                                  })})),
         "Sicherheitsstatus geändert",
         "Update verfügbar: Sicherheitsmaßnahme (a), Update verfügbar: Safari 17.2, Update nicht mehr "
         "ausstehend: "
         "Safari 17.1, Update nicht mehr ausstehend: Gerätedaten."},
        {"a name that holds its version already", modified(pending({}), pending({sonoma})),
         "Sicherheitsstatus geändert", "Update verfügbar: macOS Sonoma 14.3."},
        {"enrolment began through automatic registration", modified(mdm(false, false), mdm(true, true)),
         "Geräteverwaltung geändert",
         "Mac bei einer Geräteverwaltung (MDM) angemeldet (automatische Geräteregistrierung)."},
        {"enrolment began", modified(mdm(false, true), mdm(true, false)), "Geräteverwaltung geändert",
         "Mac bei einer Geräteverwaltung (MDM) angemeldet."},
        {"enrolment ended", modified(mdm(true, true), mdm(false, true)), "Geräteverwaltung geändert",
         "Mac nicht mehr bei einer Geräteverwaltung (MDM) angemeldet."},
        {"only the automatic-registration flag", modified(mdm(true, false), mdm(true, true)),
         "Geräteverwaltung geändert", "Geräteverwaltung (MDM) geändert."},
        {"device management by its state line",
         modified(checkOf(K::mdmEnrollment, S::good), checkOf(K::mdmEnrollment, S::warning)),
         "Geräteverwaltung geändert", "Geräteverwaltung (MDM): in Ordnung → Hinweis."},
        {"without the check before", modifiedWithoutBefore(checkOf(K::xprotect, S::critical)),
         "Sicherheitsstatus geändert", "XProtect geändert."},
    });
}

TEST(ChangeDescriptionTests, InstalledApplications) {
    // The base app has a Developer ID signature with team AAAA1111, Intel architecture and a
    // direct origin, so each row changes only what it tests.
    const InstalledApp tool = with(appOf("Tool", "1.0"), [](auto& a) {
        a.signing = SigningInfo{SigningInfo::Kind::developerID, "AAAA1111", true, std::nullopt};
        a.architecture = AppArchitecture::intel;
        a.origin = AppOrigin::Direct{};
    });
    // An added app shows its version, then the build in parentheses when both exist; a build alone
    // stands in for the version. The origin follows in parentheses, reading "Nicht prüfbar" when
    // unknown. A removal shows only name and version.
    expectDescriptions({
        {"added from Homebrew, build in parentheses",
         added(with(appOf("Tool", "2.0", "200"), [](auto& a) { a.origin = AppOrigin::Homebrew{"tool"}; })),
         "App installiert", "Tool 2.0 (200) (Homebrew)."},
        {"added without version", added(with(appOf("Tool"), [](auto& a) { a.origin = AppOrigin::Direct{}; })),
         "App installiert", "Tool (Direkt)."},
        {"added from the App Store, build only",
         added(with(appOf("Tool", std::nullopt, "7"), [](auto& a) { a.origin = AppOrigin::AppStore{}; })),
         "App installiert", "Tool 7 (App Store)."},
        {"added, origin unknown", added(appOf("Tool", "3", "3")), "App installiert",
         "Tool 3 (Nicht prüfbar)."},
        {"added from Apple",
         added(with(appOf("Safari", "17"), [](auto& a) { a.origin = AppOrigin::Apple{}; })),
         "App installiert", "Safari 17 (Apple)."},
        {"removed", removed(tool), "App entfernt", "Tool 1.0."},
        {"only the team", modified(tool, with(tool, [](auto& a) { a.signing.teamID = "BBBB2222"; })),
         "Entwickler-Team einer App geändert", "Tool: Team-ID AAAA1111 → BBBB2222."},
        {"the last known team stands in before",
         modified(with(tool,
                       [](auto& a) {
                           // With no current team, the last known team stands in as the before
                           // value, so the change still reads AAAA1111 → BBBB2222.
                           a.signing.teamID.reset();
                           a.lastKnownTeamID = "AAAA1111";
                       }),
                  with(tool, [](auto& a) { a.signing.teamID = "BBBB2222"; })),
         "Entwickler-Team einer App geändert", "Tool: Team-ID AAAA1111 → BBBB2222."},
        {"a record without team has no team change",
         modified(
             tool,
             with(tool,
                  [](auto& a) {
                      // The after side has no team ID, and its last known team does not count as a
                      // team change. Only the signature change is reported, under the general
                      // title "App geändert".
                      a.signing = SigningInfo{SigningInfo::Kind::adHoc, std::nullopt, false, std::nullopt};
                      a.lastKnownTeamID = "AAAA1111";
                  })),
         "App geändert", "Tool: Signatur Developer ID → ad hoc."},
        {"gained a version", modified(appOf("Tool"), appOf("Tool", "1.0")), "App aktualisiert",
         "Tool: Version unbekannt → 1.0."},
        {"everything, in order",
         modified(
             tool,
             with(tool,
                  [](auto& a) {
                      // All four changes appear in the fixed order version, team, signature,
                      // architecture, and the new build joins the version in parentheses. A team
                      // change sets the title even though the version changed too.
                      a.shortVersion = "2.0";
                      a.buildVersion = "2001";
                      a.signing = SigningInfo{SigningInfo::Kind::unsigned_, "CCCC3333", false, std::nullopt};
                      a.architecture = AppArchitecture::universal;
                  })),
         "Entwickler-Team einer App geändert",
         "Tool: Version 1.0 → 2.0 (2001), Team-ID AAAA1111 → CCCC3333, Signatur Developer ID → keine, "
         "Architektur "
         "Intel → Universal."},
        {"apple silicon, app store, development",
         modified(with(tool,
                       [](auto& a) {
                           // Both signature kinds and both architectures have words, so both
                           // changes are listed under "App geändert".
                           a.signing.kind = SigningInfo::Kind::development;
                           a.architecture = AppArchitecture::appleSilicon;
                       }),
                  with(tool,
                       [](auto& a) {
                           a.signing.kind = SigningInfo::Kind::appStore;
                           a.architecture = AppArchitecture::universal;
                       })),
         "App geändert",
         "Tool: Signatur Entwicklerzertifikat → App Store, Architektur Apple Silicon → Universal."},
        {"unknown signature and architecture take no part",
         modified(tool, with(tool,
                             [](auto& a) {
                                 // Unknown signature kinds and architectures have no word, so a
                                 // change to or from them is left out. Apple, changed from
                                 // unknown, is likewise not listed, and the body falls back to
                                 // "geändert".
                                 a.signing.kind = SigningInfo::Kind::unknown;
                                 a.architecture = AppArchitecture::unknown;
                             })),
         "App geändert", "Tool: geändert."},
        {"signed by Apple now",
         modified(with(tool, [](auto& a) { a.signing.kind = SigningInfo::Kind::unknown; }),
                  with(tool, [](auto& a) { a.signing.kind = SigningInfo::Kind::apple; })),
         "App geändert", "Tool: geändert."},
        {"without the app before", modifiedWithoutBefore(tool), "App geändert", "Tool: geändert."},
    });
}

TEST(ChangeDescriptionTests, SummaryListsTheFirstTwoAndCountsAll) {
    const std::vector<ChangeEvent> events{
        added(grantOf("Notizen", "kTCCServiceCamera")),
        removed(itemOf("Tool", AutostartKind::loginItem)),
        added(checkOf(K::firewall, S::critical)),
        removed(appOf("Tool", "1.0")),
    };
    struct Summary {
        std::size_t count;
        std::string title;
        std::string body;
    };
    // The title counts every event given. The body joins "title: body" of at most the first two
    // events with newlines, adds a line "…" when more follow, and is empty for none.
    const std::vector<Summary> summaries{
        {0, "0 Änderungen", ""},
        {1, "1 Änderungen", "Neue Berechtigung: Notizen darf jetzt Kamera."},
        {2, "2 Änderungen",
         "Neue Berechtigung: Notizen darf jetzt Kamera.\nAutostart-Eintrag entfernt: Tool (Anmeldeobjekt)."},
        {3, "3 Änderungen",
         "Neue Berechtigung: Notizen darf jetzt Kamera.\nAutostart-Eintrag entfernt: Tool "
         "(Anmeldeobjekt).\n…"},
        {4, "4 Änderungen",
         "Neue Berechtigung: Notizen darf jetzt Kamera.\nAutostart-Eintrag entfernt: Tool "
         "(Anmeldeobjekt).\n…"},
    };
    for (const Summary& s : summaries) {
        // first(count) views a prefix of the same four events without copying them, so row n
        // summarizes the first n.
        const auto description = ChangeDescription::summarizing(std::span(events).first(s.count));
        EXPECT_EQ(description, (ChangeDescription{s.title, s.body})) << s.count;
    }
}

TEST(ChangeDescriptionTests, WordTablesAreComplete) {
    using velmora::support::allCases;
    std::vector<std::string> kinds;
    // Each table is read in the order allCases yields, so the expected lists fix both the words
    // and their order. A case added to any of these enums lengthens its list and fails here.
    for (const auto kind : allCases<AutostartKind>()) {
        kinds.emplace_back(RecordWords::autostartKind(kind));
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"Anmeldeobjekt", "LaunchAgent", "LaunchDaemon",
                                               "Hintergrundobjekt"}));
    std::vector<std::string> titles;
    for (const auto kind : allCases<SecurityCheckKind>()) {
        titles.emplace_back(RecordWords::checkTitle(kind));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"FileVault", "Firewall", "Systemintegritätsschutz (SIP)",
                                                "Gatekeeper", "XProtect", "Automatische Updates",
                                                "Ausstehende Updates", "Geräteverwaltung (MDM)"}));
    std::vector<std::string> states;
    for (const auto state : allCases<SecurityState>()) {
        states.emplace_back(RecordWords::state(state));
    }
    EXPECT_EQ(states, (std::vector<std::string>{"in Ordnung", "Hinweis", "kritisch", "nicht prüfbar"}));
    std::vector<std::string> fileVault;
    for (const auto status : allCases<FileVaultStatus>()) {
        fileVault.emplace_back(RecordWords::fileVaultStatus(status));
    }
    EXPECT_EQ(fileVault,
              (std::vector<std::string>{"an", "aus", "Verschlüsselung läuft", "Entschlüsselung läuft",
                                        "wird nach dem Neustart eingeschaltet"}));
    EXPECT_EQ(RecordWords::sipStatus(SIPStatus::enabled), "aktiv");
    // These return nullopt instead of a word, which is why unknown signatures and architectures
    // drop out of app change texts.
    EXPECT_EQ(RecordWords::signature(SigningInfo::Kind::unknown), std::nullopt);
    EXPECT_EQ(RecordWords::architecture(AppArchitecture::unknown), std::nullopt);
    // An unknown authorization value keeps its raw code in parentheses.
    EXPECT_EQ(RecordWords::authValue(AuthValue::Unknown{7}), "unbekannt (7)");
}

}  // namespace
}  // namespace ostrakit
