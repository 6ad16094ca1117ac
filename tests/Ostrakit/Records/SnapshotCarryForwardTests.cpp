/*
 * Tests the Snapshot operations that carry data forward from the previous snapshot into a new
 * scan. They carry the records of sources that failed, applications in folders that were read only
 * in part, what was known of security checks (with a new rating), and the signing history of each
 * application path. Each operation takes the previous snapshot by pointer and, given null, returns
 * its input unchanged. Tests build both snapshots from the shared fixtures and compare the result;
 * the last test chains all four as the scan coordinator does. Ratings use a policy on the Berlin
 * calendar, so ages count local calendar days.
 */
#include <gtest/gtest.h>

#include "Ostrakit/Records/SecurityPolicy.hpp"
#include "Ostrakit/Records/Snapshot.hpp"
#include "tests/Ostrakit/Records/SnapshotFixtures.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;
using velmora::support::Calendar;
using velmora::support::Date;
using Facts = SecurityFacts;
using State = SecurityState;
using Kind = SigningInfo::Kind;

// Seconds in a day; Date values are stepped with addingSeconds, so ten days back is ten times this
// subtracted.
constexpr double day = 86400;

SecurityPolicy berlinPolicy() {
    // Ratings count calendar days in this time zone; the dereference expects the zone to be found.
    SecurityPolicy policy;
    policy.calendar = *Calendar::inTimeZone("Europe/Berlin");
    return policy;
}

// Paths in list order, so comparisons check the order of the merged list as well as its contents.
std::vector<std::string> pathsOf(const std::vector<InstalledApp>& apps) {
    std::vector<std::string> paths;
    for (const auto& app : apps) {
        paths.push_back(app.path);
    }
    return paths;
}

// Grant identifiers in list order; they read scope|service|client, as the expectations below show.
std::vector<std::string> idsOf(const std::vector<PermissionGrant>& grants) {
    std::vector<std::string> ids;
    for (const auto& grant : grants) {
        ids.push_back(grant.id());
    }
    return ids;
}

TEST(SnapshotCarryForwardTests, WithoutPreviousEachOperationReturnsItsInput) {
    // The input holds something for each operation to act on: a source error, an unknown check and
    // an app with unknown signing.
    Snapshot input(
        Date{10}, {grant(TCCScope::system, "kTCCServiceCamera", "a")}, {autostartItem("x")},
        {SecurityCheck::unknown(SecurityCheckKind::firewall, "Fehler"),
         SecurityCheck(SecurityCheckKind::gatekeeper, State::warning, Facts{Facts::Gatekeeper{true}})},
        {installedApp("/Applications/A.app")}, {SourceError{SourceID::tccSystem(), "kaputt"}}, {});
    input.installedApps[0].signing = SigningInfo::unknown;
    // With a null previous snapshot the input comes back as is, without the failed source's
    // missing records.
    EXPECT_EQ(input.carryingForwardFailedSources(nullptr), input);
    EXPECT_EQ(input.carryingForwardApps({"/Applications"}, nullptr), input);
    // Without a previous snapshot not even the rating runs: the source's "warning" stays.
    EXPECT_EQ(input.carryingForwardSecurityChecks(nullptr, berlinPolicy(), Date{10}), input);
    EXPECT_EQ(input.carryingForwardAppHistory(nullptr), input);
}

