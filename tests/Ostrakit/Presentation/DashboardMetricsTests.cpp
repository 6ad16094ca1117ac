/*
 * Tests DashboardMetrics and MenuBarBadge. DashboardMetrics counts apps with access, new records,
 * flagged entries and hints from a snapshot, findings and history, picks the recent changes, and
 * derives texts from those counts. Records come from the shared fixtures, and historyOf re-dates a
 * fixture event so it can sit a chosen number of seconds before the fixed now. The Apple test
 * component is built once over an empty temp root, so it classifies clients only by identifier and
 * signature.
 */
#include "Ostrakit/Presentation/DashboardMetrics.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Ostrakit/Presentation/MenuBarBadge.hpp"
#include "Ostrakit/Presentation/RecordBadges.hpp"
#include "Platform/SystemRoot.hpp"
#include "tests/Ostrakit/Presentation/ChangeEventFixtures.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;
using velmora::support::Date;
using Severity = RiskFinding::Severity;

// Fixed reference time; every event is placed relative to it with addingSeconds.
const Date now{20'000'000};

// All findings share one rule and message, so only the record ID and severity affect the counts.
RiskFinding findingOf(std::string recordID, Severity severity) {
    return RiskFinding{RiskFinding::Rule::unsignedClient, severity, std::move(recordID), "Befund"};
}

HistoryEvent historyOf(ChangeEvent event, Date detectedAt) {
    // Copies the kind and subjects into a new event with the given date, because every fixture
    // event carries date 1000.
    ChangeEvent dated(event.kind(), event.before(), event.after(), detectedAt);
    // Each history event gets a fresh random UUID and false in its third field.
    return HistoryEvent{velmora::support::UUID::random(), std::move(dated), false};
}

// Nothing on disk: the Apple test decides by identifiers and signatures here.
const AppleComponent& apple() {
    // A function-local static, so the component is built on first use and shared by every test.
    static const AppleComponent component(
        std::make_shared<const velmora::platform::SystemRoot>(std::filesystem::temp_directory_path()));
    return component;
}

PermissionGrant grantBy(std::optional<std::string> bundleID, std::optional<std::string> path, std::string name,
                        std::string service, AuthValue value, SigningInfo::Kind kind = SigningInfo::Kind::developerID) {
    PermissionGrant grant;
    grant.service = std::move(service);
    grant.client = AppIdentity{bundleID, path, name, SigningInfo{kind, std::nullopt, true, std::nullopt},
                               Presence::present};
    // The client ID prefers the bundle ID, then the path, then the name.
    grant.clientID = bundleID ? *bundleID : path ? *path : name;
    grant.authValue = value;
    return grant;
}

TEST(DashboardMetricsTests, AppsWithAccessCountDistinctThirdPartyClients) {
    Snapshot snapshot;
    snapshot.grants = {
        grantBy("de.tafel", std::nullopt, "Tafel", "kTCCServiceCamera", AuthValue::Allowed{}),
        grantBy("de.tafel", std::nullopt, "Tafel", "kTCCServiceMicrophone", AuthValue::Limited{}),
        grantBy(std::nullopt, "/opt/tool", "tool", "kTCCServiceCamera", AuthValue::Allowed{}),
        grantBy(std::nullopt, "/opt/tool", "tool", "kTCCServiceMicrophone", AuthValue::Allowed{}),
        grantBy(std::nullopt, "/opt/other", "other", "kTCCServiceCamera", AuthValue::Allowed{}),
        grantBy("de.nein", std::nullopt, "Nein", "kTCCServiceCamera", AuthValue::Denied{}),
        grantBy("de.seltsam", std::nullopt, "Seltsam", "kTCCServiceCamera", AuthValue::Unknown{9}),
        // An Apple identifier counts as Apple's whatever its signature says.
        grantBy("com.apple.Terminal", std::nullopt, "Terminal", "kTCCServiceCamera", AuthValue::Allowed{}),
        grantBy("de.apple.signed", std::nullopt, "Signed", "kTCCServiceCamera", AuthValue::Allowed{},
                SigningInfo::Kind::apple),
    };
    // Only Tafel, /opt/tool and /opt/other count. Each client counts once across services, and
    // Limited counts as access. Denied and Unknown do not count, and both Apple clients are
    // excluded, one by identifier and one by signature.
    EXPECT_EQ(DashboardMetrics(snapshot, {}, {}, now, apple()).appsWithAccess, 3);
}

