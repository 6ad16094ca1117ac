/*
 * Pins the fixed catalogue of 25 privacy services: lookup by ID agrees with the list, the IDs are
 * unique, exactly 11 are marked sensitive, and sample rows match exactly. It also checks the
 * fallback row built for an ID not in the list, that a settings anchor with a space yields no URL,
 * and that threads racing on first use all see one shared lookup table.
 */
#include "Ostrakit/Records/PermissionCatalog.hpp"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

namespace ostrakit {
namespace {

// Every settings URL is this prefix followed by the service's anchor.
constexpr std::string_view prefix = "x-apple.systempreferences:com.apple.preference.security?";

TEST(PermissionCatalogTests, TheTwentyFiveServices) {
    const auto& services = PermissionCatalog::services();
    ASSERT_EQ(services.size(), 25u);
    std::set<std::string> sensitive;
    std::set<std::string> ids;
    // For each listed service, both lookup paths must return the very row that is in the list.
    for (const PermissionService& service : services) {
        EXPECT_EQ(PermissionCatalog::service(service.id), service) << service.id;
        EXPECT_EQ(PermissionService::forID(service.id), service) << service.id;
        EXPECT_EQ(service.settingsURL(), std::string(prefix) + service.settingsAnchor) << service.id;
        ids.insert(service.id);
        if (service.isSensitive) {
            sensitive.insert(service.id);
        }
    }
    // A set of 25 IDs shows that no ID appears twice.
    EXPECT_EQ(ids.size(), 25u);
    EXPECT_EQ(PermissionCatalog::servicesByID().size(), 25u);
    EXPECT_EQ(sensitive, (std::set<std::string>{
                             "kTCCServiceScreenCapture", "kTCCServiceSystemPolicyAllFiles",
                             "kTCCServiceAccessibility", "kTCCServicePostEvent", "kTCCServiceListenEvent",
                             "kTCCServiceAppleEvents", "kTCCServiceSystemPolicyAppBundles",
                             "kTCCServiceDeveloperTool", "kTCCServiceEndpointSecurityClient",
                             "kTCCServiceRemoteDesktop", "kTCCServiceSystemPolicySysAdminFiles"}));

    // A few rows in full, the German names exactly.
    const std::vector<PermissionService> rows{
        {"kTCCServiceCamera", "Kamera", "camera", "Privacy_Camera", false},
        {"kTCCServiceListenEvent", "Eingabeüberwachung", "keyboard", "Privacy_ListenEvent", true},
        {"kTCCServiceMediaLibrary", "Medien & Apple Music", "music.note", "Privacy_Media", false},
        {"kTCCServiceEndpointSecurityClient", "Endpoint Security", "shield.lefthalf.filled",
         "Privacy_AllFiles", true},
        {"kTCCServiceSystemPolicySysAdminFiles", "Administrator-Dateien", "lock.doc", "Privacy", true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(PermissionCatalog::service(row.id), row);
    }
    EXPECT_EQ(PermissionCatalog::service("kTCCServiceCamera").settingsURL(),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_Camera");
    EXPECT_EQ(PermissionCatalog::service(PermissionService::automationServiceID).displayName, "Automation");
}

TEST(PermissionCatalogTests, FallbackForUnknownIdentifiers) {
    // Matching is exact: a change of case, a leading space, an unlisted name or the empty string
    // all get the fallback row.
    for (const std::string id : {"kTCCServiceFutureThing", "KTCCSERVICECAMERA", " kTCCServiceCamera", ""}) {
        const PermissionService service = PermissionCatalog::service(id);
        // The fallback uses the ID as its own display name, a generic icon, the general "Privacy"
        // anchor and marks the service not sensitive.
        EXPECT_EQ(service, (PermissionService{id, id, "questionmark.square.dashed", "Privacy", false})) << id;
        EXPECT_EQ(service.settingsURL(), std::string(prefix) + "Privacy");
    }
    PermissionService broken = PermissionCatalog::service("x");
    // An anchor with a space gives no URL, and the changed anchor also changes the hash.
    broken.settingsAnchor = "Privacy Camera";
    EXPECT_EQ(broken.settingsURL(), std::nullopt);
    EXPECT_NE(std::hash<PermissionService>{}(broken),
              std::hash<PermissionService>{}(PermissionCatalog::service("x")));
}

TEST(PermissionCatalogTests, ConcurrentFirstUseSeesOneTable) {
    std::vector<std::future<const void*>> lookups;
    for (int i = 0; i < 8; ++i) {
        // Eight threads each do a lookup that may be the first use of the table, then return the
        // table's address.
        lookups.push_back(std::async(std::launch::async, [] {
            EXPECT_EQ(PermissionCatalog::service("kTCCServiceMicrophone").displayName, "Mikrofon");
            return static_cast<const void*>(&PermissionCatalog::servicesByID());
        }));
    }
    const void* first = lookups.front().get();
    for (std::size_t i = 1; i < lookups.size(); ++i) {
        // Equal addresses show that every thread got the same table rather than building its own.
        EXPECT_EQ(lookups[i].get(), first);
    }
}

}  // namespace
}  // namespace ostrakit