TEST(SnapshotCarryForwardTests, FailedSourcesKeepTheirPreviousRecords) {
    const auto systemGrant = [](std::string client, AuthValue value = AuthValue::Allowed{}) {
        // System-scope grants of one service, allowed unless a value is given.
        return grant(TCCScope::system, "kTCCServiceSystemPolicyAllFiles", std::move(client), value);
    };
    // The previous snapshot holds two grants for identifier b, allowed then denied, plus one for c
    // that the new scan also delivers.
    const Snapshot previous(Date{1},
                            {systemGrant("a"), grant(TCCScope::user, "kTCCServiceCamera", "u"),
                             systemGrant("b"), systemGrant("b", AuthValue::Denied{}), systemGrant("c")},
                            {autostartItem("agent"), autostartItem("task", SourceID::btm())},
                            {gatekeeperCheck(true)}, {installedApp("/Applications/Old.app")}, {}, {});
    // The system database failed now; the user database and launchd delivered, without some records.
    const Snapshot now(
        Date{2}, {systemGrant("c", AuthValue::Denied{}), grant(TCCScope::user, "kTCCServiceMicrophone", "u")},
        {}, {}, {}, {SourceError{SourceID::tccSystem(), "Datenbank gesperrt"}}, {},
        std::set<SourceID>{SourceID::tccUser(), SourceID::launchd()});

    const Snapshot result = now.carryingForwardFailedSources(&previous);
    // New records first, then the failed source's previous records the new list lacks, in their previous
    // order; both grants of the repeated identifier come over. The user-scope camera grant does not.
    EXPECT_EQ(idsOf(result.grants),
              (std::vector<std::string>{
                  "system|kTCCServiceSystemPolicyAllFiles|c", "user|kTCCServiceMicrophone|u",
                  "system|kTCCServiceSystemPolicyAllFiles|a", "system|kTCCServiceSystemPolicyAllFiles|b",
                  "system|kTCCServiceSystemPolicyAllFiles|b"}));
    // The new scan's denied record for c wins; the previous allowed record is not added beside it.
    EXPECT_EQ(result.grants[0].authValue, AuthValue{AuthValue::Denied{}});
    // The second b keeps its denied value, so duplicates come over exactly as they were.
    EXPECT_EQ(result.grants[4].authValue, AuthValue{AuthValue::Denied{}});
    // Autostart items, checks and apps stay empty: their sources did not fail, so an empty
    // delivery stands.
    EXPECT_TRUE(result.autostartItems.empty());
    EXPECT_TRUE(result.securityChecks.empty());
    EXPECT_TRUE(result.installedApps.empty());
    // Errors and baseline pass through untouched.
    EXPECT_EQ(result.sourceErrors, now.sourceErrors);
    EXPECT_EQ(result.baselineSources, now.baselineSources);

    // Every kind of record follows its own source.
    Snapshot allFailed = now;
    // Three other sources fail now, and the TCC system database no longer does.
    allFailed.sourceErrors = {
        {SourceID::btm(), "x"}, {SourceID::securityPosture(), "y"}, {SourceID::apps(), "z"}};
    const Snapshot carried = allFailed.carryingForwardFailedSources(&previous);
    ASSERT_EQ(carried.autostartItems.size(), 1u);
    // Only the btm item returns; the launchd item stays away because launchd did not fail.
    EXPECT_EQ(carried.autostartItems[0].label, "task");
    EXPECT_EQ(carried.securityChecks, previous.securityChecks);
    EXPECT_EQ(pathsOf(carried.installedApps), (std::vector<std::string>{"/Applications/Old.app"}));
    // No grants come over, now that the system database counts as delivered.
    EXPECT_EQ(carried.grants, now.grants);

    Snapshot noFailure = now;
    noFailure.sourceErrors.clear();
    // Without any failed source the operation changes nothing.
    EXPECT_EQ(noFailure.carryingForwardFailedSources(&previous), noFailure);
}

