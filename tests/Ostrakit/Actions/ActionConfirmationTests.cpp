#include <gtest/gtest.h>

#include "Ostrakit/Actions/ActionConfirmation.hpp"
#include "Ostrakit/Records/PermissionCatalog.hpp"

namespace ostrakit {
namespace {

PermissionGrant grantFor(std::string service) {
    PermissionGrant grant;
    grant.service = std::move(service);
    grant.client.displayName = "Recorder";
    grant.clientID = "de.example.recorder";
    return grant;
}

TEST(ActionConfirmationTests, PermissionResetAsksByServiceAndApp) {
    const std::string automation = PermissionCatalog::service("kTCCServiceAppleEvents").displayName;
    EXPECT_EQ(ActionConfirmation::resetPermission(grantFor("kTCCServiceAppleEvents")),
              (ActionConfirmation{automation + "-Berechtigung von Recorder zurücksetzen?",
                                  "Die App fragt beim nächsten Zugriff erneut nach.",
                                  "Setzt alle Automation-Freigaben dieser App zurück.", "Zurücksetzen", true}));
    const auto accessibility = ActionConfirmation::resetPermission(grantFor("kTCCServiceAccessibility"));
    EXPECT_EQ(accessibility.note, std::nullopt);
    EXPECT_EQ(ActionConfirmation::resetPermission(grantFor("MadeUp")).title,
              "MadeUp-Berechtigung von Recorder zurücksetzen?");
}

TEST(ActionConfirmationTests, AutostartConfirmationsQuoteTheLabelAndName) {
    AutostartItem item;
    item.label = "de.example.agent";
    EXPECT_EQ(ActionConfirmation::changeAutostart(item, true),
              (ActionConfirmation{"„de.example.agent“ aktivieren?", std::nullopt, std::nullopt, "Aktivieren", false}));
    item.owner = AppIdentity{"de.example", std::nullopt, "Beispiel", SigningInfo::unknown, Presence::present};
    EXPECT_EQ(ActionConfirmation::changeAutostart(item, false),
              (ActionConfirmation{"„de.example.agent“ (Beispiel) deaktivieren?",
                                  "Der Eintrag startet nicht mehr automatisch und wird beendet, falls er läuft.",
                                  std::nullopt, "Deaktivieren", false}));
    EXPECT_EQ(ActionConfirmation::removeAutostart(item),
              (ActionConfirmation{"„de.example.agent“ (Beispiel) entfernen?",
                                  "Der Eintrag wird beendet, falls er läuft, und seine launchd-Plist gelöscht.",
                                  "Die Plist wird vorher gesichert und lässt sich im Verlauf wiederherstellen.",
                                  "Entfernen", true}));
    auto destructive = ActionConfirmation::changeAutostart(item, false);
    destructive.isDestructive = true;
    EXPECT_NE(destructive, ActionConfirmation::changeAutostart(item, false));
}

TEST(ActionConfirmationTests, RestoreNotesFollowTheReceiptsFlags) {
    struct Case {
        bool wasEnabled;
        bool wasLoaded;
        std::optional<std::string> note;
    };
    const std::vector<Case> cases{
        {false, true, "Der Eintrag war vor dem Entfernen deaktiviert und bleibt es."},
        {false, false, "Der Eintrag war vor dem Entfernen deaktiviert und bleibt es."},
        {true, false, "Der Eintrag lief vor dem Entfernen nicht und wird deshalb nicht gestartet."},
        {true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        ReceiptEntry entry;
        entry.label = "de.example.agent";
        entry.receipt = RemovalReceipt{"de.example.agent", "/b", false, c.wasEnabled, c.wasLoaded};
        EXPECT_EQ(ActionConfirmation::restore(entry),
                  (ActionConfirmation{"„de.example.agent“ wiederherstellen?",
                                      "Die gesicherte launchd-Plist wird an ihren ursprünglichen Ort zurückgelegt.",
                                      c.note, "Wiederherstellen", false}));
    }
}

}  // namespace
}  // namespace ostrakit
