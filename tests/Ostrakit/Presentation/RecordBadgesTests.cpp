/*
 * Tests how records are turned into badges and tones for display. The cases cover tone names and
 * symbols, the highest severity kept per record, and each badge's title, tone, symbol and spoken
 * text. They also check how RecordBadges merges findings, dated history events and cleanup hints
 * at a fixed "now" into ordered badge lists, both per record and across several records. The local
 * helpers build findings and dated history entries, and the shared fixtures supply grants,
 * autostart items, apps and change events.
 */
#include "Ostrakit/Presentation/RecordBadges.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ostrakit/History/RecordWords.hpp"
#include "Ostrakit/Presentation/PresentationTone.hpp"
#include "Ostrakit/Presentation/SeverityIndex.hpp"
#include "tests/Ostrakit/Presentation/ChangeEventFixtures.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;
using velmora::support::Date;
using Severity = RiskFinding::Severity;

// Fixes the rule and text, so only the record ID and the severity vary between cases.
RiskFinding findingOf(std::string recordID, Severity severity) {
    return RiskFinding{RiskFinding::Rule::unsignedClient, severity, std::move(recordID), "Befund"};
}

HistoryEvent historyOf(ChangeEvent event, Date detectedAt) {
    // Rebuilds the event with the given detection time, because the "new" window is measured from
    // that date against `now`.
    ChangeEvent dated(event.kind(), event.before(), event.after(), detectedAt);
    // A fresh random ID per call keeps entries built from the same event distinct.
    return HistoryEvent{velmora::support::UUID::random(), std::move(dated), false};
}

TEST(PresentationToneTests, RawValuesAndSymbols) {
    // Rows must follow allCases order, because the loop compares them by index.
    const std::vector<std::pair<PresentationTone, std::pair<std::string, std::string>>> table = {
        {PresentationTone::positive, {"positive", "checkmark.circle.fill"}},
        {PresentationTone::neutral, {"neutral", "info.circle.fill"}},
        {PresentationTone::warning, {"warning", "exclamationmark.triangle.fill"}},
        {PresentationTone::critical, {"critical", "xmark.octagon.fill"}},
    };
    // Stops before indexing past the table if the enum gains or loses a case.
    ASSERT_EQ(velmora::support::allCases<PresentationTone>().size(), table.size());
    for (std::size_t at = 0; at < table.size(); ++at) {
        const auto& [tone, texts] = table[at];
        EXPECT_EQ(velmora::support::allCases<PresentationTone>()[at], tone);
        EXPECT_EQ(velmora::support::rawValue(tone), texts.first);
        EXPECT_EQ(systemImage(tone), texts.second);
        EXPECT_EQ(velmora::support::parseRawValue<PresentationTone>(texts.first), tone);
    }
    // Parsing is case-sensitive and rejects an empty string, so a near-miss never maps to a tone.
    EXPECT_FALSE(velmora::support::parseRawValue<PresentationTone>("Positive"));
    EXPECT_FALSE(velmora::support::parseRawValue<PresentationTone>(""));
}

TEST(SeverityIndexTests, KeepsTheHighestSeverityPerRecordWhateverTheOrder) {
    // The same findings arrive in two orders, with "a" seen low-then-high and high-then-low, so a
    // result of high proves the index keeps the maximum rather than the first or last value.
    for (const auto& findings :
         {std::vector{findingOf("a", Severity::low), findingOf("a", Severity::high), findingOf("b", Severity::medium)},
          std::vector{findingOf("a", Severity::high), findingOf("b", Severity::medium), findingOf("a", Severity::low)}}) {
        const SeverityIndex index(findings);
        // The two findings for "a" collapse into one entry.
        EXPECT_EQ(index.byRecordID.size(), 2u);
        EXPECT_EQ(index.severity("a"), Severity::high);
        EXPECT_EQ(index.severity("b"), Severity::medium);
        // An unseen record yields no severity, not the lowest one.
        EXPECT_EQ(index.severity("c"), std::nullopt);
        EXPECT_EQ(index.highest(), Severity::high);
    }
    // With no findings there is no overall highest severity.
    EXPECT_EQ(SeverityIndex(std::vector<RiskFinding>{}).highest(), std::nullopt);
    EXPECT_EQ(severityText(Severity::low), "niedrig");
    EXPECT_EQ(severityText(Severity::medium), "mittel");
    EXPECT_EQ(severityText(Severity::high), "hoch");
}

