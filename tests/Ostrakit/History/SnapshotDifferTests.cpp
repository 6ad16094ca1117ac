/*
 * Tests the snapshot differ by building pairs of snapshots from Side values and checking the
 * change events it returns. Side holds the four record collections, a baseline set of sources and
 * a list of failed sources, and its snapshot() turns them into a Snapshot at a given time. The
 * table-driven test reduces events to "kind recordID" strings through summary, dates the previous
 * side at 100 and the current at 500, and expects every event to carry the current time. The
 * second test compares whole ChangeEvent values, so both the old and the new record must appear on
 * their sides.
 */
#include "Ostrakit/History/SnapshotDiffer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/Ostrakit/Records/SnapshotFixtures.hpp"

namespace ostrakit {
namespace {

using velmora::support::Date;
namespace fx = testing;

// Snapshots of the four collections with an explicit baseline and failed sources.
struct Side {
    // Every argument defaults to empty, so Side{} is a snapshot with no records and the full
    // default baseline; the vectors are moved into the members.
    explicit Side(std::vector<PermissionGrant> grants = {}, std::vector<AutostartItem> items = {},
                  std::vector<SecurityCheck> checks = {}, std::vector<InstalledApp> apps = {})
        : grants(std::move(grants)), items(std::move(items)), checks(std::move(checks)), apps(std::move(apps)) {}

    std::vector<PermissionGrant> grants;
    std::vector<AutostartItem> items;
    std::vector<SecurityCheck> checks;
    std::vector<InstalledApp> apps;
    // SourceID::btm() is not in this default set, so erasing it, as one case does, leaves the set
    // unchanged and a btm record still counts as coming from a source with no baseline.
    std::set<SourceID> baseline{SourceID::apps(), SourceID::launchd(), SourceID::tccUser(), SourceID::tccSystem(),
                                SourceID::securityPosture()};
    // Each entry becomes one SourceError in snapshot(); cases use this to mark a source as unread.
    std::vector<SourceID> failed;

