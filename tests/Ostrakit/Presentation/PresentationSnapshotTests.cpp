/*
 * Tests PresentationSnapshot::make, which turns a Snapshot, its RiskFinding values, two lists of
 * history events, a time and a PresentationContext into what the screens read. That covers sorted
 * apps, notices, per-record findings and severities, cleanup hints, badges, metrics, groups and
 * security rows. Small tests plant records and findings by hand under the temporary directory as
 * root. DemoMacPresentationTests builds the simulated demo Mac in a fresh folder, scans it through
 * MonitoringRig, evaluates the default risk rules and checks the whole result for consistency. Two
 * tests also check that building twice from the same input gives an equal value.
 */
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Ostrakit/Monitoring/RiskEvaluator.hpp"
#include "Ostrakit/Presentation/RecordOrder.hpp"
#include "Platform/SystemRoot.hpp"
#include "Simulator/MacPreset.hpp"
#include "Support/TextComparison.hpp"
#include "tests/Ostrakit/Presentation/ChangeEventFixtures.hpp"
#include "tests/Ostrakit/Monitoring/MonitoringRig.hpp"

namespace ostrakit {
namespace {

namespace fs = std::filesystem;
using namespace ostrakit::testing;
using velmora::support::Calendar;
using velmora::support::Date;
using Severity = RiskFinding::Severity;

// One fixed instant for every test, so time-dependent output is the same on each run.
const Date now{20'000'000};

PresentationContext contextIn(std::shared_ptr<const velmora::platform::SystemRoot> root) {
    // A calendar in one named time zone, so date output does not depend on the machine's zone.
    return PresentationContext{std::move(root), *Calendar::inTimeZone("Europe/Berlin")};
}

const PresentationContext& emptyContext() {
    // Built once on first use and shared by every test that takes the empty context.
    static const PresentationContext context =
        contextIn(std::make_shared<const velmora::platform::SystemRoot>(fs::temp_directory_path()));
    return context;
}

RiskFinding findingOf(std::string recordID, Severity severity, RiskFinding::Rule rule = RiskFinding::Rule::orphan) {
    return RiskFinding{rule, severity, std::move(recordID), "Befund"};
}

HistoryEvent historyOf(ChangeEvent event, Date detectedAt) {
    // Rebuilds the event with detectedAt in place of its original time; the history entry is
    // unread and gets a fresh UUID.
    ChangeEvent dated(event.kind(), event.before(), event.after(), detectedAt);
    return HistoryEvent{velmora::support::UUID::random(), std::move(dated), false};
}

TEST(PresentationSnapshotTests, AppsNoticesFindingsAndHintsByRecord) {
    Snapshot snapshot;
    // Case, an umlaut and numbers are mixed so the app order cannot simply follow bytes.
    snapshot.installedApps = {appOf("Werk 10"), appOf("werk 2"), appOf("Ähre")};
    // Errors and limitations from two sources, so the notice filter has something to drop.
    snapshot.sourceErrors = {SourceError{SourceID::launchd(), "launchd weg"}, SourceError{SourceID::apps(), "Fehler"}};
    snapshot.sourceLimitations = {SourceLimitation{SourceID::apps(), "Grenze"}};
    const std::string app = snapshot.installedApps[0].path;
    const std::vector<RiskFinding> findings = {
        findingOf(app, Severity::low, RiskFinding::Rule::intelOnly), findingOf(app, Severity::high, RiskFinding::Rule::orphan),
        findingOf(app, Severity::medium, RiskFinding::Rule::symlinkedApp),
        findingOf(app, Severity::high, RiskFinding::Rule::unsignedApp)};
    const PresentationSnapshot made = PresentationSnapshot::make(snapshot, findings, {}, {}, now, emptyContext());

    std::vector<std::string> names;
    for (const InstalledApp& installed : made.installedApps) {
        names.push_back(installed.name);
    }
    // Ähre sorts with the A words, and "werk 2" comes before "Werk 10" because numbers compare by
    // value.
    EXPECT_EQ(names, (std::vector<std::string>{"Ähre", "werk 2", "Werk 10"}));
    // Only the apps source's error and limitation become app notices, error first; the launchd
    // error does not.
    EXPECT_EQ(made.appNotices, (std::vector<std::string>{"Fehler", "Grenze"}));

    const auto& listed = made.findings(app);
    // Listed highest first: the two highs (orphan before unsignedApp, as in the input), then
    // medium, then low.
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0].rule, RiskFinding::Rule::orphan);
    EXPECT_EQ(listed[1].rule, RiskFinding::Rule::unsignedApp);
    EXPECT_EQ(listed[2].severity, Severity::medium);
    EXPECT_EQ(listed[3].severity, Severity::low);
    EXPECT_EQ(made.severity(app), Severity::high);
    // A record without findings gives an empty list, no severity, no hint and no links.
    EXPECT_TRUE(made.findings("nichts").empty());
    EXPECT_EQ(made.severity("nichts"), std::nullopt);
    EXPECT_EQ(made.cleanupHint("nichts"), nullptr);
    EXPECT_TRUE(made.links(appOf("Fremd")).grants.empty());
    EXPECT_EQ(made.highestSeverity(), Severity::high);
    // Only the app has findings, so the apps area is the most pressing.
    EXPECT_EQ(made.highestSeverityByArea(), FlaggedArea::apps);