TEST(DashboardMetricsTests, NewRecordsFlaggedHintsAndRecentChanges) {
    Snapshot snapshot;
    const PermissionGrant grant = grantOf("Tafel", "kTCCServiceCamera");
    const AutostartItem item = itemOf("de.agent");
    const InstalledApp app = appOf("Tafel");
    snapshot.grants = {grant};
    snapshot.autostartItems = {item};
    snapshot.installedApps = {app};
    // Turns seconds ago into a history event dated that far before now.
    const auto recent = [](ChangeEvent event, double secondsAgo) {
        return historyOf(std::move(event), now.addingSeconds(-secondsAgo));
    };
    // An age of exactly newWindow still counts as new, while newWindow + 1 does not. The
    // uninstalled app, the check and the modified event are excluded as well, which leaves two new
    // records: the grant and the item.
    const std::vector<HistoryEvent> events = {
        recent(added(grant), 100),
        recent(added(item), RecordBadges::newWindow),
        recent(added(app), RecordBadges::newWindow + 1),                      // too old
        recent(added(appOf("Weg")), 50),                                      // no longer installed
        recent(added(checkOf(SecurityCheckKind::fileVault, SecurityState::good)), 50),  // checks never count
        recent(modified(appOf("Tafel", "1"), appOf("Tafel", "2")), 100),      // equal time: keeps its order
    };
    // Record a has a low and a high finding, b one medium, and c and d one low each. The expected
    // counts of 2 and 2 show that a is flagged once despite two findings and that its low finding
    // adds no hint.
    const std::vector<RiskFinding> findings = {findingOf("a", Severity::low), findingOf("a", Severity::high),
                                               findingOf("b", Severity::medium), findingOf("c", Severity::low),
                                               findingOf("d", Severity::low)};
    const DashboardMetrics metrics(snapshot, findings, events, now, apple());
    EXPECT_EQ(metrics.newSince7Days, 2);
    EXPECT_EQ(metrics.flaggedCount, 2);
    EXPECT_EQ(metrics.hintCount, 2);
    EXPECT_TRUE(metrics.hasFindings());
    // recentChanges is capped at recentChangesLimit and sorted newest first, with equal times
    // keeping input order. Events 3 and 4 (50 seconds ago) come first, then 0 and 5 (100 seconds),
    // then 1. The oldest event falls off, while the check and the uninstalled app, excluded from
    // the new count, still appear here.
    ASSERT_EQ(metrics.recentChanges.size(), DashboardMetrics::recentChangesLimit);
    EXPECT_EQ(metrics.recentChanges[0], events[3]);
    EXPECT_EQ(metrics.recentChanges[1], events[4]);
    EXPECT_EQ(metrics.recentChanges[2], events[0]);
    EXPECT_EQ(metrics.recentChanges[3], events[5]);
    EXPECT_EQ(metrics.recentChanges[4], events[1]);
}

TEST(DashboardMetricsTests, FindingsTexts) {
    struct Row {
        int flagged;
        int hints;
        std::string title;
        std::string accessible;
        std::string hint;
    };
    const std::vector<Row> rows = {
        {0, 0, "Keine Auffälligkeiten gefunden", "Keine Auffälligkeiten gefunden", "Zeigt die Berechtigungen."},
        {-1, -2, "Keine Auffälligkeiten gefunden", "Keine Auffälligkeiten gefunden", "Zeigt die Berechtigungen."},
        {0, 1, "Keine Auffälligkeiten · 1 Hinweis", "Keine Auffälligkeiten, dazu 1 Hinweis mit niedrigem Risiko",
         "Zeigt die Einträge mit Hinweisen."},
        {0, 3, "Keine Auffälligkeiten · 3 Hinweise", "Keine Auffälligkeiten, dazu 3 Hinweise mit niedrigem Risiko",
         "Zeigt die Einträge mit Hinweisen."},
        {2, 0, "Einträge mit Prüfbedarf", "Einträge mit Prüfbedarf", "Zeigt nur die auffälligen Einträge."},
        {1, 1, "Einträge mit Prüfbedarf · 1 Hinweis", "Einträge mit Prüfbedarf, dazu 1 Hinweis mit niedrigem Risiko",
         "Zeigt nur die auffälligen Einträge."},
        {5, 12, "Einträge mit Prüfbedarf · 12 Hinweise",
         "Einträge mit Prüfbedarf, dazu 12 Hinweise mit niedrigem Risiko", "Zeigt nur die auffälligen Einträge."},
    };
    for (const Row& row : rows) {
        // This constructor takes the counts directly. Negative counts read like zero, and the hint
        // count is appended with singular or plural wording.
        const DashboardMetrics metrics(0, 0, row.flagged, row.hints, {});
        EXPECT_EQ(metrics.findingsTitle(), row.title);
        EXPECT_EQ(metrics.findingsAccessibilityLabel(), row.accessible);
        EXPECT_EQ(metrics.findingsHint(), row.hint);
    }
}

TEST(MenuBarBadgeTests, CountsDotAndLabels) {
    const std::vector<std::tuple<std::int64_t, std::size_t, std::optional<std::string>, std::string>> table = {
        {-1, 0, std::nullopt, "Velmora"},
        {0, 0, std::nullopt, "Velmora"},
        {1, 1, "1", "Velmora, 1 ungelesene Änderung"},
        {9, 1, "9", "Velmora, 9 ungelesene Änderungen"},
        {10, 2, std::nullopt, "Velmora, 10 ungelesene Änderungen"},
    };
    // An unread count below one gives no badge, 1 to 9 a number, and 10 or more a dot, which is
    // the variant at index 2. The accessibility label always states the full count.
    for (const auto& [unread, badge, text, label] : table) {
        const MenuBarBadge made(unread);
        EXPECT_EQ(made.value.index(), badge) << unread;
        EXPECT_EQ(made.text(), text) << unread;
        EXPECT_EQ(MenuBarBadge::accessibilityLabel(unread), label);
    }
    EXPECT_EQ(MenuBarBadge(9), MenuBarBadge(9));
    EXPECT_TRUE(MenuBarBadge(12).is<MenuBarBadge::Dot>());
    // Distinct counts must hash differently, so the hash depends on the count and not only on the
    // variant.
    EXPECT_NE(std::hash<MenuBarBadge>{}(MenuBarBadge(3)), std::hash<MenuBarBadge>{}(MenuBarBadge(4)));
}

}  // namespace
}  // namespace ostrakit