    // The empty braces fill the constructor slot between the errors and the baseline; the time is
    // the only thing that differs between the two sides of a case.
    Snapshot snapshot(double takenAt) const {
        std::vector<SourceError> errors;
        for (const SourceID& source : failed) {
            // The message text is fixed; the cases depend only on which source failed.
            errors.push_back(SourceError{source, "Zeitüberschreitung"});
        }
        return Snapshot(Date{takenAt}, grants, items, checks, apps, errors, {}, baseline);
    }
};

// "kind recordID" for each event, in the differ's order.
std::vector<std::string> summary(const std::vector<ChangeEvent>& events) {
    // The strings keep the differ's order, so comparing vectors checks both the events and their
    // sequence.
    std::vector<std::string> lines;
    for (const ChangeEvent& event : events) {
        lines.push_back(std::string(velmora::support::rawValue(event.kind())) + " " + event.subject().recordID());
    }
    return lines;
}

// Every grant uses the camera service, so its record ID reads "scope|kTCCServiceCamera|client", as
// in the expected strings.
PermissionGrant grant(TCCScope scope, std::string client, AuthValue value = AuthValue::Allowed{},
                      double lastModified = 0) {
    return fx::grant(scope, "kTCCServiceCamera", std::move(client), value, lastModified);
}

// Leaving loaded empty means unknown; the cases expect empty to true to be silent, but false to
// true to be a modification.
AutostartItem item(std::string label, SourceID source = SourceID::launchd(), std::optional<bool> loaded = {}) {
    AutostartItem result = fx::autostartItem(std::move(label), std::move(source));
    result.isLoaded = loaded;
    return result;
}

// The callback runs after the fixture is built, so a case can change one field such as signing or
// bundleID and keep the rest equal.
InstalledApp app(std::string path, std::string version = "1.0",
                 std::function<void(InstalledApp&)> change = [](InstalledApp&) {}) {
    InstalledApp result = fx::installedApp(std::move(path), version);
    change(result);
    return result;
}

// Every check is a firewall check, and its summary line is just "modified firewall"; lastKnown
// goes in the last slot, with the two middle values left empty.
SecurityCheck check(SecurityState state, std::optional<SecurityState> lastKnown = {}) {
    return SecurityCheck(SecurityCheckKind::firewall, state, std::nullopt, std::nullopt, lastKnown);
}

TEST(SnapshotDifferTest, TurnsSnapshotPairsIntoEvents) {
    // The same path in composed and decomposed Unicode form; the expectations treat them as one
    // identifier, and a modification is reported under the current record's spelling.
    const std::string cafeNFC = "/Applications/Caf\u00e9.app";
    const std::string cafeNFD = "/Applications/Cafe\u0301.app";
    struct Case {
        const char* name;
        std::optional<Side> previous;
        Side current;
        std::vector<std::string> expected;
    };
    // Both helpers take the side by value and return the edited copy, so a case can build a side
    // inline.
    const auto without = [](Side side, SourceID source) {
        side.baseline.erase(source);
        return side;
    };
    const auto failing = [](Side side, SourceID source) {
        side.failed.push_back(source);
        return side;
    };
    // The ordering case expects grants, then items, then checks, then apps, with identifiers
    // ascending inside each collection regardless of event kind: "system|…" sorts before "user|…",
    // and "/Applications/Zeta.app" before "/Applications/zeta.app" because uppercase sorts first.
    const std::vector<Case> cases = {
        {"no previous snapshot", std::nullopt,
         Side{{grant(TCCScope::user, "a")}, {item("x")}, {check(SecurityState::good)}, {app("/Applications/A.app")}},
         {}},
        {"same content", Side{{grant(TCCScope::user, "a")}, {item("x")}, {}, {app("/Applications/A.app")}},
         Side{{grant(TCCScope::user, "a")}, {item("x")}, {}, {app("/Applications/A.app")}}, {}},
        {"new source establishes its baseline silently", without(Side{}, SourceID::tccSystem()),
         Side{{grant(TCCScope::system, "a")}}, {}},
        {"addition of a known source", Side{}, Side{{grant(TCCScope::system, "a")}},
         {"added system|kTCCServiceCamera|a"}},
        {"removal while the source failed", Side{{}, {}, {}, {app("/Applications/A.app")}},
         failing(Side{}, SourceID::apps()), {}},
        {"removal", Side{{}, {}, {}, {app("/Applications/A.app")}}, Side{}, {"removed /Applications/A.app"}},
        {"an item is judged by its own source", without(Side{{}, {item("old")}}, SourceID::btm()),
         Side{{}, {item("old"), item("new", SourceID::btm())}}, {}},
        {"grant fields outside authValue do not count", Side{{grant(TCCScope::user, "a", AuthValue::Denied{}, 1)}},
         Side{{grant(TCCScope::user, "a", AuthValue::Denied{}, 99)}}, {}},
        {"authValue change", Side{{grant(TCCScope::user, "a", AuthValue::Denied{})}},
         Side{{grant(TCCScope::user, "a", AuthValue::Allowed{})}}, {"modified user|kTCCServiceCamera|a"}},
        {"modification despite failed source and missing baseline",
         without(Side{{grant(TCCScope::user, "a", AuthValue::Denied{})}}, SourceID::tccUser()),
         failing(Side{{grant(TCCScope::user, "a")}}, SourceID::tccUser()), {"modified user|kTCCServiceCamera|a"}},
        {"unknown auth codes differ", Side{{grant(TCCScope::user, "a", AuthValue::Unknown{7})}},
         Side{{grant(TCCScope::user, "a", AuthValue::Unknown{8})}}, {"modified user|kTCCServiceCamera|a"}},
        {"unknown auth codes equal", Side{{grant(TCCScope::user, "a", AuthValue::Unknown{7})}},
         Side{{grant(TCCScope::user, "a", AuthValue::Unknown{7})}}, {}},
        {"isLoaded appears", Side{{}, {item("x")}}, Side{{}, {item("x", SourceID::launchd(), true)}}, {}},
        {"isLoaded flips", Side{{}, {item("x", SourceID::launchd(), false)}},
         Side{{}, {item("x", SourceID::launchd(), true)}}, {"modified launchAgent|user|x"}},
        {"signing becomes known", Side{{}, {}, {}, {app("/Applications/A.app")}},
         Side{{}, {}, {}, {app("/Applications/A.app", "1.0", [](InstalledApp& a) {
                               // Signing moving from its default to a known kind is expected to
                               // raise no event.
                               a.signing.kind = SigningInfo::Kind::developerID;
                           })}},
         {}},
        {"bundle id and name do not count", Side{{}, {}, {}, {app("/Applications/A.app")}},
         Side{{}, {}, {}, {app("/Applications/A.app", "1.0", [](InstalledApp& a) {
                               a.bundleID = "com.example.other";
                               a.name = "Other";
                           })}},
         {}},
        {"version change", Side{{}, {}, {}, {app("/Applications/A.app")}},
         Side{{}, {}, {}, {app("/Applications/A.app", "2.0")}}, {"modified /Applications/A.app"}},
        {"check unknown with nothing known before", Side{{}, {}, {check(SecurityState::unknown)}},
         Side{{}, {}, {check(SecurityState::good)}}, {}},
        {"check gets better", Side{{}, {}, {check(SecurityState::warning)}}, Side{{}, {}, {check(SecurityState::good)}},
         {"modified firewall"}},
        {"known check becomes unknown", Side{{}, {}, {check(SecurityState::good)}},
         Side{{}, {}, {check(SecurityState::unknown)}}, {"modified firewall"}},
        {"collections in order, identifiers ascending",
         Side{{grant(TCCScope::user, "z", AuthValue::Denied{})}, {}, {check(SecurityState::warning)}, {}},
         Side{{grant(TCCScope::user, "z"), grant(TCCScope::system, "m")},
              {item("b"), item("a")},
              {check(SecurityState::good)},
              {app("/Applications/zeta.app"), app("/Applications/Zeta.app")}},
         {"added system|kTCCServiceCamera|m", "modified user|kTCCServiceCamera|z", "added launchAgent|user|a",
          "added launchAgent|user|b", "modified firewall", "added /Applications/Zeta.app",
          "added /Applications/zeta.app"}},
        {"a repeated identifier: the first record counts",
         Side{{}, {}, {}, {app("/Applications/A.app")}},
         Side{{}, {}, {}, {app("/Applications/A.app"), app("/Applications/A.app", "9.0")}}, {}},
        {"canonically equivalent identifiers are one record", Side{{}, {}, {}, {app(cafeNFC)}},
         Side{{}, {}, {}, {app(cafeNFD)}}, {}},
        {"canonically equivalent identifiers compare their records", Side{{}, {}, {}, {app(cafeNFD)}},
         Side{{}, {}, {}, {app(cafeNFC, "2.0")}}, {"modified " + cafeNFC}},
    };

    // One differ serves every case, so a case that passed only because of earlier calls would show
    // up here.
    const SnapshotDiffer differ;
    for (const Case& c : cases) {
        const Snapshot current = c.current.snapshot(500);
        std::optional<Snapshot> previous;
        // Without a previous side the optional stays empty, and the first case expects no events
        // even though the current side has records.
        if (c.previous) {
            previous = c.previous->snapshot(100);
        }
        const auto events = differ.diff(previous, current);
        // The case name in the message tells which row of the table failed.
        EXPECT_EQ(summary(events), c.expected) << c.name;
        for (const ChangeEvent& event : events) {
            EXPECT_EQ(event.detectedAt(), Date{500}) << c.name;
        }
    }
}

TEST(SnapshotDifferTest, EventsCarryTheWholeRecordsOnTheirSides) {
    const PermissionGrant denied = grant(TCCScope::user, "a", AuthValue::Denied{});
    const PermissionGrant allowed = grant(TCCScope::user, "a", AuthValue::Allowed{});
    const InstalledApp gone = app("/Applications/Gone.app");
    const InstalledApp fresh = app("/Applications/New.app");
    const Snapshot previous = Side{{denied}, {}, {}, {gone}}.snapshot(1);
    const Snapshot current = Side{{allowed}, {}, {}, {fresh}}.snapshot(2);

    // Here previous is passed by address rather than as an optional.
    const auto events = SnapshotDiffer{}.diff(&previous, current);
    // Three events: the grant's authValue change, plus the removal and addition of two apps with
    // different paths; Gone sorts before New, so the removal comes first.
    ASSERT_EQ(events.size(), 3u);
    // A modification carries the old record first and the new one second, both under the current
    // snapshot's time of 2.
    EXPECT_EQ(events[0], ChangeEvent(ChangeEvent::Kind::modified, ChangeSubject::grant(denied),
                                     ChangeSubject::grant(allowed), Date{2}));
    // A removal has no new side and an addition has no old side.
    EXPECT_EQ(events[1], ChangeEvent(ChangeEvent::Kind::removed, ChangeSubject::installedApp(gone), std::nullopt,
                                     Date{2}));
    EXPECT_EQ(events[2], ChangeEvent(ChangeEvent::Kind::added, std::nullopt, ChangeSubject::installedApp(fresh),
                                     Date{2}));
}

}  // namespace
}  // namespace ostrakit
