/*
 * Tests how action outcomes become a presentation with text, tone, an optional settings link and
 * detail lines. For single actions, `done` maps to a fixed positive text, `doneButUnverified` to a
 * warning with its own text and link, and `failed` to a critical tone with its message. Removal
 * reports are summed up with problems first, and the home prefix is shown as ~. Detail lines are
 * capped at eight, followed by a line counting the rest. The file also checks the shared abandoned
 * presentation, the icon per tone, and that equality and hashing tell an absent link from an empty
 * one.
 */
#include <gtest/gtest.h>

#include "Ostrakit/Presentation/ActionOutcomePresentation.hpp"

namespace ostrakit {
namespace {

using Result = RemovalReport::Result;
using Subject = RemovalReport::Subject;
using Tone = PresentationTone;

// The client's display name "Example" is what the expected texts quote.
PermissionGrant grantOf(const std::string& service) {
    PermissionGrant grant;
    grant.service = service;
    grant.client =
        AppIdentity{"de.example.app", std::nullopt, "Example", SigningInfo::unknown, Presence::present};
    grant.clientID = "de.example.app";
    return grant;
}

// The default 4'000'000 bytes adds to an 8'000'000-byte file to give "12 MB", and 1000 bytes shows
// as "1 KB", so sizes are shown in decimal units.
LeftoverCandidate fileAt(const std::string& path, std::int64_t bytes = 4'000'000) {
    LeftoverCandidate file;
    file.path = path;
    file.size = FileSize::ofBytes(bytes);
    return file;
}

// Each case pairs a built presentation with its expected value. A known service gets a translated
// label ("Mikrofon"), while an unknown one ("kTCCServiceGanzNeu") is shown raw as the prefix.
TEST(ActionOutcomePresentation, everyOutcomeHasItsToneAndLink) {
    AutostartItem item;
    item.label = "de.example.agent";
    // An unverified outcome passes its own text and link through unchanged with a warning tone.
    const auto unverified = ActionOutcome::doneButUnverified("prüfen", "x-apple.systempreferences:x");
    const struct {
        ActionOutcomePresentation presentation;
        ActionOutcomePresentation expected;
    } cases[] = {
        {ActionOutcomePresentation::permissionReset(grantOf("kTCCServiceMicrophone"), ActionOutcome::done()),
         {"Mikrofon-Berechtigung von Example wurde zurückgesetzt.", Tone::positive, std::nullopt, {}}},
        {ActionOutcomePresentation::permissionReset(grantOf("kTCCServiceGanzNeu"), ActionOutcome::done()),
         {"kTCCServiceGanzNeu-Berechtigung von Example wurde zurückgesetzt.",
          Tone::positive,
          std::nullopt,
          {}}},
        {ActionOutcomePresentation::permissionReset(grantOf("kTCCServiceCamera"), unverified),
         {"prüfen", Tone::warning, "x-apple.systempreferences:x", {}}},
        {ActionOutcomePresentation::securityAction(SecurityAction::enableStealthMode,
                                                   ActionOutcome::failed("nein")),
         {"nein", Tone::critical, std::nullopt, {}}},
        {ActionOutcomePresentation::securityAction(SecurityAction::updateXProtect, ActionOutcome::done()),
         {"XProtect ist aktuell.", Tone::positive, std::nullopt, {}}},
        {ActionOutcomePresentation::autostartRemoved(item,
                                                     ActionOutcome::doneButUnverified("offen", std::nullopt)),
         {"offen", Tone::warning, std::nullopt, {}}},
        {ActionOutcomePresentation::autostartRemoved(item, ActionOutcome::done()),
         {"„de.example.agent“ wurde entfernt. Wiederherstellen ist im Verlauf möglich.",
          Tone::positive,
          std::nullopt,
          {}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.presentation, c.expected);
    }
}

TEST(ActionOutcomePresentation, aRemovalIsSummedUpWithItsProblemsFirst) {
    const std::string home = "/Users/anna/";
    // The second argument is the flag for a refused Finder automation and defaults to false.
    const auto report = [](std::vector<RemovalReport::Entry> entries, bool denied = false) {
        return RemovalReport{std::move(entries), denied};
    };
    // Eleven failures exceed the cap: eight lines are kept and the last line counts 11 − 8 = 3
    // more.
    const auto eleven = [&] {
        std::vector<RemovalReport::Entry> entries;
        for (int index = 0; index < 11; ++index) {
            entries.push_back({Subject::file(fileAt("/x/" + std::to_string(index))),
                               Result::failed("kaputt " + std::to_string(index))});
        }
        return entries;
    }();
    // A refused automation wins even over a done entry and links to the Automation pane. An empty
    // report only warns. A reason shared by failed and skipped entries becomes the whole text.
    // Several failures with nothing done give one line per failure, where "~" replaces the home
    // prefix only on a path boundary, so "/Users/ab/x" is kept whole. Mixed results count done
    // files and their size, with failure lines before warning lines; a doneWithWarning file counts
    // as done ("2 Objekte").
    const struct {
        const char* what;
        RemovalReport report;
        ActionOutcomePresentation expected;
    } cases[] = {
        {"automation refused",
         report({{Subject::file(fileAt("/a")), Result::done()}}, true),
         {"Keine Automation-Freigabe für den Finder – nichts wurde verändert.",
          Tone::critical,
          "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation",
          {}}},
        {"empty", report({}), {"Nichts wurde entfernt.", Tone::warning, std::nullopt, {}}},
        {"one shared reason",
         report({{Subject::file(fileAt("/a")), Result::failed("Papierkorb ist nicht angebunden.")},
                 {Subject::file(fileAt("/b")), Result::skipped("Papierkorb ist nicht angebunden.")}}),
         {"Papierkorb ist nicht angebunden.", Tone::critical, std::nullopt, {}}},
        {"two reasons",
         report({{Subject::file(fileAt("/Users/anna")), Result::failed("eins")},
                 {Subject::file(fileAt("/Users/ab/x")), Result::failed("zwei")}}),
         {"Nichts wurde entfernt.", Tone::critical, std::nullopt, {"~: eins", "/Users/ab/x: zwei"}}},
        {"done and failed",
         report({{Subject::file(fileAt("/Users/anna/Library/x")), Result::doneWithWarning("neu angelegt")},
                 {Subject::grant(grantOf("kTCCServiceCamera")), Result::failed("tccutil kaputt")},
                 {Subject::file(fileAt("/Users/anna/Library/y", 8'000'000)), Result::done()}}),
         {"In den Papierkorb gelegt: 2 Objekte (12 MB). Wiederherstellen über „Zurücklegen“ im Papierkorb.",
          Tone::warning,
          std::nullopt,
          {"Kamera-Berechtigung von Example: tccutil kaputt", "~/Library/x: neu angelegt"}}},
        {"all done",
         report({{Subject::file(fileAt("/a", 1000)), Result::done()},
                 {Subject::grant(grantOf("kTCCServiceCamera")), Result::done()}}),
         {"In den Papierkorb gelegt: 1 Objekt (1 KB); Berechtigungen zurückgesetzt: 1. Wiederherstellen über "
          "„Zurücklegen“ im Papierkorb.",
          Tone::positive,
          std::nullopt,
          {}}},
        {"eleven lines",
         report(eleven),
         {"Nichts wurde entfernt.",
          Tone::critical,
          std::nullopt,
          {"/x/0: kaputt 0", "/x/1: kaputt 1", "/x/2: kaputt 2", "/x/3: kaputt 3", "/x/4: kaputt 4",
           "/x/5: kaputt 5", "/x/6: kaputt 6", "/x/7: kaputt 7", "… und 3 weitere"}}},
    };
    for (const auto& c : cases) {
        // `what` names the case that failed.
        EXPECT_EQ(ActionOutcomePresentation::removal(c.report, home), c.expected) << c.what;
    }
    AutostartItem item;
    item.label = "de.example.agent";
    // With only an autostart entry, the summary is just its count sentence, with no Trash hint.
    EXPECT_EQ(ActionOutcomePresentation::summaryText({{Subject::autostartItem(item), Result::done()}}),
              "Autostart-Einträge entfernt: 1.");
}

// Every action that succeeds gives a fixed text with a positive tone, no link and no details; the
// abandoned presentation is one shared instance.
TEST(ActionOutcomePresentation, doneTextsOfEveryActionAndTheFixedValues) {
    AutostartItem item;
    item.label = "de.example.agent";
    item.owner = AppIdentity{"de.example", std::nullopt, "Beispiel", SigningInfo::unknown, Presence::present};
    ReceiptEntry entry;
    entry.label = "de.example.restored";
    const auto done = ActionOutcome::done();
    const struct {
        ActionOutcomePresentation presentation;
        const char* text;
    } cases[] = {
        {ActionOutcomePresentation::autostartChanged(item, true, done),
         "„de.example.agent“ wurde aktiviert."},
        {ActionOutcomePresentation::autostartChanged(item, false, done),
         "„de.example.agent“ wurde deaktiviert."},
        {ActionOutcomePresentation::restored(entry, done), "„de.example.restored“ wurde wiederhergestellt."},
        {ActionOutcomePresentation::securityAction(SecurityAction::enableFirewall, done),
         "Die Firewall ist eingeschaltet."},
        {ActionOutcomePresentation::securityAction(SecurityAction::enableStealthMode, done),
         "Der Tarnmodus ist eingeschaltet."},
        {ActionOutcomePresentation::securityAction(SecurityAction::enableGatekeeper, done),
         "Gatekeeper ist eingeschaltet."},
        {ActionOutcomePresentation::securityAction(SecurityAction::enableAutomaticUpdates, done),
         "Automatische Updates sind eingeschaltet."},
        {ActionOutcomePresentation::securityAction(SecurityAction::updateXProtect, done),
         "XProtect ist aktuell."},
        {ActionOutcomePresentation::securityAction(SecurityAction::checkForUpdates, done),
         "Die Suche nach Updates ist abgeschlossen."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.presentation, (ActionOutcomePresentation{c.text, Tone::positive, std::nullopt, {}}));
    }
    const auto& abandoned = ActionOutcomePresentation::abandonedForHelperReinstall();
    EXPECT_EQ(abandoned,
              (ActionOutcomePresentation{
                  "Abgebrochen, um den Helper neu zu installieren. Ob die Aktion noch gewirkt hat, zeigt der "
                  "nächste Scan.",
                  Tone::warning,
                  std::nullopt,
                  {}}));
    // The same address on a second call shows that a reference to one stored value is returned,
    // not a new object.
    EXPECT_EQ(&abandoned, &ActionOutcomePresentation::abandonedForHelperReinstall());

    std::vector<std::string_view> images;
    // The tones are gathered in this order so that each one lines up with the icon name expected
    // for it.
    for (const Tone tone : {Tone::positive, Tone::neutral, Tone::warning, Tone::critical}) {
        images.push_back(ActionOutcomePresentation{"", tone, std::nullopt, {}}.systemImage());
    }
    EXPECT_EQ(images, (std::vector<std::string_view>{"checkmark.circle.fill", "info.circle.fill",
                                                     "exclamationmark.triangle.fill", "xmark.octagon.fill"}));
    // An absent link differs from a present one, and so do differing detail lines.
    const ActionOutcomePresentation plain{"x", Tone::warning, std::nullopt, {}};
    // An empty-string link is not the same as no link, and one empty detail line is not the same
    // as none; the hash differs as well.
    EXPECT_NE(plain, (ActionOutcomePresentation{"x", Tone::warning, "", {}}));
    EXPECT_NE(plain, (ActionOutcomePresentation{"x", Tone::warning, std::nullopt, {""}}));
    EXPECT_NE(std::hash<ActionOutcomePresentation>{}(plain),
              std::hash<ActionOutcomePresentation>{}(ActionOutcomePresentation{"x", Tone::warning, "", {}}));
}

// Detail lines are cut after eight failures.
TEST(ActionOutcomePresentation, detailLinesAreCutAfterEight) {
    const auto failures = [](int count) {
        RemovalReport report;
        for (int index = 0; index < count; ++index) {
            report.entries.push_back({Subject::file(fileAt("/x/" + std::to_string(index))),
                                      Result::failed("kaputt " + std::to_string(index))});
        }
        return ActionOutcomePresentation::removal(report, "/Users/anna").details;
    };
    // Exactly eight failures fit, so no count line is added.
    EXPECT_EQ(failures(8).size(), 8u);
    const auto nine = failures(9);
    ASSERT_EQ(nine.size(), 9u);
    EXPECT_EQ(nine[7], "/x/7: kaputt 7");
    EXPECT_EQ(nine[8], "… und 1 weitere");

    // A warning of a file that went to the Trash: counted as done, the line follows, the tone warns.
    AutostartItem item;
    item.label = "de.example.agent";
    // The warned file counts as done ("1 Objekt (2 MB)") next to the autostart count, keeps the
    // Trash hint, and turns the tone to warning with one "~/a" line.
    const RemovalReport warned{
        {{Subject::file(fileAt("/Users/anna/a", 2'000'000)), Result::doneWithWarning("langsam")},
         {Subject::autostartItem(item), Result::done()}},
        false};
    EXPECT_EQ(ActionOutcomePresentation::removal(warned, "/Users/anna"),
              (ActionOutcomePresentation{
                  "In den Papierkorb gelegt: 1 Objekt (2 MB); Autostart-Einträge entfernt: 1. "
                  "Wiederherstellen über „Zurücklegen“ im Papierkorb.",
                  Tone::warning,
                  std::nullopt,
                  {"~/a: langsam"}}));
    // A skipped entry and a failed entry each add a line with the item's label in quotes, in the
    // order given.
    const RemovalReport failedItem{{{Subject::autostartItem(item), Result::skipped("gesperrt")},
                                    {Subject::autostartItem(item), Result::failed("anders")}},
                                   false};
    EXPECT_EQ(ActionOutcomePresentation::removal(failedItem, "/Users/anna").details,
              (std::vector<std::string>{"„de.example.agent“: gesperrt", "„de.example.agent“: anders"}));
}

}  // namespace
}  // namespace ostrakit
