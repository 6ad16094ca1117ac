/*
 * Tests three grant risk rules on hand-built Snapshots: UnsignedClientRule, OrphanRule and
 * SensitiveNonNotarizedRule. Each case puts one grant, or a few items, into a fresh snapshot and
 * runs evaluate. The describe helper renders the findings as text, and an empty string means no
 * finding. Each line reads rule name, severity, key of the form scope|service|client or
 * kind|scope|label, then the message. OrphanRule and SensitiveNonNotarizedRule are built from the
 * fixture's root(), and UnsignedClientRule takes no argument.
 */
#include <gtest/gtest.h>

#include "Ostrakit/Monitoring/OrphanRule.hpp"
#include "Ostrakit/Monitoring/SensitiveNonNotarizedRule.hpp"
#include "Ostrakit/Monitoring/UnsignedClientRule.hpp"
#include "tests/Ostrakit/Monitoring/RiskFixtures.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;

// Empty subclass that gives these tests their own suite name while keeping the RiskRuleTest
// fixtures.
class PermissionRiskRuleTest : public RiskRuleTest {};

// Only unsigned and ad hoc clients are reported, and only for an allowed or limited grant, each at
// severity 3. A denied grant, an unknown value like Unknown{5}, developer ID signing and unknown
// signing all yield nothing.
TEST_F(PermissionRiskRuleTest, UnsignedClients) {
    struct Case {
        const char* name;
        PermissionGrant grant;
        std::string expected;
    };
    // grantTo defaults to kTCCServiceScreenCapture in user scope, as the missing case's key shows.
    // The key takes the client ID, so client "C" becomes de.example.C.
    const std::vector<Case> cases{
        {"denied", grantTo(client("A", Kind::unsigned_), "kTCCServiceCamera", AuthValue::Denied{}), ""},
        {"unknown value", grantTo(client("A", Kind::unsigned_), "kTCCServiceCamera", AuthValue::Unknown{5}),
         ""},
        {"allowed", grantTo(client("A", Kind::unsigned_), "kTCCServiceCamera"),
         "unsignedClient 3 user|kTCCServiceCamera|de.example.A | A ist nicht signiert\n"},
        {"limited ad hoc", grantTo(client("B", Kind::adHoc), "kTCCServicePhotos", AuthValue::Limited{}),
         "unsignedClient 3 user|kTCCServicePhotos|de.example.B | B ist nicht signiert\n"},
        // No presence test: what the record says about the missing client still counts.
        {"missing", grantTo(client("C", Kind::adHoc, Presence::missing)),
         "unsignedClient 3 user|kTCCServiceScreenCapture|de.example.C | C ist nicht signiert\n"},
        {"developer ID", grantTo(client("D", Kind::developerID)), ""},
        {"unknown signing", grantTo(client("E", Kind::unknown)), ""},
    };
    // A new snapshot per case keeps one grant's findings out of the next case.
    for (const Case& c : cases) {
        Snapshot snapshot;
        snapshot.grants = {c.grant};
        EXPECT_EQ(describe(UnsignedClientRule().evaluate(snapshot)), c.expected) << c.name;
    }

    // Items count by their owner only; grant findings come before item findings.
    Snapshot snapshot;
    // Only the item with an unsigned owner is reported. The ownerless item with an unsigned
    // program and the item owned by a developer ID client yield nothing, so the item's own signing
    // is not read.
    AutostartItem owned = item("de.example.agent");
    owned.owner = client("Owner", Kind::unsigned_);
    AutostartItem ownerless = item("de.example.lonely");
    ownerless.programSigning = signing(Kind::unsigned_);
    AutostartItem signedOwner = item("de.example.fine");
    signedOwner.owner = client("Fine", Kind::developerID);
    snapshot.autostartItems = {owned, ownerless, signedOwner};
    // The grant is assigned after the items, yet its finding comes first in the output below.
    snapshot.grants = {grantTo(client("Z", Kind::adHoc))};
    EXPECT_EQ(describe(UnsignedClientRule().evaluate(snapshot)),
              "unsignedClient 3 user|kTCCServiceScreenCapture|de.example.Z | Z ist nicht signiert\n"
              "unsignedClient 3 launchAgent|user|de.example.agent | Zugehörige App von de.example.agent ist "
              "nicht signiert\n");
}