TEST(SnapshotCarryForwardTests, AppsInIncompleteFolders) {
    Snapshot previous;
    previous.takenAt = Date{1};
    // The previous apps include a look-alike folder, the folder path itself, a nested app and one
    // app under a home folder.
    previous.installedApps = {
        installedApp("/Applications/Seen.app"),       installedApp("/Applications/Missed.app"),
        installedApp("/ApplicationsOld/Other.app"),   installedApp("/Applications"),
        installedApp("/Applications/Tools/Deep.app"), installedApp("/Users/anna/Applications/Mine.app")};
    Snapshot now;
    now.takenAt = Date{2};
    // The new scan saw only Seen.app, now at version 2.0.
    now.installedApps = {installedApp("/Applications/Seen.app", "2.0")};

    struct Case {
        const char* name;
        std::vector<std::string> folders;
        std::vector<std::string> expected;
    };
    // Matching is by folder plus separator: /Applications takes the nested Deep.app, but not
    // /ApplicationsOld/Other.app and not an app at /Applications itself. A trailing slash is
    // ignored, and two spellings of one folder carry each app once. Carried apps follow the new
    // ones in their previous order. An app the new scan already has is not added again.
    const std::vector<Case> cases{
        {"applications folder",
         {"/Applications"},
         {"/Applications/Seen.app", "/Applications/Missed.app", "/Applications/Tools/Deep.app"}},
        {"with and without trailing slash, carried once",
         {"/Applications/", "/Applications"},
         {"/Applications/Seen.app", "/Applications/Missed.app", "/Applications/Tools/Deep.app"}},
        {"sub-folder only",
         {"/Applications/Tools"},
         {"/Applications/Seen.app", "/Applications/Tools/Deep.app"}},
        {"two folders keep previous order",
         {"/Users/anna/Applications", "/ApplicationsOld"},
         {"/Applications/Seen.app", "/ApplicationsOld/Other.app", "/Users/anna/Applications/Mine.app"}},
        {"no folders", {}, {"/Applications/Seen.app"}},
    };
    for (const auto& c : cases) {
        // Seen.app comes first in every case because new records precede carried ones.
        const Snapshot result = now.carryingForwardApps(c.folders, &previous);
        EXPECT_EQ(pathsOf(result.installedApps), c.expected) << c.name;
        // The new scan's own record of an application stays as it is.
        EXPECT_EQ(result.installedApps[0].shortVersion, "2.0") << c.name;
    }
}