    // No size is passed, so the size fact shows the pending text.
    const InstalledAppDetail detail = made.appDetail(snapshot.installedApps[0], std::nullopt, now,
                                                     emptyContext().calendar, "/Users/anna");
    EXPECT_EQ(detail.findings, listed);
    EXPECT_EQ(detail.fact("Größe")->value, "Wird ermittelt …");

    // Building again from the same input gives the same value.
    EXPECT_EQ(PresentationSnapshot::make(snapshot, findings, {}, {}, now, emptyContext()), made);
}

// The second of each pair, the pairs sorted.
std::vector<std::string> secondsInOrder(std::vector<std::pair<std::string, std::string>> pairs) {
    // Pairs sort by key first, with equal keys falling back to the second element, so the result
    // is key order with stable ties.
    std::sort(pairs.begin(), pairs.end());
    std::vector<std::string> seconds;
    for (auto& pair : pairs) {
        seconds.push_back(std::move(pair.second));
    }
    return seconds;
}

// The applications and the app groups of one snapshot share their name texts, but the applications
// are listed as the file browser lists them (case and accents weighed after the letters) and the groups
// with case and accents ignored. Each order must come out as the collator's own keys give it.
TEST(PresentationSnapshotTests, ApplicationsAndGroupsSharingNamesKeepTheirOwnOrders) {
    // Each set mixes case and accents of the same letters, and the second adds numbers, so the two
    // orders can disagree.
    const std::vector<std::vector<std::string>> nameSets = {
        {"apfel", "Äpfel", "Apfel", "äpfel", "APFEL"},
        {"Öl 10", "ol 2", "Ol 2", "öl 10", "Oma"},
        {"Zebra", "Ähre", "ahre", "Ahre", "zebra", "Èclair", "eclair"},
    };
    for (const auto& nameSet : nameSets) {
        Snapshot snapshot;
        for (const std::string& name : nameSet) {
            snapshot.installedApps.push_back(appOf(name));
            snapshot.grants.push_back(grantOf(name, "kTCCServiceCamera"));
        }
        const PresentationSnapshot made =
            PresentationSnapshot::make(snapshot, {}, {}, {}, now, emptyContext());

        std::vector<std::pair<std::string, std::string>> apps;
        for (const InstalledApp& app : snapshot.installedApps) {
            // Expected app order: the file browser's sort key, with ties by path.
            apps.emplace_back(velmora::support::finderSortKey(app.name), app.path);
        }
        std::vector<std::string> listedApps;
        for (const InstalledApp& app : made.installedApps) {
            listedApps.push_back(app.path);
        }
        EXPECT_EQ(listedApps, secondsInOrder(apps)) << nameSet.front();

        std::vector<std::pair<std::string, std::string>> groups;
        for (const PermissionGrant& grant : snapshot.grants) {
            // Expected group order: RecordOrder's name key, with ties by group key.
            groups.emplace_back(RecordOrder::nameKey(grant.client.displayName), groupKey(grant.client));
        }
        std::vector<std::string> listedGroups;
        for (const AppGroup& group : made.appGroups) {
            listedGroups.push_back(group.id());
        }
        EXPECT_EQ(listedGroups, secondsInOrder(groups)) << nameSet.front();
    }
}

