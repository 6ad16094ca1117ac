/*
 * Tests the planning side of removal. RemovalPlanning::plan builds an app's removal plan from the
 * installed app, a leftover scan, a snapshot, the user's selection and an ActionPolicy, and
 * cleanupPlan builds one from an orphan scan. Only selected and allowed items go in, in snapshot
 * and scan order. The tests also check how an app is routed (the program itself, a Homebrew cask
 * or removable), how cask names are quoted for the shell and how file sizes are summed and worded.
 * skippedReport turns a refused plan into one skipped entry per subject. The fixture helpers
 * default to the example app's identifier, so grants and agents belong to it unless a test
 * overrides that.
 */
#include <gtest/gtest.h>

#include "Ostrakit/Actions/RemovalPlan.hpp"
#include "Ostrakit/Actions/RemovalReport.hpp"
#include "tests/Ostrakit/Foundation/TempMac.hpp"

namespace ostrakit {
namespace {

using Result = RemovalReport::Result;
using Subject = RemovalReport::Subject;

// Signing info of the developer-ID kind, shared by the grant and agent fixtures so their owners
// look alike apart from the fields a test changes.
SigningInfo developerID() {
    SigningInfo info;
    info.kind = SigningInfo::Kind::developerID;
    return info;
}

// Builds a user-scope grant whose client sits at the example app's path. The default clientID
// equals exampleApp()'s bundle ID, so the grant belongs to that app unless a test passes another
// ID or marks the client missing through presence.
PermissionGrant grantOf(const std::string& service, std::string clientID = "de.example.app",
                        Presence presence = Presence::present) {
    PermissionGrant grant;
    grant.service = service;
    grant.client = AppIdentity{clientID, "/Applications/Example.app", "Example", developerID(), presence};
    // This must come after the AppIdentity above has copied clientID, because moving it first
    // would leave the client's bundle ID as a moved-from string.
    grant.clientID = std::move(clientID);
    grant.scope = TCCScope::user;
    return grant;
}

AutostartItem agentOf(const std::string& label) {
    AutostartItem item;
    item.kind = AutostartKind::launchAgent;
    item.domain = AutostartDomain::user;
    item.label = label;
    // The plist path is built from the label, so two agents with different labels never share a
    // path.
    item.plistPath = "/Users/anna/Library/LaunchAgents/" + label + ".plist";
    // The owner has no path here, so ownership of agents rests on the bundle ID alone in these
    // tests.
    item.owner = AppIdentity{"de.example.app", std::nullopt, "Example", developerID(), Presence::present};
    item.source = SourceID::launchd();
    return item;
}

// The size defaults to unknown, so only the size tests need to state one.
LeftoverCandidate fileAt(const std::string& path, FileSize size = FileSize::unknown()) {
    LeftoverCandidate file;
    file.path = path;
    file.size = size;
    return file;
}

InstalledApp exampleApp() {
    InstalledApp app;
    app.path = "/Applications/Example.app";
    app.bundleID = "de.example.app";
    app.name = "Example";
    return app;
}

// The selection includes items the plan must drop. The Apple-client grant, the grant whose client
// is missing, another app's agent and an ID that matches nothing are all left out. What stays
// keeps snapshot and scan order, not selection order.
TEST(RemovalPlanning, anAppPlanHoldsOnlyWhatWasSelectedAndIsAllowedInSnapshotAndScanOrder) {
    testing::TempMac mac;
    const ActionPolicy policy(mac.sharedRoot());
    const PermissionGrant camera = grantOf("kTCCServiceCamera");
    const PermissionGrant microphone = grantOf("kTCCServiceMicrophone");
    // This client shares the example app's path, so only its com.apple identifier sets it apart,
    // and the plan still leaves it out.
    PermissionGrant appleClient = grantOf("kTCCServicePhotos");
    appleClient.client.bundleID = appleClient.clientID = "com.apple.example";
    appleClient.client.path = "/Applications/Example.app";
    const PermissionGrant missingClient =
        grantOf("kTCCServiceScreenCapture", "de.example.app", Presence::missing);
    const AutostartItem agent = agentOf("de.example.agent");
    AutostartItem other = agentOf("de.other.agent");
    other.owner->bundleID = "de.other.app";
    Snapshot snapshot;
    snapshot.grants = {microphone, appleClient, missingClient, camera};
    snapshot.autostartItems = {other, agent};
    LeftoverScanResult leftovers;
    leftovers.candidates = {fileAt("/Applications/Example.app"),
                            fileAt("/Users/anna/Library/Caches/de.example.app"),
                            fileAt("/Users/anna/Library/Logs/de.example.app")};
    // Unreadable locations are carried into every plan as they are, even an empty one, so the user
    // learns which places could not be searched.
    leftovers.unreadableLocations = {"/Library/Logs"};

    const RemovalSelection nothing;
    // With an empty selection the plan is empty, yet it still names the app. Its id is the app's
    // path.
    const RemovalPlan empty = RemovalPlanning::plan(exampleApp(), leftovers, snapshot, nothing, policy);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.app, exampleApp());
    EXPECT_EQ(empty.unreadableLocations, leftovers.unreadableLocations);
    EXPECT_EQ(empty.id(), "/Applications/Example.app");