TEST(SnapshotCarryForwardTests, SecurityChecksKeepWhatWasKnownAndAreRatedAnew) {
    const SecurityPolicy policy = berlinPolicy();
    // Early afternoon in Berlin; "days ago" below are whole calendar days before it.
    const Date now = Date{750'000'000};
    const auto daysAgo = [&](int days) { return now.addingSeconds(-days * day); };
    const Facts firewallOn = Facts::Firewall{true, true};
    // Pending since ten days before now; this first-seen date has to survive two merges.
    const PendingUpdate longPending{"OS", "macOS 15.2", "15.2", daysAgo(10)};

    Snapshot previous;
    previous.takenAt = daysAgo(1);
    // The previous checks are: two firewall checks with the good one first, and an unknown SIP
    // check without facts. Then come an unknown FileVault check remembering warning, pending
    // updates listing OS twice plus one update since gone, and a good MDM check.
    previous.securityChecks = {
        SecurityCheck(SecurityCheckKind::firewall, State::good, firewallOn),
        SecurityCheck(SecurityCheckKind::firewall, State::critical, Facts{Facts::Firewall{false, false}}),
        SecurityCheck(SecurityCheckKind::sip, State::unknown, std::nullopt, "alt"),
        SecurityCheck(SecurityCheckKind::fileVault, State::unknown,
                      Facts{Facts::FileVault{FileVaultStatus::on}}, "alt", State::warning),
        SecurityCheck(
            SecurityCheckKind::pendingUpdates, State::warning,
            Facts{Facts::PendingUpdates{{longPending, PendingUpdate{"GONE", "Alt", std::nullopt, daysAgo(30)},
                                         PendingUpdate{"OS", "macOS 15.2", "15.2", daysAgo(3)}},
                                        daysAgo(1)}}),
        SecurityCheck(SecurityCheckKind::mdmEnrollment, State::good,
                      Facts{Facts::MDMEnrollment{false, false}}),
    };

    Snapshot scan;
    scan.takenAt = now;
    // Four checks come back unknown and MDM comes back unknown but with facts. Pending updates and
    // automatic updates carry facts to rate, and XProtect is critical without facts.
    scan.securityChecks = {
        SecurityCheck::unknown(SecurityCheckKind::firewall, "socketfilterfw antwortet nicht"),
        SecurityCheck::unknown(SecurityCheckKind::sip, "csrutil fehlt"),
        SecurityCheck::unknown(SecurityCheckKind::fileVault, "fdesetup fehlt"),
        SecurityCheck::unknown(SecurityCheckKind::gatekeeper, "spctl fehlt"),
        // Delivered with facts of its own while unknown: those stay.
        SecurityCheck(SecurityCheckKind::mdmEnrollment, State::unknown,
                      Facts{Facts::MDMEnrollment{true, true}}),
        SecurityCheck(SecurityCheckKind::pendingUpdates, State::good,
                      Facts{Facts::PendingUpdates{{PendingUpdate{"OS", "macOS 15.2", "15.2", now},
                                                   PendingUpdate{"NEW", "Safari", std::nullopt, now}},
                                                  now}}),
        // Rated warning by its source, good by the policy.
        SecurityCheck(SecurityCheckKind::automaticUpdates, State::warning, Facts{Facts::AutomaticUpdates{}}),
        // Known without facts: left as delivered.
        SecurityCheck(SecurityCheckKind::xprotect, State::critical, std::nullopt, "ohne Fakten"),
    };

    const Snapshot result = scan.carryingForwardSecurityChecks(&previous, policy, now);
    // Carrying only enriches the new checks: no previous check is added and none is dropped.
    ASSERT_EQ(result.securityChecks.size(), scan.securityChecks.size());
    const auto& checks = result.securityChecks;

    // Firewall: the first previous check of the kind wins; its facts and state come over.
    EXPECT_EQ(checks[0].state, State::unknown);
    EXPECT_EQ(checks[0].lastKnownState, State::good);
    EXPECT_EQ(checks[0].facts(), firewallOn);
    // The detail is the new scan's message, not the previous one.
    EXPECT_EQ(checks[0].detail, "socketfilterfw antwortet nicht");
    // Unknown before, with nothing known: still nothing known.
    EXPECT_EQ(checks[1].lastKnownState, std::nullopt);
    EXPECT_EQ(checks[1].facts(), std::nullopt);
    // Unknown before, remembering warning: the memory and the facts pass on.
    EXPECT_EQ(checks[2].lastKnownState, State::warning);
    EXPECT_EQ(checks[2].facts(), Facts{Facts::FileVault{FileVaultStatus::on}});
    // No previous check of the kind.
    EXPECT_EQ(checks[3], SecurityCheck::unknown(SecurityCheckKind::gatekeeper, "spctl fehlt"));
    EXPECT_EQ(checks[4].facts(), (Facts{Facts::MDMEnrollment{true, true}}));
    // The new facts stay, while the state known before is kept as lastKnownState.
    EXPECT_EQ(checks[4].lastKnownState, State::good);

    // Pending updates: the still pending one keeps its earliest first-seen date (of two), the new one its
    // own; the one no longer pending is gone; ten days of waiting rate warning under the 14-day limit.
    const auto* updates = checks[5].facts()->as<Facts::PendingUpdates>();
    ASSERT_NE(updates, nullptr);
    ASSERT_EQ(updates->updates.size(), 2u);
    EXPECT_EQ(updates->updates[0].identifier, "OS");
    // Of ten and three days ago the earlier date is taken, so a repeat in the previous list cannot
    // make an update look newer.
    EXPECT_EQ(updates->updates[0].firstSeenAt, daysAgo(10));
    EXPECT_EQ(updates->updates[1].firstSeenAt, now);
    // lastCheck comes from the new scan.
    EXPECT_EQ(updates->lastCheck, now);
    EXPECT_EQ(checks[5].state, State::warning);
    // A check that is known now carries no last known state.
    EXPECT_EQ(checks[5].lastKnownState, std::nullopt);

    // The policy re-rates automatic updates from their facts, replacing the source's warning.
    EXPECT_EQ(checks[6].state, State::good);
    // XProtect has no facts to rate, so even its critical state is left untouched.
    EXPECT_EQ(checks[7], scan.securityChecks[7]);

    // Four days later the same update, first seen 14 calendar days ago by then, makes the check critical.
    const Date later = now.addingSeconds(4 * day);
    Snapshot nextScan = scan;
    nextScan.takenAt = later;
    nextScan.securityChecks = {SecurityCheck(
        SecurityCheckKind::pendingUpdates, State::warning,
        Facts{Facts::PendingUpdates{{PendingUpdate{"OS", "macOS 15.2", "15.2", later}}, later}})};
    // The previous snapshot here is the first result, so the first-seen date carried there carries
    // on again.
    const Snapshot rated = nextScan.carryingForwardSecurityChecks(&result, policy, later);
    EXPECT_EQ(rated.securityChecks[0].state, State::critical);
    EXPECT_EQ(rated.securityChecks[0].facts()->as<Facts::PendingUpdates>()->updates[0].firstSeenAt,
              daysAgo(10));

    // A scan without checks has none, whatever the previous snapshot held.
    Snapshot noChecks;
    // A default snapshot has no checks to enrich, so it comes back equal.
    EXPECT_EQ(noChecks.carryingForwardSecurityChecks(&previous, policy, now), noChecks);
}