TEST(RecordBadgeTests, TitlesTonesSymbolsAndAccessibleTexts) {
    struct Row {
        RecordBadge badge;
        std::string title;
        PresentationTone tone;
        std::optional<std::string> symbol;
        std::string accessible;
    };
    // The review symbol changes with every severity, but the tone only turns critical at high; low
    // and medium both stay warning. The new and cleanup badges carry no symbol.
    const std::vector<Row> rows = {
        {RecordBadge::makeNew(), "neu", PresentationTone::neutral, std::nullopt, "neu"},
        {RecordBadge::review(Severity::low), "prüfen", PresentationTone::warning, "info.circle.fill",
         "prüfen, Schweregrad niedrig"},
        {RecordBadge::review(Severity::medium), "prüfen", PresentationTone::warning,
         "exclamationmark.triangle.fill", "prüfen, Schweregrad mittel"},
        {RecordBadge::review(Severity::high), "prüfen", PresentationTone::critical, "exclamationmark.octagon.fill",
         "prüfen, Schweregrad hoch"},
        {RecordBadge::cleanup(), "aufräumen", PresentationTone::neutral, std::nullopt, "aufräumen"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.badge.title(), row.title);
        EXPECT_EQ(row.badge.tone(), row.tone) << row.accessible;
        // The symbol getter's result is turned into an optional string so it can be compared with
        // the row's expected value.
        EXPECT_EQ(row.badge.systemImage() ? std::optional<std::string>(*row.badge.systemImage()) : std::nullopt,
                  row.symbol);
        EXPECT_EQ(row.badge.accessibilityText(), row.accessible);
    }
    // Severity takes part in both equality and hashing of review badges.
    EXPECT_NE(RecordBadge::review(Severity::low), RecordBadge::review(Severity::high));
    EXPECT_NE(std::hash<RecordBadge>{}(RecordBadge::review(Severity::low)),
              std::hash<RecordBadge>{}(RecordBadge::review(Severity::high)));
}

TEST(RecordBadgesTests, NewReviewAndCleanupInThatOrder) {
    const Date now{10'000'000};
    const PermissionGrant grant = grantOf("Notizen", "kTCCServiceCamera");
    const AutostartItem item = itemOf("com.example.sync");
    const InstalledApp app = appOf("Tafel");
    // The grant's added event lies exactly newWindow seconds back and still counts as new, so the
    // cut-off is inclusive. The item's event is one second older and does not count. Removed and
    // modified events never yield a new badge.
    const std::vector<HistoryEvent> events = {
        historyOf(added(grant), now.addingSeconds(-RecordBadges::newWindow)),        // exactly at the cut-off
        historyOf(added(item), now.addingSeconds(-RecordBadges::newWindow - 1)),     // a second too early
        historyOf(removed(app), now.addingSeconds(-10)),                             // removals mark nothing
        historyOf(modified(appOf("Alt"), appOf("Alt", "2")), now.addingSeconds(-10)),
    };
    // The grant gets medium and the item low; neither app has a finding.
    const std::vector<RiskFinding> findings = {findingOf(grant.id(), Severity::medium),
                                               findingOf(item.id(), Severity::low)};
    const std::vector<CleanupHint> hints = {CleanupHint{grant.id(), "Hinweis"}};
    const RecordBadges badges(findings, events, hints, now);

    // The expected order is new, then review, then cleanup.
    EXPECT_EQ(badges.badges(grant.id()), (std::vector<RecordBadge>{RecordBadge::makeNew(),
                                                                   RecordBadge::review(Severity::medium),
                                                                   RecordBadge::cleanup()}));
    // The item only gets review, since its added event fell outside the window.
    EXPECT_EQ(badges.badges(item.id()), (std::vector<RecordBadge>{RecordBadge::review(Severity::low)}));
    // The removed app and the modified one get nothing, and an unknown ID gives an empty list.
    EXPECT_TRUE(badges.badges(app.path).empty());
    EXPECT_TRUE(badges.badges(appOf("Alt").path).empty());
    EXPECT_TRUE(badges.badges("unbekannt").empty());
    // The static overload gives the same result as asking a built instance.
    EXPECT_EQ(RecordBadges::badges(grant.id(), findings, events, hints, now), badges.badges(grant.id()));
    // Instances built from equal inputs compare and hash equal.
    EXPECT_EQ(badges, RecordBadges(findings, events, hints, now));
    EXPECT_EQ(std::hash<RecordBadges>{}(badges), std::hash<RecordBadges>{}(RecordBadges(findings, events, hints, now)));
}

}  // namespace
}  // namespace ostrakit