// Missing clients give "nicht mehr installiert" and probably missing ones give "vermutlich", both
// at severity 2. Present or unknown presence, denied grants, Apple clients, com.apple. identifiers
// and the /usr/libexec client yield nothing.
TEST_F(PermissionRiskRuleTest, Orphans) {
    // Apple signing plus an Apple bundle ID, missing, still yields no orphan.
    AppIdentity appleClient = client("Mail", Kind::apple, Presence::missing);
    appleClient.bundleID = "com.apple.mail";
    // The signing is developer ID and only the client ID starts with com.apple., so this row
    // exercises the identifier test alone.
    PermissionGrant appleByID = grantTo(client("X", Kind::developerID, Presence::missing));
    appleByID.clientID = "com.apple.something";
    // No bundle ID and no path; only the client ID places this client under /usr/libexec.
    PermissionGrant systemPathClient =
        grantTo(AppIdentity{std::nullopt, std::nullopt, "sysd", signing(Kind::unknown), Presence::missing});
    systemPathClient.clientID = "/usr/libexec/sysd";
    // Same shape but outside the system, and in system scope with Accessibility. The key shows the
    // scope and the path client ID.
    PermissionGrant toolClient = grantTo(
        AppIdentity{std::nullopt, "/usr/local/bin/gone", "gone", signing(Kind::unknown), Presence::missing},
        "kTCCServiceAccessibility", AuthValue::Allowed{}, TCCScope::system);
    toolClient.clientID = "/usr/local/bin/gone";

    struct Case {
        const char* name;
        PermissionGrant grant;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"missing", grantTo(client("A", Kind::developerID, Presence::missing)),
         "orphan 2 user|kTCCServiceScreenCapture|de.example.A | A ist nicht mehr installiert\n"},
        {"probably missing", grantTo(client("B", Kind::developerID, Presence::probablyMissing)),
         "orphan 2 user|kTCCServiceScreenCapture|de.example.B | B ist vermutlich nicht mehr installiert\n"},
        {"present", grantTo(client("C", Kind::developerID, Presence::present)), ""},
        {"unknown presence", grantTo(client("D", Kind::developerID, Presence::unknown)), ""},
        {"denied",
         grantTo(client("E", Kind::developerID, Presence::missing), "kTCCServiceCamera", AuthValue::Denied{}),
         ""},
        {"Apple client", grantTo(appleClient), ""},
        {"Apple client identifier", appleByID, ""},
        {"client path in the system", systemPathClient, ""},
        {"client path elsewhere", toolClient,
         "orphan 2 system|kTCCServiceAccessibility|/usr/local/bin/gone | gone ist nicht mehr installiert\n"},
    };
    // Built once and reused, since evaluate runs on a const rule.
    const OrphanRule rule(root());
    for (const Case& c : cases) {
        Snapshot snapshot;
        snapshot.grants = {c.grant};
        EXPECT_EQ(describe(rule.evaluate(snapshot)), c.expected) << c.name;
    }

    // For items, only a missing program is reported, with "Programm von ... fehlt". A probably
    // missing program and a com.apple. item under /System/Library yield nothing, and grant
    // findings again come first.
    AutostartItem gone = item("de.example.gone", "/Library/LaunchAgents/de.example.gone.plist");
    gone.programPresence = Presence::missing;
    AutostartItem maybe = item("de.example.maybe");
    maybe.programPresence = Presence::probablyMissing;
    AutostartItem apple = item("com.apple.agent", "/System/Library/LaunchAgents/com.apple.agent.plist");
    apple.programPresence = Presence::missing;
    Snapshot snapshot;
    snapshot.autostartItems = {gone, maybe, apple};
    snapshot.grants = {grantTo(client("A", Kind::developerID, Presence::missing))};
    EXPECT_EQ(describe(rule.evaluate(snapshot)),
              "orphan 2 user|kTCCServiceScreenCapture|de.example.A | A ist nicht mehr installiert\n"
              "orphan 2 launchAgent|user|de.example.gone | Programm von de.example.gone fehlt\n");
}

// Screen capture held by a developer ID client that is not notarised, or by one with unknown
// signing, gives a severity 1 finding. Notarised, App Store, ad hoc, missing and denied clients
// yield nothing. So do non-sensitive or uncatalogued services and a tool inside Xcode.app.
TEST_F(PermissionRiskRuleTest, SensitivePermissionsOfUnconfirmedSoftware) {
    // Shared tail of every expected message. Only the client name before it differs.
    const std::string message = " hat Bildschirmaufnahme, ist aber nicht als notarisiert bestätigt\n";
    struct Case {
        const char* name;
        PermissionGrant grant;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"developer ID, not notarised", grantTo(client("A", Kind::developerID)),
         "sensitiveNonNotarized 1 user|kTCCServiceScreenCapture|de.example.A | A" + message},
        {"unknown signing", grantTo(client("B", Kind::unknown)),
         "sensitiveNonNotarized 1 user|kTCCServiceScreenCapture|de.example.B | B" + message},
        {"notarised", grantTo(client("C", Kind::developerID, Presence::present, std::nullopt, true)), ""},
        {"App Store", grantTo(client("D", Kind::appStore)), ""},
        {"ad hoc", grantTo(client("E", Kind::adHoc)), ""},
        {"not sensitive", grantTo(client("F", Kind::developerID), "kTCCServiceCamera"), ""},
        {"not in the catalogue", grantTo(client("G", Kind::developerID), "kTCCServiceSomethingNew"), ""},
        {"missing", grantTo(client("H", Kind::developerID, Presence::missing)), ""},
        {"denied", grantTo(client("I", Kind::developerID), "kTCCServiceScreenCapture", AuthValue::Denied{}),
         ""},
        {"Xcode tool",
         grantTo(AppIdentity{std::nullopt, "/Applications/Xcode.app/Contents/Developer/usr/bin/xctool",
                             "xctool", signing(Kind::unknown), Presence::present}),
         ""},
    };
    // Needs root() to read its catalogue of services, judging by the "not in the catalogue" row.
    const SensitiveNonNotarizedRule rule(root());
    for (const Case& c : cases) {
        Snapshot snapshot;
        snapshot.grants = {c.grant};
        EXPECT_EQ(describe(rule.evaluate(snapshot)), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace ostrakit