    const RemovalSelection selection{{camera.id(), microphone.id(), appleClient.id(), missingClient.id(),
                                      agent.id(), other.id(), "/Users/anna/Library/Logs/de.example.app",
                                      "/Applications/Example.app", "nicht vorhanden"}};
    const RemovalPlan plan = RemovalPlanning::plan(exampleApp(), leftovers, snapshot, selection, policy);
    // In the snapshot, microphone comes before camera. The selection lists camera first, so this
    // order shows the plan follows the snapshot.
    EXPECT_EQ(plan.grants, (std::vector<PermissionGrant>{microphone, camera}));
    EXPECT_EQ(plan.autostartItems, std::vector<AutostartItem>{agent});
    // Candidates 0 and 2 are the app bundle and the logs folder. The unselected caches folder is
    // skipped.
    EXPECT_EQ(plan.files, (std::vector<LeftoverCandidate>{leftovers.candidates[0], leftovers.candidates[2]}));
    // App plans carry no orphan claims. Claims come only from a cleanup plan.
    EXPECT_TRUE(plan.orphanClaims.empty());
}

// A cleanup plan comes from an orphan scan with no app. Its grants are dropped even when selected.
// Selected autostart items stay, and of the group's files and claims only the selected path
// survives.
TEST(RemovalPlanning, aCleanupPlanHasNoGrantsAndOnlyTheClaimsOfSelectedFiles) {
    OrphanScanResult result;
    OrphanGroup group;
    group.identifier = "de.weg.app";
    group.candidates = {fileAt("/Users/anna/Library/Caches/de.weg.app"),
                        fileAt("/Users/anna/Library/Logs/de.weg.app")};
    // Claims are keyed by candidate path, which is how cleanupPlan keeps only the claims of files
    // that are kept.
    group.claims["/Users/anna/Library/Caches/de.weg.app"] =
        OrphanClaim{{"de.weg.app"}, std::nullopt, std::nullopt};
    group.claims["/Users/anna/Library/Logs/de.weg.app"] =
        OrphanClaim{{"de.weg.app"}, std::nullopt, std::nullopt};
    result.groups = {group};
    result.autostartItems = {agentOf("de.weg.agent")};
    result.grants = {grantOf("kTCCServiceCamera", "de.weg.app", Presence::missing)};
    result.unreadableLocations = {"/Library/Caches"};

    const RemovalPlan plan = RemovalPlanning::cleanupPlan(
        result, RemovalSelection{{result.grants[0].id(), result.autostartItems[0].id(),
                                  "/Users/anna/Library/Logs/de.weg.app"}});
    // A cleanup plan has no app and the fixed id "cleanup" in place of an app path.
    EXPECT_EQ(plan.app, std::nullopt);
    EXPECT_EQ(plan.id(), "cleanup");
    EXPECT_TRUE(plan.grants.empty());
    EXPECT_EQ(plan.autostartItems, result.autostartItems);
    EXPECT_EQ(plan.files, std::vector<LeftoverCandidate>{group.candidates[1]});
    EXPECT_EQ(plan.orphanClaims.size(), 1u);
    EXPECT_TRUE(plan.orphanClaims.contains("/Users/anna/Library/Logs/de.weg.app"));
    EXPECT_EQ(plan.unreadableLocations, result.unreadableLocations);

    // Claims alone make no content.
    RemovalPlan claimsOnly;
    claimsOnly.orphanClaims = plan.orphanClaims;
    claimsOnly.unreadableLocations = {"/Library/Caches"};
    EXPECT_TRUE(claimsOnly.isEmpty());
}

// route compares the app with the program's own bundle ID and path, as passed in. A match on
// either one yields velmoraItself, even for a Homebrew-installed copy, because that check comes
// before the Homebrew one. The upper-case ID with a lower-case path does not match, so both
// comparisons respect letter case. A Homebrew origin yields the uninstall command with the cask
// name.
TEST(RemovalPlanning, theRouteRefusesItselfBeforeHomebrew) {
    const auto app = [](std::optional<std::string> bundleID, std::string path,
                        AppOrigin origin = AppOrigin::Direct{}) {
        InstalledApp made;
        made.bundleID = std::move(bundleID);
        made.path = std::move(path);
        made.origin = std::move(origin);
        return made;
    };
    const struct {
        InstalledApp app;
        RemovalRoute expected;
    } cases[] = {
        {app("de.quenlid.Velmora", "/Users/anna/Applications/Velmora.app"), RemovalRoute::velmoraItself()},
        {app(std::nullopt, "/Applications/Velmora.app"), RemovalRoute::velmoraItself()},
        {app("de.quenlid.Velmora", "/x.app", AppOrigin::Homebrew{"velmora"}), RemovalRoute::velmoraItself()},
        {app("DE.QUENLID.VELMORA", "/Applications/velmora.app"), RemovalRoute::removable()},
        {app("org.mozilla.firefox", "/Applications/Firefox.app", AppOrigin::Homebrew{"firefox"}),
         RemovalRoute::homebrew("brew uninstall --cask firefox")},
        {app("de.example.app", "/Applications/Example.app"), RemovalRoute::removable()},
    };
    for (const auto& c : cases) {
        // The own identity is passed in rather than read from the process, so the test can pin it.
        // The streamed path names the failing case.
        EXPECT_EQ(RemovalPlanning::route(c.app, "de.quenlid.Velmora", "/Applications/Velmora.app"),
                  c.expected)
            << c.app.path;
    }
}

// Names made only of lower-case letters, digits and - @ + . _ pass unquoted. Anything else,
// including upper case, spaces, slashes, non-ASCII text, line breaks and the empty string, is
// wrapped in single quotes. An inner quote becomes '\'' (close, escaped quote, reopen), so "it's"
// turns into 'it'\''s'.
TEST(RemovalPlanning, caskNamesAreQuotedForTheShellUnlessPlain) {
    const struct {
        const char* name;
        const char* quoted;
    } cases[] = {
        {"firefox", "firefox"},
        {"visual-studio-code@insiders+1.2_x", "visual-studio-code@insiders+1.2_x"},
        {"Firefox", "'Firefox'"},
        {"my app", "'my app'"},
        {"a/b", "'a/b'"},
        {"it's", "'it'\\''s'"},
        {"", "''"},
        {"café", "'café'"},
        {"a\r\nb", "'a\r\nb'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RemovalPlanning::shellQuoted(c.name), c.quoted) << c.name;
    }
}

// sizeTotals sums the known byte counts and counts unknown and unreadable sizes, and sizeText
// words that total. No files gives the zero-byte text. 12,300,000 plus 0 bytes shows as "12,3 MB",
// with decimal units and a comma. With zero known bytes, an unknown size wins over an unreadable
// one. A non-zero total next to missing sizes becomes a lower bound, and unreadable sizes are
// counted after it in singular or plural.
TEST(RemovalPlanning, theSizeTextSaysWhatIsKnownAndWhetherItIsALowerBound) {
    const FileSize unreadable = FileSize::unreadable();
    const FileSize unknown = FileSize::unknown();
    const struct {
        std::vector<FileSize> sizes;
        const char* text;
    } cases[] = {
        {{}, "Null Byte"},
        {{FileSize::ofBytes(12'300'000), FileSize::ofBytes(0)}, "12,3 MB"},
        {{FileSize::ofBytes(0), unreadable, unknown}, "Größe unbekannt"},
        {{FileSize::ofBytes(0), unreadable}, "Größe nicht lesbar"},
        {{FileSize::ofBytes(5000), unknown, unknown}, "mindestens 5 KB"},
        {{FileSize::ofBytes(5000), unreadable, unknown}, "mindestens 5 KB, 1 Größe nicht lesbar"},
        {{FileSize::ofBytes(5000), unreadable, unreadable}, "mindestens 5 KB, 2 Größen nicht lesbar"},
    };
    for (const auto& c : cases) {
        std::vector<LeftoverCandidate> files;
        for (const FileSize& size : c.sizes) {
            files.push_back(fileAt("/x", size));
        }
        EXPECT_EQ(RemovalPlanning::sizeText(RemovalPlanning::sizeTotals(files)), c.text);
    }
    // totalBytes adds only known sizes, so 7 + 8 = 15 and the unknown file adds nothing.
    RemovalPlan plan;
    plan.files = {fileAt("/a", FileSize::ofBytes(7)), fileAt("/b", unknown),
                  fileAt("/c", FileSize::ofBytes(8))};
    EXPECT_EQ(plan.totalBytes(), 15);
}

// A refused plan yields one skipped entry per subject with the given reason: grants first, then
// autostart items, then files, each in plan order. Unreadable locations add no entries. The third
// argument only sets automationDenied, which is why the two reports differ while their entries are
// equal.
TEST(RemovalReport, aRefusedPlanSkipsEverySubjectGrantsFirst) {
    RemovalPlan plan;
    plan.app = exampleApp();
    plan.grants = {grantOf("kTCCServiceCamera"), grantOf("kTCCServiceMicrophone")};
    plan.autostartItems = {agentOf("de.example.agent")};
    plan.files = {fileAt("/a"), fileAt("/b"), fileAt("/c")};
    plan.unreadableLocations = {"/Library/Logs"};
    const RemovalReport report = skippedReport(plan, "nein", false);
    const std::vector<RemovalReport::Entry> expected{
        {Subject::grant(plan.grants[0]), Result::skipped("nein")},
        {Subject::grant(plan.grants[1]), Result::skipped("nein")},
        {Subject::autostartItem(plan.autostartItems[0]), Result::skipped("nein")},
        {Subject::file(plan.files[0]), Result::skipped("nein")},
        {Subject::file(plan.files[1]), Result::skipped("nein")},
        {Subject::file(plan.files[2]), Result::skipped("nein")},
    };
    EXPECT_EQ(report.entries, expected);
    const RemovalReport denied = skippedReport(plan, "nein", true);
    EXPECT_EQ(denied.entries, expected);
    EXPECT_TRUE(denied.automationDenied);
    EXPECT_NE(denied, report);
    EXPECT_TRUE(skippedReport(RemovalPlan{}, "nein", false).entries.empty());

    // A warning still counts as success, a skip does not, and done carries no text. Results
    // compare by both kind and text, so failed and skipped differ even with the same text.
    EXPECT_TRUE(Result::doneWithWarning("x").succeeded());
    EXPECT_FALSE(Result::skipped("x").succeeded());
    EXPECT_EQ(Result::done().text(), std::nullopt);
    EXPECT_NE(Result::failed("x"), Result::skipped("x"));
    EXPECT_NE(Result::failed("x"), Result::failed("y"));
}

}  // namespace
}  // namespace ostrakit