namespace ostrakit {
namespace {

TEST(RecordBadgesTests, CombinedBadgesSummariseSeveralRecords) {
    const Date now{10'000'000};
    const PermissionGrant camera = grantOf("Notizen", "kTCCServiceCamera");
    const PermissionGrant microphone = grantOf("Notizen", "kTCCServiceMicrophone");
    const PermissionGrant photos = grantOf("Notizen", "kTCCServicePhotos");
    const PermissionGrant screen = grantOf("Notizen", "kTCCServiceScreenCapture");
    // The four grants differ only by service and so have distinct IDs. Camera has low, microphone
    // high, and photos medium plus a fresh added event. Screen has only a cleanup hint.
    const RecordBadges badges({findingOf(camera.id(), Severity::low), findingOf(microphone.id(), Severity::high),
                               findingOf(photos.id(), Severity::medium)},
                              {historyOf(added(photos), now)}, {CleanupHint{screen.id(), "Hinweis"}}, now);
    struct Case {
        std::vector<std::string> ids;
        std::vector<RecordBadge> expected;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{"unbekannt"}, {}},
        // The highest severity wins whatever the order; "new" leads even when its record comes later.
        {{camera.id(), microphone.id(), photos.id()},
         {RecordBadge::makeNew(), RecordBadge::review(Severity::high)}},
        {{photos.id(), camera.id()}, {RecordBadge::makeNew(), RecordBadge::review(Severity::medium)}},
        {{screen.id()}, {RecordBadge::cleanup()}},
        {{screen.id(), camera.id(), screen.id()}, {RecordBadge::review(Severity::low), RecordBadge::cleanup()}},
    };
    for (const Case& row : cases) {
        // The ID count is streamed so a failure shows which case broke.
        EXPECT_EQ(badges.combinedBadges(row.ids), row.expected) << row.ids.size();
    }
}

// An Apple-events grant is titled "Automation". Its target is added in parentheses once set, and
// an unrecognised service string is shown unchanged.
TEST(RecordWordsTests, ServiceTitleNamesTheTargetOfAnAutomationGrant) {
    PermissionGrant grant = grantOf("Notizen", "kTCCServiceAppleEvents");
    EXPECT_EQ(RecordWords::serviceTitle(grant), "Automation");
    grant.target = "com.apple.finder";
    EXPECT_EQ(RecordWords::serviceTitle(grant), "Automation (Ziel: com.apple.finder)");
    grant.service = "kTCCServiceNeu";
    grant.target.reset();
    EXPECT_EQ(RecordWords::serviceTitle(grant), "kTCCServiceNeu");
}

}  // namespace
}  // namespace ostrakit