// Each case edits the previous and the new application at one path, then compares the merged result.
TEST(SnapshotCarryForwardTests, AppHistory) {
    const std::string path = "/Applications/Beispiel.app";
    const SigningInfo teamA{Kind::developerID, "TEAMA", true, "Example Corp"};
    const SigningInfo teamB{Kind::developerID, "TEAMB", true, "Other Corp"};
    // The two fingerprints differ in every field, so any comparison sees a changed executable.
    const FileFingerprint sameExecutable{Date{100}, 42, Date{100}, 2048};
    const FileFingerprint otherExecutable{Date{200}, 43, Date{200}, 4096};
    // The previous snapshot's time, which a first carry records as the verification date.
    const Date previousTime{5000};
    const Date scanTime{6000};

    // An app whose executable matches the previous one.
    const auto base = [&] {
        InstalledApp app = installedApp(path);
        app.executableFingerprint = sameExecutable;
        return app;
    };
    // Verified with team A; architecture and origin come over together with the signing.
    const auto verified = [&] {
        InstalledApp app = base();
        app.signing = teamA;
        app.architecture = AppArchitecture::universal;
        app.origin = AppOrigin::Direct{};
        return app;
    };
    // Signing not checked in this scan: the state that carrying starts from.
    const auto unknownNow = [&] {
        InstalledApp app = base();
        app.signing = SigningInfo::unknown;
        app.signingLimitation = SigningLimitation::NotChecked{};
        return app;
    };
    struct Case {
        const char* name;
        InstalledApp earlier;
        InstalledApp now;
        std::function<void(InstalledApp&)> expect;  // applied to the new application
    };
    // Signing is carried only when the new scan could not check it, the executable is unchanged,
    // neither record is a symbolic link, and any team the new scan names matches. A team that
    // differs from the previous team or the last known team is recorded with the scan time. A
    // changed executable marks the app and keeps the previous team as lastKnownTeamID.
    const std::vector<Case> cases{
        {"unknown now, unchanged, known before: signing carried with the previous time", verified(),
         unknownNow(),
         [&](InstalledApp& a) {
             a.signing = teamA;
             // The carried signing is dated with the previous snapshot's time.
             a.signingLimitation = SigningLimitation::CarriedForward{previousTime};
             a.architecture = AppArchitecture::universal;
             a.origin = AppOrigin::Direct{};
         }},
        {"carried again: the first verification date stays",
         [&] {
             InstalledApp a = verified();
             a.signingLimitation = SigningLimitation::CarriedForward{Date{1234}};
             return a;
         }(),
         unknownNow(),
         [&](InstalledApp& a) {
             a.signing = teamA;
             // An earlier carry's date stays, so the mark tells when signing was last verified,
             // not when it was last carried.
             a.signingLimitation = SigningLimitation::CarriedForward{Date{1234}};
             a.architecture = AppArchitecture::universal;
             a.origin = AppOrigin::Direct{};
         }},
        {"unknown now naming another team: not carried, team change recorded", verified(),
         [&] {
             InstalledApp a = unknownNow();
             a.signing.teamID = "TEAMB";
             return a;
         }(),
         [&](InstalledApp& a) {
             // Signing is not carried, yet architecture and origin are; the change holds the old
             // team and this scan's time.
             a.teamIDChange = TeamIDChange{"TEAMA", scanTime};
             a.architecture = AppArchitecture::universal;
             a.origin = AppOrigin::Direct{};
         }},
        {"unknown now naming the same team: carried", verified(),
         [&] {
             InstalledApp a = unknownNow();
             a.signing.teamID = "TEAMA";
             return a;
         }(),
         [&](InstalledApp& a) {
             a.signing = teamA;
             a.signingLimitation = SigningLimitation::CarriedForward{previousTime};
             a.architecture = AppArchitecture::universal;
             a.origin = AppOrigin::Direct{};
         }},
        {"executable changed, unknown now: changed since check, nothing taken", verified(),
         [&] {
             InstalledApp a = unknownNow();
             a.executableFingerprint = otherExecutable;
             return a;
         }(),
         [&](InstalledApp& a) {
             a.signingLimitation = SigningLimitation::ChangedSinceCheck{};
             // Nothing else is taken, but the previous team is kept for later comparisons.
             a.lastKnownTeamID = "TEAMA";
         }},
        {"still unknown after a change: the mark stays",
         [&] {
             InstalledApp a = unknownNow();
             a.signingLimitation = SigningLimitation::ChangedSinceCheck{};
             return a;
         }(),
         unknownNow(),
         [&](InstalledApp& a) { a.signingLimitation = SigningLimitation::ChangedSinceCheck{}; }},
        {"executable changed, known now: no mark", verified(),
         [&] {
             InstalledApp a = base();
             a.executableFingerprint = otherExecutable;
             a.signing = teamA;
             return a;
         }(),
         [](InstalledApp&) {}},
        {"team changed", verified(),
         [&] {
             InstalledApp a = verified();
             a.signing = teamB;
             return a;
         }(),
         [&](InstalledApp& a) {
             // The change is dated with this scan's time.
             a.teamIDChange = TeamIDChange{"TEAMA", scanTime};
         }},
        {"a recorded team change stays with the same team",
         [&] {
             InstalledApp a = verified();
             a.signing = teamB;
             a.teamIDChange = TeamIDChange{"TEAMA", Date{10}};
             return a;
         }(),
         [&] {
             InstalledApp a = verified();
             a.signing = teamB;
             return a;
         }(),
         [&](InstalledApp& a) {
             // A recorded change keeps its own date while the team stays the same.
             a.teamIDChange = TeamIDChange{"TEAMA", Date{10}};
         }},
        {"last known team compared with a new one",
         [&] {
             InstalledApp a = unknownNow();
             a.lastKnownTeamID = "TEAMA";
             return a;
         }(),
         [&] {
             InstalledApp a = verified();
             a.signing = teamB;
             return a;
         }(),
         [&](InstalledApp& a) {
             // Without a previous signature, the new team is compared with the last known team.
             a.teamIDChange = TeamIDChange{"TEAMA", scanTime};
         }},
        {"symbolic link now: never merged", verified(),
         [&] {
             InstalledApp a = unknownNow();
             a.symlinkTarget = "/Volumes/X/Beispiel.app";
             return a;
         }(),
         [](InstalledApp&) {}},
        {"symbolic link before: never merged",
         [&] {
             InstalledApp a = verified();
             a.symlinkTarget = "/Volumes/X/Beispiel.app";
             return a;
         }(),
         unknownNow(), [](InstalledApp&) {}},
        {"no fingerprint now counts as unchanged", verified(),
         [&] {
             InstalledApp a = unknownNow();
             a.executableFingerprint.reset();
             return a;
         }(),
         [&](InstalledApp& a) {
             a.signing = teamA;
             a.signingLimitation = SigningLimitation::CarriedForward{previousTime};
             a.architecture = AppArchitecture::universal;
             a.origin = AppOrigin::Direct{};
         }},
    };
    for (const auto& c : cases) {
        Snapshot previous;
        previous.takenAt = previousTime;
        // The extra apps put the pair at different positions in the two lists, so matching has to
        // go by path.
        previous.installedApps = {c.earlier, installedApp("/Applications/Other.app")};
        Snapshot scan;
        scan.takenAt = scanTime;
        scan.installedApps = {installedApp("/Applications/New.app"), c.now};
        InstalledApp expected = c.now;
        c.expect(expected);
        const Snapshot result = scan.carryingForwardAppHistory(&previous);
        ASSERT_EQ(result.installedApps.size(), 2u) << c.name;
        // An app with no previous record is left alone.
        EXPECT_EQ(result.installedApps[0], scan.installedApps[0]) << c.name;
        EXPECT_EQ(result.installedApps[1], expected) << c.name;
    }
}

