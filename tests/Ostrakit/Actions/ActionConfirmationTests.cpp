/*
 * Tests ActionConfirmation's factory functions, which build a confirmation's title, message, note,
 * button text and destructive flag. Each test compares whole confirmations with EXPECT_EQ. They
 * cover permission resets, enabling, disabling and removing autostart items, and restoring a
 * removed item, whose note depends on its receipt's flags. Removal plans give a message listing
 * objects moved to the trash with their total size, permission resets and autostart items.
 */
#include <gtest/gtest.h>

#include "Ostrakit/Actions/ActionConfirmation.hpp"
#include "Ostrakit/Records/PermissionCatalog.hpp"

namespace ostrakit {
namespace {

// The client's display name "Recorder" is what titles show, not its client ID.
PermissionGrant grantFor(std::string service) {
    PermissionGrant grant;
    grant.service = std::move(service);
    grant.client.displayName = "Recorder";
    grant.clientID = "de.example.recorder";
    return grant;
}

TEST(ActionConfirmationTests, PermissionResetAsksByServiceAndApp) {
    // Known services are titled by the catalog's display name; an unknown identifier such as
    // "MadeUp" appears as is.
    const std::string automation = PermissionCatalog::service("kTCCServiceAppleEvents").displayName;
    EXPECT_EQ(
        ActionConfirmation::resetPermission(grantFor("kTCCServiceAppleEvents")),
        (ActionConfirmation{automation + "-Berechtigung von Recorder zurücksetzen?",
                            "Die App fragt beim nächsten Zugriff erneut nach.",
                            "Setzt alle Automation-Freigaben dieser App zurück.", "Zurücksetzen", true}));
    // Unlike the automation reset, whose note says all of the app's automation grants are reset,
    // the accessibility reset has no note.
    const auto accessibility = ActionConfirmation::resetPermission(grantFor("kTCCServiceAccessibility"));
    EXPECT_EQ(accessibility.note, std::nullopt);
    EXPECT_EQ(ActionConfirmation::resetPermission(grantFor("MadeUp")).title,
              "MadeUp-Berechtigung von Recorder zurücksetzen?");
}

TEST(ActionConfirmationTests, AutostartConfirmationsQuoteTheLabelAndName) {
    AutostartItem item;
    item.label = "de.example.agent";
    // Without an owner only the quoted label appears; once an owner is set, its name follows in
    // parentheses.
    EXPECT_EQ(ActionConfirmation::changeAutostart(item, true),
              (ActionConfirmation{"„de.example.agent“ aktivieren?", std::nullopt, std::nullopt, "Aktivieren",
                                  false}));
    item.owner = AppIdentity{"de.example", std::nullopt, "Beispiel", SigningInfo::unknown, Presence::present};
    EXPECT_EQ(
        ActionConfirmation::changeAutostart(item, false),
        (ActionConfirmation{"„de.example.agent“ (Beispiel) deaktivieren?",
                            "Der Eintrag startet nicht mehr automatisch und wird beendet, falls er läuft.",
                            std::nullopt, "Deaktivieren", false}));
    EXPECT_EQ(
        ActionConfirmation::removeAutostart(item),
        (ActionConfirmation{"„de.example.agent“ (Beispiel) entfernen?",
                            "Der Eintrag wird beendet, falls er läuft, und seine launchd-Plist gelöscht.",
                            "Die Plist wird vorher gesichert und lässt sich im Verlauf wiederherstellen.",
                            "Entfernen", true}));
    // Flipping only isDestructive must make the confirmations unequal, so the flag takes part in
    // equality.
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
    // A receipt that was not enabled always gets the "stays disabled" note, whatever wasLoaded
    // says. An enabled but unloaded one gets the "will not be started" note, and one both enabled
    // and loaded gets none.
    const std::vector<Case> cases{
        {false, true, "Der Eintrag war vor dem Entfernen deaktiviert und bleibt es."},
        {false, false, "Der Eintrag war vor dem Entfernen deaktiviert und bleibt es."},
        {true, false, "Der Eintrag lief vor dem Entfernen nicht und wird deshalb nicht gestartet."},
        {true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        ReceiptEntry entry;
        entry.label = "de.example.agent";
        // The receipt's fourth and fifth fields take the case's wasEnabled and wasLoaded.
        entry.receipt = RemovalReceipt{"de.example.agent", "/b", false, c.wasEnabled, c.wasLoaded};
        EXPECT_EQ(
            ActionConfirmation::restore(entry),
            (ActionConfirmation{"„de.example.agent“ wiederherstellen?",
                                "Die gesicherte launchd-Plist wird an ihren ursprünglichen Ort zurückgelegt.",
                                c.note, "Wiederherstellen", false}));
    }
}

}  // namespace
}  // namespace ostrakit

namespace ostrakit {
namespace {

LeftoverCandidate leftover(const std::string& path, std::int64_t bytes) {
    LeftoverCandidate candidate;
    candidate.path = path;
    candidate.size = FileSize::ofBytes(bytes);
    return candidate;
}

TEST(ActionConfirmationTests, ARemovalSaysWhatWillHappen) {
    const std::string home = "/Users/anna";
    InstalledApp app;
    app.name = "Recorder";
    app.path = "/Applications/Recorder.app";
    // Builds a plan with the given app and files, plus `grants` copies of a camera grant and
    // `items` copies of one autostart item.
    const auto planOf = [](std::optional<InstalledApp> forApp, std::vector<LeftoverCandidate> files,
                           std::size_t grants, std::size_t items, std::vector<std::string> unreadable) {
        RemovalPlan plan;
        plan.app = std::move(forApp);
        plan.files = std::move(files);
        plan.grants.resize(grants, grantFor("kTCCServiceCamera"));
        AutostartItem agent;
        agent.label = "de.example.agent";
        plan.autostartItems.resize(items, agent);
        plan.unreadableLocations = std::move(unreadable);
        return plan;
    };
    // This note appears whenever any file goes to the trash.
    const std::string trashHint =
        "Wiederherstellen über „Zurücklegen“ im Papierkorb. Bei geschützten Dateien fragt macOS nach dem "
        "Passwort.";
    // With an app the title quotes its name and the button moves items to the trash; without one
    // it speaks of leftovers. With no files the button is "Entfernen" and there is no trash note.
    // Sizes: 8,000,000 + 4,000,000 bytes show "12 MB", 1000 bytes "1 KB" and 0 bytes "Null Byte",
    // and one object is singular. Unreadable paths under the home start with "~", the home itself
    // is "~", and other paths are unchanged. With files, that line follows the trash note after a
    // newline.
    const struct {
        const char* what;
        RemovalPlan plan;
        ActionConfirmation expected;
    } cases[] = {
        {"application with everything",
         planOf(app,
                {leftover("/Applications/Recorder.app", 8'000'000),
                 leftover("/Users/anna/Library/x", 4'000'000)},
                1, 1, {}),
         {"„Recorder“ entfernen?",
          "In den Papierkorb: 2 Objekte (12 MB)\nBerechtigungen zurücksetzen: 1\nAutostart-Einträge "
          "entfernen: 1 "
          "(mit Sicherung)",
          trashHint, "In den Papierkorb legen", true}},
        {"one file of a cleanup",
         planOf(std::nullopt, {leftover("/Users/anna/Library/Caches/x", 1000)}, 0, 0, {}),
         {"Reste in den Papierkorb legen?", "In den Papierkorb: 1 Objekt (1 KB)", trashHint,
          "In den Papierkorb legen", true}},
        {"cleanup without files",
         planOf(std::nullopt, {}, 2, 0, {}),
         {"Reste entfernen?", "Berechtigungen zurücksetzen: 2", std::nullopt, "Entfernen", true}},
        {"only unreadable locations",
         planOf(std::nullopt, {}, 0, 0, {"/Users/anna/Library/Containers", "/Library/Caches", "/Users/anna"}),
         {"Reste entfernen?", "",
          "Nicht durchsucht (keine Leserechte): ~/Library/Containers, /Library/Caches, ~", "Entfernen",
          true}},
        {"files and unreadable locations",
         planOf(app, {leftover("/x", 0)}, 0, 0, {"/Users/anna/Library/Logs"}),
         {"„Recorder“ entfernen?", "In den Papierkorb: 1 Objekt (Null Byte)",
          trashHint + "\nNicht durchsucht (keine Leserechte): ~/Library/Logs", "In den Papierkorb legen",
          true}},
        {"nothing",
         planOf(std::nullopt, {}, 0, 0, {}),
         {"Reste entfernen?", "", std::nullopt, "Entfernen", true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ActionConfirmation::removal(c.plan, home), c.expected) << c.what;
    }
    // sizeText totals the plan's files: 12,000,000 bytes gives "12 MB".
    EXPECT_EQ(cases[0].plan.sizeText(), "12 MB");
}

}  // namespace
}  // namespace ostrakit
