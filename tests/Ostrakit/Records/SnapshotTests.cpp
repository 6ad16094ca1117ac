/*
 * Tests Snapshot as a stored, comparable record: which sources form the baseline when none is
 * given, lookup by record identifier, and content comparison that ignores order, times and
 * wording. It also covers the JSON form, including older documents and long app lists. One fixture
 * builds a small simulated Mac on disk and assembles a snapshot from source contributions the way
 * the coordinator appends them. It then compares that snapshot after storing and after reordering.
 * The last test covers equality of InventoryContribution.
 */
#include "Ostrakit/Records/Snapshot.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "Ostrakit/Records/InventoryContribution.hpp"
#include "Simulator/MacBuilder.hpp"
#include "tests/Ostrakit/Records/RecordCodingSupport.hpp"
#include "tests/Ostrakit/Records/SnapshotFixtures.hpp"
#include "tests/Simulator/TemporaryFolder.hpp"

namespace ostrakit {
namespace {

// Options for a simulated Mac without tool links; the tests here need only its files.
velmora::sim::MacBuilder::Options withoutToolLinks() {
    velmora::sim::MacBuilder::Options options;
    options.toolLinks = false;
    return options;
}

using namespace ostrakit::testing;
using velmora::support::Date;
using velmora::support::DecodingError;

// One record of each kind from several sources, an error from a source outside the baseline, and
// one limitation.
Snapshot sampleSnapshot() {
    return Snapshot(Date{1000},
                    {grant(TCCScope::user, "kTCCServiceCamera", "de.example.Cam"),
                     grant(TCCScope::system, "kTCCServiceSystemPolicyAllFiles", "/usr/local/bin/tool")},
                    {autostartItem("de.example.agent"), autostartItem("de.example.task", SourceID::btm())},
                    {gatekeeperCheck(true)}, {installedApp("/Applications/Cam.app")},
                    {SourceError{SourceID{"spotlight"}, "Zeitüberschreitung"}},
                    {SourceLimitation{SourceID::apps(), "Ordner nur teilweise lesbar"}});
}

TEST(SnapshotTests, BaselineFromContentWhenAbsent) {
    // With no records the derived baseline is empty, whether the snapshot is built or decoded.
    EXPECT_TRUE(Snapshot(Date{1}, {}, {}, {}, {}, {}, {}).baselineSources.empty());
    EXPECT_TRUE(decode<Snapshot>(R"({"takenAt":1,"grants":[],"autostartItems":[],"sourceErrors":[]})")
                    .baselineSources.empty());

    const Snapshot userGrants(Date{1},
                              {grant(TCCScope::user, "kTCCServiceCamera", "a"),
                               grant(TCCScope::user, "kTCCServiceMicrophone", "b")},
                              {autostartItem("x")}, {}, {}, {}, {});
    // The baseline is derived from content: user grants give tccUser and the launch agent gives
    // launchd.
    EXPECT_EQ(userGrants.baselineSources, (std::set<SourceID>{SourceID::tccUser(), SourceID::launchd()}));

    // Each kind of record adds its source: the system grant, the btm item, the check and the app.
    // The source of the error does not join.
    EXPECT_EQ(sampleSnapshot().baselineSources,
              (std::set<SourceID>{SourceID::tccUser(), SourceID::tccSystem(), SourceID::launchd(),
                                  SourceID::btm(), SourceID::securityPosture(), SourceID::apps()}));
    // A baseline given, even an empty one, is taken as it is.
    EXPECT_TRUE(Snapshot(Date{1}, userGrants.grants, {}, {}, {}, {}, {}, std::set<SourceID>{})
                    .baselineSources.empty());
    // Failed sources are the sources of the errors, taken as a set.
    EXPECT_EQ(sampleSnapshot().failedSources(), (std::set<SourceID>{SourceID{"spotlight"}}));
}

TEST(SnapshotTests, RecordsByIDFirstWins) {
    const auto first = grant(TCCScope::user, "kTCCServiceCamera", "a", AuthValue::Allowed{});
    const auto second = grant(TCCScope::user, "kTCCServiceCamera", "a", AuthValue::Denied{});
    const auto other = grant(TCCScope::system, "kTCCServiceCamera", "a");
    const std::vector<PermissionGrant> grants{first, second, other};
    // There is one entry per identifier and the first record seen wins, so the later denied grant
    // is not in the map.
    const auto byID = Snapshot::recordsByID(grants);
    ASSERT_EQ(byID.size(), 2u);
    EXPECT_EQ(*byID.at("user|kTCCServiceCamera|a"), first);
    EXPECT_EQ(*byID.at("system|kTCCServiceCamera|a"), other);
    const std::vector<InstalledApp> noApps;
    // An empty list gives an empty map.
    EXPECT_TRUE(Snapshot::recordsByID(noApps).empty());
}

TEST(SnapshotTests, ContentComparison) {
    using Edit = std::function<void(Snapshot&)>;
    struct Case {
        const char* name;
        Edit edit;
        bool sameContent;
    };
    // Content ignores time, error wording, limitations, order, a grant's last change, later
    // duplicates and an app's name. It sees the set of failed sources, the baseline, grant values,
    // missing records, enabled flags, check states, versions and added apps.
    const std::vector<Case> cases{
        {"unchanged", [](Snapshot&) {}, true},
        {"other time", [](Snapshot& s) { s.takenAt = Date{5000}; }, true},
        {"other error wording", [](Snapshot& s) { s.sourceErrors[0].message = "Anders"; }, true},
        {"no limitations", [](Snapshot& s) { s.sourceLimitations.clear(); }, true},
        {"records in other order",
         [](Snapshot& s) {
             std::swap(s.grants[0], s.grants[1]);
             std::swap(s.autostartItems[0], s.autostartItems[1]);
         },
         true},
        {"grant differs only in last change", [](Snapshot& s) { s.grants[0].lastModified = Date{77}; }, true},
        {"later duplicate of a grant",
         [](Snapshot& s) {
             s.grants.push_back(
                 grant(TCCScope::user, "kTCCServiceCamera", "de.example.Cam", AuthValue::Denied{}));
         },
         true},
        {"app differs only in name", [](Snapshot& s) { s.installedApps[0].name = "Anders"; }, true},
        {"another failed source",
         [](Snapshot& s) {
             s.sourceErrors.push_back({SourceID::apps(), "x"});
         },
         false},
        {"no failed source", [](Snapshot& s) { s.sourceErrors.clear(); }, false},
        {"other baseline", [](Snapshot& s) { s.baselineSources.erase(SourceID::btm()); }, false},
        {"grant denied now", [](Snapshot& s) { s.grants[0].authValue = AuthValue::Denied{}; }, false},
        {"grant gone", [](Snapshot& s) { s.grants.pop_back(); }, false},
        {"item disabled", [](Snapshot& s) { s.autostartItems[1].isEnabled = false; }, false},
        {"check critical", [](Snapshot& s) { s.securityChecks[0] = gatekeeperCheck(false); }, false},
        {"app version", [](Snapshot& s) { s.installedApps[0].shortVersion = "2.0"; }, false},
        {"app added", [](Snapshot& s) { s.installedApps.push_back(installedApp("/Applications/B.app")); },
         false},
    };
    for (const auto& c : cases) {
        const Snapshot original = sampleSnapshot();
        Snapshot edited = sampleSnapshot();
        c.edit(edited);
        EXPECT_EQ(edited.hasSameContent(original), c.sameContent) << c.name;
        // Each case is checked both ways, so the comparison has to be symmetric.
        EXPECT_EQ(original.hasSameContent(edited), c.sameContent) << c.name << " (exchanged)";
    }

    // Same records in another order: same content, but not equal.
    Snapshot reordered = sampleSnapshot();
    std::swap(reordered.grants[0], reordered.grants[1]);
    // Equality sees order, unlike content comparison; two equal builds hash alike.
    EXPECT_NE(reordered, sampleSnapshot());
    EXPECT_EQ(std::hash<Snapshot>{}(sampleSnapshot()), std::hash<Snapshot>{}(sampleSnapshot()));

    // Only the first of two grants with one identifier takes part.
    Snapshot firstDenied = sampleSnapshot();
    // Put in front, the denied duplicate becomes the one that is compared.
    firstDenied.grants.insert(firstDenied.grants.begin(), grant(TCCScope::user, "kTCCServiceCamera",
                                                                "de.example.Cam", AuthValue::Denied{}));
    EXPECT_FALSE(firstDenied.hasSameContent(sampleSnapshot()));
}

TEST(SnapshotTests, StoredForm) {
    const Snapshot snapshot = sampleSnapshot();
    EXPECT_EQ(roundTrip(snapshot), snapshot);
    // Keys come in this order even for an empty snapshot, with every list written out.
    EXPECT_EQ(keysOf(velmora::support::encodeJson(Snapshot{})),
              "takenAt,grants,autostartItems,securityChecks,installedApps,sourceErrors,sourceLimitations,"
              "baselineSources");

    // Older documents: the optional keys missing or null.
    const std::string grantJson =
        velmora::support::toJsonText(velmora::support::encodeJson(snapshot.grants[0]));
    const std::string itemJson =
        velmora::support::toJsonText(velmora::support::encodeJson(snapshot.autostartItems[0]));
    const Snapshot old =
        decode<Snapshot>(R"({"takenAt":5,"grants":[)" + grantJson + R"(],"autostartItems":[)" + itemJson +
                         R"(],"sourceErrors":[],"installedApps":null})");
    EXPECT_EQ(old.takenAt, Date{5});
    EXPECT_TRUE(old.securityChecks.empty());
    EXPECT_TRUE(old.installedApps.empty());
    EXPECT_TRUE(old.sourceLimitations.empty());
    // Without a stored baseline, it is derived from the content: the user grant and the launchd
    // item.
    EXPECT_EQ(old.baselineSources, (std::set<SourceID>{SourceID::tccUser(), SourceID::launchd()}));

    // A stored baseline is read as a set, whatever its order and repeats.
    EXPECT_EQ(
        decode<Snapshot>(
            R"({"takenAt":1,"grants":[],"autostartItems":[],"sourceErrors":[],"baselineSources":["btm","apps","btm"]})")
            .baselineSources,
        (std::set<SourceID>{SourceID::apps(), SourceID::btm()}));

    struct Case {
        const char* name;
        std::string json;
    };
    // The required keys are takenAt, grants, autostartItems and sourceErrors; a record that fails
    // to decode fails the whole snapshot.
    const std::vector<Case> failures{
        {"no sourceErrors", R"({"takenAt":1,"grants":[],"autostartItems":[]})"},
        {"no grants", R"({"takenAt":1,"autostartItems":[],"sourceErrors":[]})"},
        {"no autostartItems", R"({"takenAt":1,"grants":[],"sourceErrors":[]})"},
        {"no takenAt", R"({"grants":[],"autostartItems":[],"sourceErrors":[]})"},
        {"a record that does not decode",
         R"({"takenAt":1,"grants":[],"autostartItems":[],"sourceErrors":[],"securityChecks":[{"kind":"sip"}]})"},
    };
    for (const auto& c : failures) {
        EXPECT_TRUE(decodingError<Snapshot>(c.json).has_value()) << c.name;
    }
}

TEST(SnapshotTests, ALongApplicationListIsStoredInItsOrder) {
    // Long enough to be encoded in several parts; one short of a whole part at the end.
    Snapshot snapshot = sampleSnapshot();
    snapshot.installedApps.clear();
    // A thousand apps, each with its own path.
    for (int index = 0; index < 1000; ++index) {
        snapshot.installedApps.push_back(installedApp("/Applications/App " + std::to_string(index) + ".app"));
    }
    velmora::support::Json oneByOne = velmora::support::Json::array();
    for (const InstalledApp& app : snapshot.installedApps) {
        oneByOne.push_back(velmora::support::encodeJson(app));
    }
    const velmora::support::Json document = velmora::support::encodeJson(snapshot);
    // The encoded list equals each app encoded alone, in the same order.
    EXPECT_EQ(document.at("installedApps"), oneByOne);
    EXPECT_EQ(keysOf(document),
              "takenAt,grants,autostartItems,securityChecks,installedApps,sourceErrors,sourceLimitations,"
              "baselineSources");
    EXPECT_EQ(roundTrip(snapshot), snapshot);

    // An application that cannot be stored fails the whole document, wherever it stands in the list.
    for (const std::size_t broken : {std::size_t{3}, std::size_t{600}, std::size_t{999}}) {
        Snapshot failing = snapshot;
        // A NaN date cannot be encoded, so encoding throws rather than writing a partial document.
        failing.installedApps[broken].teamIDChange = TeamIDChange{"ABCDE12345", Date{std::nan("")}};
        EXPECT_THROW(velmora::support::encodeJson(failing), velmora::support::EncodingError) << broken;
    }
}

// A snapshot of records that describe a small simulated Mac, as the scan sources will deliver them.
class SnapshotOfSimulatedMacTest : public ::testing::Test {
  protected:
    // Each test gets its own folder for the simulated Mac.
    TemporaryFolder folder_;
};

TEST_F(SnapshotOfSimulatedMacTest, RoundTripsAndComparesByContentInAnyOrder) {
    namespace sim = velmora::sim;
    // The Mac lives under mac in the test folder; addApp and the other calls return simulated
    // paths that are used below.
    sim::MacBuilder mac(folder_.path() / "mac", withoutToolLinks());
    sim::MacBuilder::AppBundle editorBundle;
    editorBundle.path = "/Applications/Schreiber.app";
    editorBundle.bundleIdentifier = "de.example.Schreiber";
    editorBundle.name = "Schreiber";
    editorBundle.shortVersion = "2.4";
    editorBundle.buildVersion = "240";
    const std::string editor = mac.addApp(editorBundle);
    sim::MacBuilder::AppBundle mailBundle;
    mailBundle.path = "/Applications/Post Ämter.app";
    mailBundle.bundleIdentifier = "de.example.Post";
    mailBundle.name = "Post Ämter";
    // Two architectures; the app record below calls this universal.
    mailBundle.architectures = {sim::Architecture::arm64, sim::Architecture::x86_64};
    const std::string mail = mac.addApp(mailBundle);
    sim::MacBuilder::LaunchdPlist agentJob;
    agentJob.label = "de.example.Schreiber.helper";
    agentJob.program = editor + "/Contents/MacOS/Schreiber";
    const std::string agentPlist = mac.addLaunchdPlist(agentJob);
    sim::TCCGrant cameraRow;
    cameraRow.service = "kTCCServiceCamera";
    cameraRow.client = "de.example.Schreiber";
    mac.addGrant(sim::TCCScope::user, cameraRow);
    sim::TCCGrant allFilesRow;
    allFilesRow.service = "kTCCServiceSystemPolicyAllFiles";
    allFilesRow.client = "de.example.Post";
    allFilesRow.authValue = sim::TCCGrant::AuthValue::denied;
    mac.addGrant(sim::TCCScope::system, allFilesRow);
    // Written to disk before stat reads the executables.
    mac.flush();

    // The fingerprint is read from the executable's host path: modification time and change time
    // in whole seconds, inode number and size.
    const auto fingerprint = [&](const std::string& bundle, const std::string& executable) {
        struct stat info {};
        EXPECT_EQ(::stat(mac.hostPath(bundle + "/Contents/MacOS/" + executable).c_str(), &info), 0);
        return FileFingerprint{Date::fromUnixTime(static_cast<double>(info.st_mtim.tv_sec)),
                               static_cast<std::uint64_t>(info.st_ino),
                               Date::fromUnixTime(static_cast<double>(info.st_ctim.tv_sec)),
                               static_cast<std::int64_t>(info.st_size)};
    };
    // Records that mirror what the sources would report for the two bundles.
    InstalledApp editorApp = installedApp(editor, "2.4");
    editorApp.bundleID = "de.example.Schreiber";
    editorApp.buildVersion = "240";
    editorApp.location = AppLocation::applications;
    editorApp.architecture = AppArchitecture::appleSilicon;
    editorApp.executableFingerprint = fingerprint(editor, "Schreiber");
    InstalledApp mailApp = installedApp(mail, "1.0");
    mailApp.bundleID = "de.example.Post";
    mailApp.architecture = AppArchitecture::universal;
    mailApp.signingLimitation = SigningLimitation::NotChecked{};
    mailApp.executableFingerprint = fingerprint(mail, "Post Ämter");

    AutostartItem agent = autostartItem("de.example.Schreiber.helper");
    agent.plistPath = agentPlist;
    agent.program = editor + "/Contents/MacOS/Schreiber";
    agent.programPresence = Presence::present;
    // The owner and the grant clients take their identities from the app records, so they agree.
    agent.owner = editorApp.identity();

    PermissionGrant camera = grant(TCCScope::user, "kTCCServiceCamera", "de.example.Schreiber");
    camera.client = editorApp.identity();
    PermissionGrant allFiles =
        grant(TCCScope::system, "kTCCServiceSystemPolicyAllFiles", "de.example.Post", AuthValue::Denied{});
    allFiles.client = mailApp.identity();

    // What the sources contribute, appended in the coordinator's order.
    const std::vector<std::pair<SourceID, InventoryContribution>> contributions{
        {SourceID::tccUser(), InventoryContribution{{camera}, {}, {}, {}, {}, {}}},
        {SourceID::tccSystem(), InventoryContribution{{allFiles}, {}, {}, {}, {}, {}}},
        {SourceID::launchd(), InventoryContribution{{}, {agent}, {}, {}, {}, {}}},
        {SourceID::securityPosture(),
         InventoryContribution{
             {},
             {},
             {gatekeeperCheck(true), SecurityCheck::unknown(SecurityCheckKind::sip, "csrutil fehlt")},
             {},
             {},
             {}}},
        {SourceID::apps(), InventoryContribution{{},
                                                 {},
                                                 {},
                                                 {editorApp, mailApp},
                                                 {"/Applications/Utilities"},
                                                 {"Ein Ordner war nur teilweise lesbar"}}},
    };
    Snapshot snapshot;
    snapshot.takenAt = Date{750'000'000.5};
    // Records are appended in source order, each limitation is tagged with its source, and each
    // source joins the baseline; incomplete folders are not used here.
    for (const auto& [source, contribution] : contributions) {
        const auto append = [](auto& to, const auto& from) { to.insert(to.end(), from.begin(), from.end()); };
        append(snapshot.grants, contribution.grants);
        append(snapshot.autostartItems, contribution.autostartItems);
        append(snapshot.securityChecks, contribution.securityChecks);
        append(snapshot.installedApps, contribution.installedApps);
        for (const std::string& text : contribution.limitations) {
            snapshot.sourceLimitations.push_back({source, text});
        }
        snapshot.baselineSources.insert(source);
    }

    const Snapshot stored = roundTrip(snapshot);
    // Storing keeps the snapshot equal, and with it the same content.
    EXPECT_EQ(stored, snapshot);
    EXPECT_TRUE(stored.hasSameContent(snapshot));

    Snapshot shuffled = snapshot;
    std::reverse(shuffled.grants.begin(), shuffled.grants.end());
    std::reverse(shuffled.securityChecks.begin(), shuffled.securityChecks.end());
    std::reverse(shuffled.installedApps.begin(), shuffled.installedApps.end());
    // Reversed lists are no longer equal but keep the same content, stored or not.
    EXPECT_NE(shuffled, snapshot);
    EXPECT_TRUE(shuffled.hasSameContent(snapshot));
    EXPECT_TRUE(roundTrip(shuffled).hasSameContent(stored));

    // The executable replaced on disk: a new fingerprint alone is no new content…
    Snapshot rescanned = snapshot;
    // The simulated executable is overwritten with a short script, so its fingerprint is read
    // anew.
    mac.addFile(editor + "/Contents/MacOS/Schreiber", "#!/bin/sh\nexit 0\n", true);
    rescanned.installedApps[0].executableFingerprint = fingerprint(editor, "Schreiber");
    EXPECT_TRUE(rescanned.hasSameContent(snapshot));
    // …while a version the bundle now reports is.
    rescanned.installedApps[0].shortVersion = "2.5";
    EXPECT_FALSE(rescanned.hasSameContent(snapshot));
}

// Equality compares all six fields and the order inside each list.
TEST(InventoryContributionTests, ComparesAllSixFieldsInOrder) {
    const InventoryContribution base{
        .grants = {grant(TCCScope::user, "kTCCServiceCamera", "a")},
        .autostartItems = {autostartItem("x")},
        .securityChecks = {gatekeeperCheck(true)},
        .installedApps = {installedApp("/Applications/A.app")},
        .incompleteFolders = {"/Applications", "/Users/anna/Applications"},
        .limitations = {"eins", "zwei"},
    };
    EXPECT_EQ(base, base);
    InventoryContribution reordered = base;
    // Swapping two folders is enough to make the contributions unequal.
    std::swap(reordered.incompleteFolders[0], reordered.incompleteFolders[1]);
    EXPECT_NE(reordered, base);
    InventoryContribution fewer = base;
    fewer.limitations.pop_back();
    EXPECT_NE(fewer, base);
}

}  // namespace
}  // namespace ostrakit