TEST(PresentationSnapshotTests, RecentAdditionsJoinTheEventsOnce) {
    Snapshot snapshot;
    snapshot.installedApps = {appOf("Tafel"), appOf("Kreide")};
    // Tafel is passed in both history lists and Kreide only in the second.
    const HistoryEvent tafel = historyOf(added(appOf("Tafel")), now.addingSeconds(-10));
    const HistoryEvent kreide = historyOf(added(appOf("Kreide")), now.addingSeconds(-20));
    const PresentationSnapshot made =
        PresentationSnapshot::make(snapshot, {}, {tafel}, {tafel, kreide}, now, emptyContext());
    // Tafel is counted and listed only once, so there are two new apps and two recent changes.
    EXPECT_EQ(made.metrics.newSince7Days, 2);
    EXPECT_EQ(made.metrics.recentChanges, (std::vector<HistoryEvent>{tafel, kreide}));
    // Kreide gets exactly the new badge.
    EXPECT_EQ(made.badges.badges(appOf("Kreide").path), (std::vector<RecordBadge>{RecordBadge::makeNew()}));
}

TEST(PresentationSnapshotTests, TheFindingsTileOpensTheMostPressingArea) {
    Snapshot snapshot;
    const PermissionGrant grant = grantOf("Tafel", "kTCCServiceCamera");
    snapshot.grants = {grant};
    snapshot.installedApps = {appOf("Tafel")};
    const std::string app = snapshot.installedApps[0].path;
    const auto area = [&](const std::vector<RiskFinding>& findings) {
        return PresentationSnapshot::make(snapshot, findings, {}, {}, now, emptyContext());
    };
    // With no findings the tile opens permissions and there is no severity.
    EXPECT_EQ(area({}).highestSeverityByArea(), FlaggedArea::permissions);
    EXPECT_EQ(area({}).highestSeverity(), std::nullopt);
    // A higher severity in apps wins; on a tie of low and low, permissions wins.
    EXPECT_EQ(area({findingOf(grant.id(), Severity::low), findingOf(app, Severity::high)}).highestSeverityByArea(),
              FlaggedArea::apps);
    EXPECT_EQ(area({findingOf(grant.id(), Severity::low), findingOf(app, Severity::low)}).highestSeverityByArea(),
              FlaggedArea::permissions);
    EXPECT_EQ(area({findingOf(app, Severity::low)}).highestSeverity(), Severity::low);
}

TEST(PresentationSnapshotTests, HintsOfMissingClientsAndTheFirstHintPerRecord) {
    Snapshot snapshot;
    PermissionGrant gone = grantOf("Weg", "kTCCServiceCamera", AuthValue::Denied{});
    gone.client.presence = Presence::missing;
    // The same missing-client grant twice, so both copies share one record id.
    snapshot.grants = {gone, gone};
    const PresentationSnapshot made = PresentationSnapshot::make(snapshot, {}, {}, {}, now, emptyContext());
    // Both copies yield a hint, but the by-record map keeps one, and the record gets a single
    // cleanup badge.
    ASSERT_EQ(made.cleanupHints.size(), 2u);
    EXPECT_EQ(made.cleanupHintsByRecordID.size(), 1u);
    ASSERT_NE(made.cleanupHint(gone.id()), nullptr);
    EXPECT_EQ(made.badges.badges(gone.id()), (std::vector<RecordBadge>{RecordBadge::cleanup()}));
}

// A real scan of the demo Mac, its findings by the standard rules, and the snapshot the screens read.
class DemoMacPresentationTests : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velmora-present-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in the string's own buffer with a unique name and
        // creates the folder.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        velmora::sim::MacBuilder::Options options;
        // The demo preset with its default seed, so every run plants the same Mac.
        velmora::sim::MacPresets::create(folder_ / "mac", velmora::sim::MacPreset::demo,
                                         velmora::sim::MacPresets::defaultSeed, options);
        root_ = std::make_shared<const velmora::platform::SystemRoot>(folder_ / "mac");
    }
    void TearDown() override {
        std::error_code error;
        // The error_code overload, so a failed cleanup cannot throw from TearDown.
        fs::remove_all(folder_, error);
    }

    // The standard sources as the application wires them; the engine itself is not started.
    Snapshot scan() const {
        // The storage folder is created before the rig is given it.
        fs::create_directories(folder_ / "storage");
        MonitoringRig rig(root_, folder_ / "storage");
        return rig.coordinator->collect(nullptr);
    }

    fs::path folder_;
    std::shared_ptr<const velmora::platform::SystemRoot> root_;
};

