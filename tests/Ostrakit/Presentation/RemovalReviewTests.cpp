/*
 * Tests the removal review's presentation. Leftover candidates are grouped into sections by kind,
 * each with a size summary and per-row path, size, confidence and spoken label, and paths under
 * home are shortened to "~". A RemovalReview is built from a scan, grants and autostart items
 * under an ActionPolicy. The tests check its initial selection, unreadable-location note and
 * selection summary, plus RemovalSelection's set, toggle and preselect operations. Local helpers
 * build candidates, grants with a fixed client app, and launch agents.
 */
#include "Ostrakit/Presentation/RemovalReview.hpp"

#include <gtest/gtest.h>

#include "../Foundation/TempMac.hpp"

namespace ostrakit {
namespace {

// Home prefix, ending in a slash, used to shorten paths; the home directory itself is shown as
// "~".
const std::string home = "/Users/anna/";

// Defaults to safe confidence and no note, so most calls give only path, kind and size.
LeftoverCandidate leftover(const std::string& path, LeftoverKind kind, FileSize size,
                           LeftoverConfidence confidence = LeftoverConfidence::safe,
                           std::optional<std::string> note = std::nullopt) {
    LeftoverCandidate candidate;
    candidate.path = path;
    candidate.kind = kind;
    candidate.size = size;
    candidate.confidence = confidence;
    candidate.note = std::move(note);
    return candidate;
}

// Every client gets Developer ID signing and the same app path and name. The bundle ID doubles as
// clientID, so grants differ by bundle ID, presence and service.
PermissionGrant grantOf(const std::string& bundleID, Presence presence = Presence::present,
                        const std::string& service = "kTCCServiceMicrophone") {
    PermissionGrant grant;
    grant.service = service;
    SigningInfo signing;
    signing.kind = SigningInfo::Kind::developerID;
    grant.client = AppIdentity{bundleID, "/Applications/Recorder.app", "Recorder", signing, presence};
    grant.clientID = bundleID;
    return grant;
}

// A plist path under LaunchAgents is set only when asked, which lets tests compare agents with and
// without one.
AutostartItem agentOf(const std::string& label, bool withPlist = true) {
    AutostartItem item;
    item.kind = AutostartKind::launchAgent;
    item.label = label;
    if (withPlist) {
        item.plistPath = "/Users/anna/Library/LaunchAgents/" + label + ".plist";
    }
    return item;
}

// The input runs logs, caches, caches, application support. The sections come out as application
// support, caches, logs, following the kind order checked at the end of this test rather than the
// input order.
TEST(LeftoverSection, rowsAndSectionsFollowTheKindsOrder) {
    const std::vector<LeftoverCandidate> candidates{
        leftover("/Users/anna/Library/Logs/Recorder", LeftoverKind::logs, FileSize::unknown()),
        leftover("/Users/anna/Library/Caches/de.example.recorder", LeftoverKind::caches,
                 FileSize::ofBytes(2'000'000)),
        leftover("/Users/anna/Library/Caches/Recorder", LeftoverKind::caches, FileSize::unreadable(),
                 LeftoverConfidence::uncertain, "Auch von Recorder Pro benutzt."),
        leftover("/Users/anna", LeftoverKind::applicationSupport, FileSize::ofBytes(0)),
    };
    const auto sections = LeftoverSection::sections(candidates, false, home);
    std::vector<std::string_view> titles;
    std::vector<std::string> sizes;
    for (const auto& section : sections) {
        titles.push_back(section.title());
        sizes.push_back(section.sizeText);
    }
    EXPECT_EQ(titles, (std::vector<std::string_view>{"Programmdaten", "Caches", "Protokolle"}));
    // Known cache sizes are summed, and one unreadable size turns the sum into a lower bound. A
    // zero total reads "Null Byte", and a section with only unknown sizes reads "Größe unbekannt".
    EXPECT_EQ(sizes, (std::vector<std::string>{"Null Byte", "mindestens 2 MB, 1 Größe nicht lesbar",
                                               "Größe unbekannt"}));

    // Rows hold references into `sections`, which outlives the table.
    const struct {
        const LeftoverRow& row;
        const char* pathText;
        const char* sizeText;
        bool preselected;
        const char* label;
    } rows[] = {
        {sections[0].rows[0], "~", "Null Byte", true, "~, sicher, Null Byte"},
        {sections[1].rows[0], "~/Library/Caches/de.example.recorder", "2 MB", true,
         "~/Library/Caches/de.example.recorder, sicher, 2 MB"},
        {sections[1].rows[1], "~/Library/Caches/Recorder", "Größe nicht lesbar", false,
         "~/Library/Caches/Recorder, unsicher, Größe nicht lesbar, Hinweis: Auch von Recorder Pro benutzt."},
        {sections[2].rows[0], "~/Library/Logs/Recorder", "Größe unbekannt", true,
         "~/Library/Logs/Recorder, sicher, Größe unbekannt"},
    };
    // In this run only safe rows are preselected, so the confidence word is checked against that
    // flag.
    for (const auto& r : rows) {
        EXPECT_EQ(r.row.pathText, r.pathText);
        EXPECT_EQ(r.row.sizeText, r.sizeText);
        EXPECT_EQ(r.row.isPreselected, r.preselected) << r.pathText;
        EXPECT_EQ(r.row.confidenceText, r.preselected ? "sicher" : "unsicher");
        EXPECT_EQ(r.row.accessibilityLabel, r.label);
    }
    EXPECT_EQ(sections[1].rows[1].note, "Auch von Recorder Pro benutzt.");

    // Forced uncertain, every row reads so and none starts ticked.
    for (const auto& section : LeftoverSection::sections(candidates, true, home)) {
        for (const auto& row : section.rows) {
            EXPECT_FALSE(row.isPreselected);
            EXPECT_EQ(row.confidenceText, "unsicher");
        }
    }
    // No candidates give no sections at all, not empty ones.
    EXPECT_TRUE(LeftoverSection::sections({}, false, home).empty());

    std::vector<std::string_view> allTitles;
    for (const auto kind : velmora::support::allCases<LeftoverKind>()) {
        allTitles.push_back(LeftoverSection::title(kind));
    }
    EXPECT_EQ(allTitles,
              (std::vector<std::string_view>{"App", "Container", "Gruppen-Container", "Programmdaten",
                                             "Caches", "Einstellungen", "Fensterzustand", "Web-Speicher",
                                             "WebKit-Daten", "Protokolle", "App-Skripte"}));
}

TEST(RemovalReview, startsWithWhatIsSafeAndAllowed) {
    // TempMac provides a scratch shared root for the policy.
    testing::TempMac mac;
    const ActionPolicy policy(mac.sharedRoot());
    LeftoverScanResult scan;
    scan.candidates = {
        leftover("/Applications/Recorder.app", LeftoverKind::appBundle, FileSize::ofBytes(5'000'000)),
        leftover("/Users/anna/Library/Caches/Recorder", LeftoverKind::caches, FileSize::ofBytes(1000),
                 LeftoverConfidence::uncertain),
    };
    // Expected in input order, joined by commas, with only the home path shortened.
    scan.unreadableLocations = {"/Users/anna/Library/Containers", "/Library/Logs"};

    PermissionGrant apple = grantOf("com.apple.Terminal");
    PermissionGrant noBundleID = grantOf("de.example.recorder", Presence::present, "kTCCServiceCamera");
    // The client's bundle ID is cleared while clientID stays set.
    noBundleID.client.bundleID.reset();
    const std::vector<PermissionGrant> grants{grantOf("de.example.recorder"), apple, noBundleID,
                                              grantOf("de.example.recorder", Presence::missing, "kTCCServicePhotos")};
    const std::vector<AutostartItem> items{agentOf("de.example.agent"), agentOf("de.example.loose", false)};
    // Only the app bundle, the first grant and the agent with a plist start selected. The
    // uncertain cache is left out. So are the Terminal grant and the plist-less agent, although
    // preselecting() alone takes those in the last test.
    const RemovalReview review(scan, grants, items, home, policy);

    ASSERT_EQ(review.sections.size(), 2u);
    EXPECT_EQ(review.grants, grants);
    EXPECT_EQ(review.autostartItems, items);
    EXPECT_EQ(review.unreadableNote,
              "Nicht durchsucht (keine Leserechte): ~/Library/Containers, /Library/Logs");
    EXPECT_EQ(review.initialSelection.selected,
              (std::set<std::string>{"/Applications/Recorder.app", grants[0].id(), items[0].id()}));

    // IDs not in the review count as nothing, and empty categories are left out. Only leftover
    // objects add size: 5'000'000 plus the uncertain cache's 1000 bytes still reads "5 MB". The
    // Terminal grant counts once selected, even though it was not preselected. Counts of one use
    // the singular word.
    const struct {
        std::set<std::string> selected;
        const char* summary;
    } summaries[] = {
        {{}, "Nichts ausgewählt"},
        {{"nothing/of/this/review"}, "Nichts ausgewählt"},
        {{"/Applications/Recorder.app", grants[0].id(), grants[1].id(), items[0].id()},
         "Ausgewählt: 1 Objekt (5 MB), 2 Berechtigungen, 1 Autostart-Eintrag"},
        {{"/Applications/Recorder.app", "/Users/anna/Library/Caches/Recorder", items[0].id(), items[1].id()},
         "Ausgewählt: 2 Objekte (5 MB), 2 Autostart-Einträge"},
        {{grants[3].id()}, "Ausgewählt: 1 Berechtigung"},
    };
    for (const auto& s : summaries) {
        EXPECT_EQ(review.selectionSummary(RemovalSelection(s.selected)), s.summary);
    }
    // No unreadable locations give no note at all.
    EXPECT_EQ(unreadableNote({}, home), std::nullopt);
    EXPECT_EQ(unreadableNote({"/Users/anna"}, home), "Nicht durchsucht (keine Leserechte): ~");
}

TEST(RemovalSelection, setToggleAndPreselect) {
    // Trace: of() drops the duplicate, giving {a,b}. Clearing absent c changes nothing, clearing a
    // gives {b}, and adding d gives {b,d}. Toggling b removes it and toggling e adds it, ending at
    // {d,e}.
    RemovalSelection selection = RemovalSelection::of(std::vector<std::string>{"a", "b", "a"});
    EXPECT_EQ(selection.selected, (std::set<std::string>{"a", "b"}));
    selection.set("c", false);
    selection.set("a", false);
    selection.set("d", true);
    selection.toggle("b");
    selection.toggle("e");
    EXPECT_EQ(selection.selected, (std::set<std::string>{"d", "e"}));
    EXPECT_TRUE(selection.contains("d"));
    EXPECT_FALSE(selection.contains("b"));

    // The safe leftover, the grant and the plist-less agent are taken and the uncertain leftover
    // is not. Rebuilding the grant and agent below shows their IDs come from content alone.
    const auto preselected = RemovalSelection::preselecting(
        {leftover("/safe", LeftoverKind::caches, FileSize::unknown()),
         leftover("/unsure", LeftoverKind::caches, FileSize::unknown(), LeftoverConfidence::uncertain)},
        {grantOf("com.apple.Terminal")}, {agentOf("x", false)});
    EXPECT_EQ(preselected.selected,
              (std::set<std::string>{"/safe", grantOf("com.apple.Terminal").id(), agentOf("x", false).id()}));
}

}  // namespace
}  // namespace ostrakit
