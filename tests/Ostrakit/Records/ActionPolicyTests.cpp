/*
 * Checks `ActionPolicy`, which declares a permission grant or an autostart item either available
 * for actions or read-only with a reason. The policy also decides which rule wins when several
 * apply. Each table case starts from a baseline that the policy allows and applies one change: an
 * App Store microphone grant or an enabled user launch agent. The policy is built on the shared
 * root of a temporary Mac tree from the fixture. A last test pins the texts of `ActionError` and
 * `ActionOutcome`, their equality by payload, and their hashing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

#include "../Foundation/TempMac.hpp"
#include "Ostrakit/Actions/ActionError.hpp"
#include "Ostrakit/Actions/ActionOutcome.hpp"
#include "Ostrakit/Records/ActionPolicy.hpp"

namespace ostrakit {
namespace {

using Reason = ActionAvailabilityReason;

// Sets only the kind; all other signing fields keep their defaults.
SigningInfo signing(SigningInfo::Kind kind) {
    SigningInfo info;
    info.kind = kind;
    return info;
}

// Baseline grant that the policy allows: the client is present and App Store signed, and
// `clientID` equals its bundle identifier.
PermissionGrant appStoreGrant() {
    PermissionGrant grant;
    grant.service = "kTCCServiceMicrophone";
    grant.client = AppIdentity{"de.example.recorder", "/Applications/Recorder.app", "Recorder",
                               signing(SigningInfo::Kind::appStore), Presence::present};
    grant.clientID = "de.example.recorder";
    return grant;
}

// Baseline item that the policy allows: a user-domain launch agent with a plist and no session
// types.
AutostartItem agent() {
    AutostartItem item;
    item.kind = AutostartKind::launchAgent;
    item.domain = AutostartDomain::user;
    item.label = "de.example.agent";
    item.plistPath = "/Users/anna/Library/LaunchAgents/de.example.agent.plist";
    item.isEnabled = true;
    return item;
}

class ActionPolicyTests : public ::testing::Test {
  protected:
    // `mac` is declared before `policy` and so is constructed first, which the initializer of
    // `policy` relies on.
    testing::TempMac mac;
    ActionPolicy policy{mac.sharedRoot()};
};

TEST_F(ActionPolicyTests, GrantsAreJudgedInTheRulesOrder) {
    struct Case {
        const char* name;
        std::function<void(PermissionGrant&)> change;
        std::optional<Reason> expected;
    };
    const std::vector<Case> cases{
        {"App Store app present", [](PermissionGrant&) {}, std::nullopt},
        {"probably missing", [](PermissionGrant& g) { g.client.presence = Presence::probablyMissing; },
         Reason::notInstalled},
        {"missing", [](PermissionGrant& g) { g.client.presence = Presence::missing; }, Reason::notInstalled},
        {"presence unknown", [](PermissionGrant& g) { g.client.presence = Presence::unknown; },
         Reason::presenceUnknown},
        {"path client under /usr/local",
         [](PermissionGrant& g) {
             // A path client with no bundle identifier outside /usr/bin is refused for lacking an
             // identifier.
             g.clientID = "/usr/local/bin/tool";
             g.client = AppIdentity{std::nullopt, "/usr/local/bin/tool", "tool", SigningInfo::unknown,
                                    Presence::present};
         },
         Reason::noBundleIdentifier},
        {"path client under /usr/bin",
         [](PermissionGrant& g) {
             // The same shape under /usr/bin is classed as an Apple component instead, so the path
             // picks the reason.
             g.clientID = "/usr/bin/tool";
             g.client =
                 AppIdentity{std::nullopt, "/usr/bin/tool", "tool", SigningInfo::unknown, Presence::present};
         },
         Reason::appleComponent},
        {"Apple client identifier, nothing else known",
         [](PermissionGrant& g) {
             // An Apple client identifier alone, with no path or signing known, is enough for the
             // Apple reason.
             g.clientID = "com.apple.Terminal";
             g.client =
                 AppIdentity{std::nullopt, std::nullopt, "Terminal", SigningInfo::unknown, Presence::present};
         },
         Reason::appleComponent},
        {"Apple-signed client",
         [](PermissionGrant& g) { g.client.signing = signing(SigningInfo::Kind::apple); },
         Reason::appleComponent},
        {"identifier differs from the client's", [](PermissionGrant& g) { g.clientID = "de.example.old"; },
         Reason::noBundleIdentifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PermissionGrant grant = appStoreGrant();
        c.change(grant);
        // Cases without a reason expect `available()`; the others expect `readOnly` with exactly
        // that reason.
        EXPECT_EQ(policy.availability(grant),
                  c.expected ? ActionAvailability::readOnly(*c.expected) : ActionAvailability::available());
    }
}

TEST_F(ActionPolicyTests, AutostartItemsAreJudgedInTheRulesOrder) {
    struct Case {
        const char* name;
        std::function<void(AutostartItem&)> change;
        std::optional<Reason> expected;
    };
    const std::vector<Case> cases{
        {"user agent", [](AutostartItem&) {}, std::nullopt},
        {"login item with plist", [](AutostartItem& i) { i.kind = AutostartKind::loginItem; },
         Reason::managedBySystemSettings},
        {"background task without plist",
         [](AutostartItem& i) {
             // Without a plist a background task still gets `managedBySystemSettings` rather than
             // `noPlist`, so the kind is judged before the plist.
             i.kind = AutostartKind::backgroundTask;
             i.plistPath.reset();
         },
         Reason::managedBySystemSettings},
        {"agent without plist", [](AutostartItem& i) { i.plistPath.reset(); }, Reason::noPlist},
        {"Apple label without plist",
         [](AutostartItem& i) {
             // An Apple label beats the missing plist, so the Apple check also comes before the
             // plist check.
             i.label = "com.apple.x";
             i.plistPath.reset();
         },
         Reason::appleComponent},
        {"owner signed by Apple, no plist",
         [](AutostartItem& i) {
             i.plistPath.reset();
             i.owner =
                 AppIdentity{"de.x", std::nullopt, "X", signing(SigningInfo::Kind::apple), Presence::present};
         },
         Reason::appleComponent},
        {"Apple label with plist, no other maker", [](AutostartItem& i) { i.label = "com.apple.x"; },
         Reason::appleComponent},
        {"system-wide agent, Apple label, Developer ID program",
         [](AutostartItem& i) {
             // A system-domain agent with an Apple label but a Developer ID program gets its own
             // reason, `appleLabelInSystemDomain`.
             i.domain = AutostartDomain::system;
             i.label = "com.apple.fake";
             i.plistPath = "/Library/LaunchAgents/com.apple.fake.plist";
             i.programSigning = signing(SigningInfo::Kind::developerID);
         },
         Reason::appleLabelInSystemDomain},
        {"the same in the user's folder",
         [](AutostartItem& i) {
             // The same label and signing in the user domain is allowed. The Developer ID program
             // also overrides the plain Apple-label rule seen in the previous case.
             i.label = "com.apple.fake";
             i.plistPath = "/Users/anna/Library/LaunchAgents/com.apple.fake.plist";
             i.programSigning = signing(SigningInfo::Kind::developerID);
         },
         std::nullopt},
        {"agent for Background sessions only",
         [](AutostartItem& i) { i.sessionTypes = std::vector<std::string>{"Background"}; },
         Reason::nonAquaSession},
        {"agent for Aqua and Background",
         [](AutostartItem& i) {
             // One Aqua entry among the session types is enough to keep an agent available.
             i.sessionTypes = std::vector<std::string>{"Background", "Aqua"};
         },
         std::nullopt},
        {"daemon for Background sessions only",
         [](AutostartItem& i) {
             // A daemon limited to Background sessions stays available; in these cases the session
             // rule only affects agents.
             i.kind = AutostartKind::launchDaemon;
             i.domain = AutostartDomain::system;
             i.plistPath = "/Library/LaunchDaemons/de.example.agent.plist";
             i.sessionTypes = std::vector<std::string>{"Background"};
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AutostartItem item = agent();
        c.change(item);
        EXPECT_EQ(policy.availability(item),
                  c.expected ? ActionAvailability::readOnly(*c.expected) : ActionAvailability::available());
    }
}

TEST(ActionVocabularyTests, ErrorsAndOutcomesCarryTheirTextsAndCompareByPayload) {
    // `what()` of a refusal is the reason's description.
    EXPECT_STREQ(ActionError::notAllowed(Reason::noPlist).what(), "Keine launchd-Plist bekannt");
    // A failed command's message is passed through unchanged, so an empty one stays empty.
    EXPECT_STREQ(ActionError::commandFailed("").what(), "");
    EXPECT_EQ(ActionError::notAllowed(Reason::noPlist).reason(), Reason::noPlist);
    EXPECT_NE(ActionError::commandFailed("a"), ActionError::commandFailed("b"));
    EXPECT_EQ(description(Reason::notInstalled),
              "App ist nicht mehr installiert – tccutil kann den Eintrag nicht zurücksetzen");

    // The optional settings link is part of equality, so linked and unlinked outcomes with the
    // same text differ.
    const auto linked = ActionOutcome::doneButUnverified("Prüfen", "x-apple.systempreferences:a");
    const auto unlinked = ActionOutcome::doneButUnverified("Prüfen", std::nullopt);
    EXPECT_NE(linked, unlinked);
    EXPECT_EQ(linked, ActionOutcome::doneButUnverified("Prüfen", "x-apple.systempreferences:a"));
    // The outcome kind also takes part in equality even when the texts match.
    EXPECT_NE(ActionOutcome::failed("x"), ActionOutcome::doneButUnverified("x", std::nullopt));
    // Five outcomes with `done()` twice leave four, which shows the hash and equality agree.
    const std::unordered_set<ActionOutcome> outcomes{ActionOutcome::done(), linked, unlinked,
                                                     ActionOutcome::failed("x"), ActionOutcome::done()};
    EXPECT_EQ(outcomes.size(), 4u);
}

}  // namespace
}  // namespace ostrakit