TEST_F(DemoMacPresentationTests, TheSnapshotOfTheDemoMacShowsWhatWasPlanted) {
    const auto snapshot = std::make_shared<const Snapshot>(scan());
    ASSERT_FALSE(snapshot->grants.empty());
    // Findings come from the default rules over the same simulated root.
    const std::vector<RiskFinding> findings = RiskEvaluator{RiskEvaluator::defaultRules(root_)}.evaluate(*snapshot);
    const PresentationInput input{snapshot, findings, {}, {}};
    const PresentationSnapshot made = PresentationSnapshot::make(input, now, contextIn(root_));

    // Every grant is in exactly one app group and one service group; every item in one section.
    std::multiset<std::string> byApp;
    // Multisets, so a grant listed twice or dropped shows up as a mismatch in counts.
    std::multiset<std::string> byService;
    std::multiset<std::string> items;
    std::multiset<std::string> grants;
    for (const PermissionGrant& grant : snapshot->grants) {
        grants.insert(grant.id());
    }
    for (const AppGroup& group : made.appGroups) {
        for (const PermissionGrant& grant : group.grants) {
            byApp.insert(grant.id());
            // Each grant sits in the group whose id is its client's group key.
            EXPECT_EQ(groupKey(grant.client), group.id());
        }
    }
    for (const ServiceGroup& group : made.serviceGroups) {
        for (const PermissionGrant& grant : group.grants) {
            byService.insert(grant.id());
            EXPECT_EQ(grant.service, group.id());
        }
    }
    for (const AutostartSection& section : made.autostartSections) {
        for (const AutostartItem& item : section.items) {
            items.insert(item.id());
            EXPECT_EQ(item.kind, section.kind);
        }
    }
    EXPECT_EQ(byApp, grants);
    EXPECT_EQ(byService, grants);
    // Autostart items are compared by count only.
    EXPECT_EQ(items.size(), snapshot->autostartItems.size());

    // Flagged groups lead; the apps are in the file browser's order.
    for (std::size_t at = 1; at < made.appGroups.size(); ++at) {
        // Severity weight never rises down the list of app groups.
        EXPECT_GE(severityWeight(made.appGroups[at - 1].highestSeverity()),
                  severityWeight(made.appGroups[at].highestSeverity()));
    }
    ASSERT_EQ(made.installedApps.size(), snapshot->installedApps.size());
    for (std::size_t at = 1; at < made.installedApps.size(); ++at) {
        // Each adjacent pair of apps compares as less than or equal in the file browser's
        // comparison.
        EXPECT_LE(velmora::support::finderCompare(made.installedApps[at - 1]->name, made.installedApps[at]->name), 0);
    }

    // The planted weak spots and odd apps: the firewall is off, two apps are links into a shared folder.
    std::set<std::string> flaggedOrHinted;
    for (const RiskFinding& finding : findings) {
        flaggedOrHinted.insert(finding.recordID);
    }
    // Each record with a finding counts once, as either flagged or a hint, so the two counts add
    // up to the distinct record ids.
    EXPECT_EQ(made.metrics.flaggedCount + made.metrics.hintCount, static_cast<int>(flaggedOrHinted.size()));
    EXPECT_GT(made.metrics.flaggedCount, 0);
    EXPECT_GT(made.metrics.appsWithAccess, 0);
    // No history is given, so nothing is new.
    EXPECT_EQ(made.metrics.newSince7Days, 0);
    EXPECT_TRUE(made.severity("/Applications/Werkbank.app").has_value());
    EXPECT_TRUE(made.severity("/Applications/Messgerät.app").has_value());
    // The disabled firewall makes the worst state critical and puts "Firewall" among the critical
    // titles.
    EXPECT_EQ(made.security.worstState, SecurityState::critical);
    EXPECT_NE(std::find(made.security.criticalTitles.begin(), made.security.criticalTitles.end(), "Firewall"),
              made.security.criticalTitles.end());
    for (const SecurityCheckPresentation& row : made.security.checks) {
        if (row.kind == SecurityCheckKind::firewall) {
            EXPECT_EQ(row.summary, "Die Firewall ist ausgeschaltet.");
            // The firewall row offers two actions.
            EXPECT_EQ(row.offers.size(), 2u);
        }
        if (row.kind == SecurityCheckKind::fileVault) {
            // Switched on, and still encrypting on this Mac.
            EXPECT_EQ(row.statusText, "Hinweis");
            EXPECT_EQ(row.summary, "FileVault verschlüsselt gerade die Festplatte.");
        }
    }
    EXPECT_TRUE(made.appNotices.empty());
    EXPECT_TRUE(made.highestSeverity().has_value());

    // The same input, built again, gives the same snapshot.
    EXPECT_EQ(PresentationSnapshot::make(input, now, contextIn(root_)), made);
}

}  // namespace
}  // namespace ostrakit