// The four operations chained as the scan coordinator chains them, each on the result of the one before
// and each with the same previous snapshot.
TEST(SnapshotCarryForwardTests, ChainedInTheCoordinatorsOrder) {
    const SecurityPolicy policy = berlinPolicy();
    const Date previousTime{750'000'000};
    // Twenty days after the previous snapshot.
    const Date now = previousTime.addingSeconds(20 * day);

    InstalledApp kept = installedApp("/Applications/Kept.app");
    // Known signing, to be carried onto the unchecked Kept.app.
    kept.signing = SigningInfo{Kind::developerID, "TEAMA", true, std::nullopt};
    // The XProtect check was good at the previous time, and its facts date from then.
    Snapshot previous(previousTime, {grant(TCCScope::system, "kTCCServiceCamera", "a")}, {},
                      {SecurityCheck(SecurityCheckKind::xprotect, State::good,
                                     Facts{Facts::XProtect{"5287", previousTime}})},
                      {kept, installedApp("/Applications/Unread.app")}, {}, {});

    // The security source failed, the apps source read /Applications only in part and could not check
    // Kept.app's signature.
    InstalledApp keptNow = installedApp("/Applications/Kept.app");
    // The scan delivers no checks and only Kept.app, and it keeps the previous baseline.
    Snapshot scan(now, {grant(TCCScope::system, "kTCCServiceCamera", "a")}, {}, {}, {keptNow},
                  {SourceError{SourceID::securityPosture(), "Zeitüberschreitung"}}, {},
                  previous.baselineSources);

    // Failed sources run first to bring the XProtect check in, so the security step can rate it at
    // now; history runs last, on the full app list.
    const Snapshot result = scan.carryingForwardFailedSources(&previous)
                                .carryingForwardApps({"/Applications"}, &previous)
                                .carryingForwardSecurityChecks(&previous, policy, now)
                                .carryingForwardAppHistory(&previous);

    // The carried XProtect check is rated at this scan's time: twenty days old is a warning now.
    ASSERT_EQ(result.securityChecks.size(), 1u);
    EXPECT_EQ(result.securityChecks[0].state, State::warning);
    EXPECT_EQ(pathsOf(result.installedApps),
              (std::vector<std::string>{"/Applications/Kept.app", "/Applications/Unread.app"}));
    EXPECT_EQ(result.installedApps[0].signing, kept.signing);
    // Neither record has a fingerprint, so Kept.app counts as unchanged and its signing is dated
    // with the previous time.
    EXPECT_EQ(result.installedApps[0].signingLimitation,
              SigningLimitation{SigningLimitation::CarriedForward{previousTime}});
    // Unread.app comes over exactly as it was.
    EXPECT_EQ(result.installedApps[1], previous.installedApps[1]);
    EXPECT_EQ(result.sourceErrors, scan.sourceErrors);
    // The failed security source is one of the differences that hasSameContent sees.
    EXPECT_FALSE(result.hasSameContent(previous));
}

}  // namespace
}  // namespace ostrakit
