/*
 * Checks which permission records CleanupHints::make turns into hints. Among grants to missing or
 * probably missing clients, the denied or unknown ones get a hint, while allowed or limited
 * grants, present or unknown clients and the com.apple client get none. Hints come back ordered by
 * record ID, and each carries the same message text.
 */
#include "Ostrakit/Monitoring/CleanupHints.hpp"

#include <gtest/gtest.h>

#include "tests/Ostrakit/Monitoring/RiskFixtures.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;

class CleanupHintsTest : public RiskRuleTest {};

const std::string hintText =
    "Eintrag einer entfernten App \u2013 kann in den Systemeinstellungen gelöscht werden";

TEST_F(CleanupHintsTest, DeniedEntriesOfRemovedApplications) {
    // An Apple client, set apart from the others by its bundle ID and its unknown signing.
    AppIdentity appleClient = client("Mail", Kind::unknown, Presence::missing);
    appleClient.bundleID = "com.apple.mail";
    PermissionGrant automation = grantTo(client("Script", Kind::developerID, Presence::missing),
                                         "kTCCServiceAppleEvents", AuthValue::Denied{});
    // Automation grants carry a target, which becomes the fourth part of the record ID.
    automation.target = "com.example.target";

    Snapshot snapshot;
    snapshot.grants = {
        grantTo(client("Gone", Kind::developerID, Presence::missing), "kTCCServiceCamera",
                AuthValue::Denied{}),
        grantTo(client("Allowed", Kind::developerID, Presence::missing), "kTCCServiceCamera",
                AuthValue::Allowed{}),
        grantTo(client("Limited", Kind::developerID, Presence::missing), "kTCCServicePhotos",
                AuthValue::Limited{}),
        grantTo(client("Here", Kind::developerID, Presence::present), "kTCCServiceCamera",
                AuthValue::Denied{}),
        grantTo(client("Unsure", Kind::developerID, Presence::unknown), "kTCCServiceCamera",
                AuthValue::Denied{}),
        grantTo(appleClient, "kTCCServiceCamera", AuthValue::Denied{}),
        grantTo(client("Odd", Kind::developerID, Presence::probablyMissing), "kTCCServiceCamera",
                AuthValue::Unknown{7}),
        automation,
        grantTo(client("Sys", Kind::developerID, Presence::missing), "kTCCServiceCamera", AuthValue::Denied{},
                TCCScope::system),
    };
    std::vector<std::string> ids;
    for (const CleanupHint& hint : CleanupHints::make(snapshot, root())) {
        ids.push_back(hint.recordID);
        EXPECT_EQ(hint.message, hintText);
    }
    // Record IDs read scope|service|client|target and come sorted, so the system entry leads and,
    // among the user entries, AppleEvents comes before Camera.
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "system|kTCCServiceCamera|de.example.Sys",
                       "user|kTCCServiceAppleEvents|de.example.Script|com.example.target",
                       "user|kTCCServiceCamera|de.example.Gone",
                       "user|kTCCServiceCamera|de.example.Odd",
                   }));
    // An empty snapshot gives no hints.
    EXPECT_TRUE(CleanupHints::make(Snapshot{}, root()).empty());
}

}  // namespace
}  // namespace ostrakit
