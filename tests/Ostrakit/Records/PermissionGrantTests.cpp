/*
 * Checks PermissionGrant and its AuthValue: how raw authorisation codes map to cases and back, how
 * the grant identifier and source follow scope, service, client and target, how the client ID is
 * chosen, which differences count as changes, and the JSON stored form. sampleGrant() gives a
 * system-scope AppleEvents grant from Terminal to Finder that each test copies and edits.
 */
#include "Ostrakit/Records/PermissionGrant.hpp"

#include <gtest/gtest.h>

#include "Ostrakit/Records/InventoryRecord.hpp"
#include "tests/Ostrakit/Records/RecordCodingSupport.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;
using velmora::support::Date;

// Build fails if PermissionGrant stops meeting the InventoryRecord concept.
static_assert(InventoryRecord<PermissionGrant>);

// An Apple-signed, notarised client with bundle ID, path and name all present.
AppIdentity terminal() {
    return AppIdentity{"com.apple.Terminal", "/System/Applications/Utilities/Terminal.app", "Terminal",
                       SigningInfo{SigningInfo::Kind::apple, std::nullopt, true, std::nullopt},
                       Presence::present};
}

// A system-scope grant with a target, so the identifier has four parts and the source is the
// system database.
PermissionGrant sampleGrant() {
    return PermissionGrant{
        .service = "kTCCServiceAppleEvents",
        .client = terminal(),
        .authValue = AuthValue::Allowed{},
        .scope = TCCScope::system,
        .lastModified = Date{700000000},
        .clientID = "com.apple.Terminal",
        .target = "com.apple.finder",
    };
}

TEST(AuthValueTests, CodesRoundTrip) {
    struct Case {
        std::int64_t code;
        AuthValue expected;
        bool granted;
    };
    // Codes 0, 2 and 3 map to named cases; any other code, negative included, is kept inside
    // Unknown so code() gives it back unchanged. Only Allowed and Limited count as granted.
    const std::vector<Case> cases{
        {0, AuthValue::Denied{}, false},   {2, AuthValue::Allowed{}, true},
        {3, AuthValue::Limited{}, true},   {1, AuthValue::Unknown{1}, false},
        {4, AuthValue::Unknown{4}, false}, {-1, AuthValue::Unknown{-1}, false},
    };
    for (const auto& c : cases) {
        const AuthValue value = AuthValue::fromCode(c.code);
        EXPECT_EQ(value, c.expected) << c.code;
        EXPECT_EQ(value.code(), c.code);
        EXPECT_EQ(value.isGranted(), c.granted) << c.code;
        // Every value, Unknown included, is stored as its bare integer code.
        EXPECT_EQ(velmora::support::encodeJson(value), Json(c.code));
        EXPECT_EQ(roundTrip(value), value);
    }
    EXPECT_EQ(AuthValue{AuthValue::Unknown{5}}, AuthValue{AuthValue::Unknown{5}});
    EXPECT_NE(AuthValue{AuthValue::Unknown{5}}, AuthValue{AuthValue::Unknown{6}});
    // Unknown values with different codes are unequal and must hash differently.
    EXPECT_NE(std::hash<AuthValue>{}(AuthValue::Unknown{5}), std::hash<AuthValue>{}(AuthValue::Unknown{6}));
    // Stored as a bare integer; "2" or an object is no authorisation value.
    EXPECT_TRUE(decodingError<AuthValue>(R"("2")").has_value());
    EXPECT_TRUE(decodingError<AuthValue>(R"({"allowed":{}})").has_value());
}

TEST(PermissionGrantTests, Identifier) {
    PermissionGrant grant = sampleGrant();
    // The identifier is scope|service|clientID|target.
    EXPECT_EQ(grant.id(), "system|kTCCServiceAppleEvents|com.apple.Terminal|com.apple.finder");
    EXPECT_EQ(grant.sourceID(), SourceID::tccSystem());
    grant.target = "";
    // An empty target still keeps its trailing separator, so it stays distinct from a grant with
    // no target.
    EXPECT_EQ(grant.id(), "system|kTCCServiceAppleEvents|com.apple.Terminal|");
    grant.target.reset();
    grant.service = "kTCCServiceCamera";
    grant.scope = TCCScope::user;
    // With no target the fourth part and its separator are left off.
    EXPECT_EQ(grant.id(), "user|kTCCServiceCamera|com.apple.Terminal");
    EXPECT_EQ(grant.sourceID(), SourceID::tccUser());
    // The source ID of the scope is a text value; here it reads "tcc.system".
    EXPECT_EQ(sourceIDOf(TCCScope::system).rawValue, "tcc.system");
}

TEST(PermissionGrantTests, ClientIDFromTheClient) {
    // Builds a grant for a client with the given bundle ID and path and returns the client ID it
    // derived.
    const auto idFor = [](std::optional<std::string> bundleID, std::optional<std::string> path) {
        AppIdentity client{std::move(bundleID), std::move(path), "Anzeigename", SigningInfo::unknown,
                           Presence::unknown};
        return PermissionGrant::withClientIDFromClient("kTCCServiceCamera", client, AuthValue::Denied{},
                                                       TCCScope::user, Date{0})
            .clientID;
    };
    // The bundle ID wins when present, then the path, then the display name.
    EXPECT_EQ(idFor("com.example.a", "/Applications/A.app"), "com.example.a");
    EXPECT_EQ(idFor(std::nullopt, "/usr/local/bin/tool"), "/usr/local/bin/tool");
    EXPECT_EQ(idFor(std::nullopt, std::nullopt), "Anzeigename");
}

TEST(PermissionGrantTests, ChangeTest) {
    using Edit = std::function<void(PermissionGrant&)>;
    struct Case {
        const char* name;
        Edit older;
        Edit newer;
        bool changed;
    };
    const Edit none = [](PermissionGrant&) {};
    // Only the authorisation value counts as a change; a new modification date or altered client
    // details do not, although they still make the grants unequal.
    const std::vector<Case> cases{
        {"identical", none, none, false},
        {"allowed to denied", none, [](PermissionGrant& g) { g.authValue = AuthValue::Denied{}; }, true},
        {"allowed to limited", none, [](PermissionGrant& g) { g.authValue = AuthValue::Limited{}; }, true},
        {"unknown 5 to unknown 6", [](PermissionGrant& g) { g.authValue = AuthValue::Unknown{5}; },
         [](PermissionGrant& g) { g.authValue = AuthValue::Unknown{6}; }, true},
        {"modified date", none, [](PermissionGrant& g) { g.lastModified = Date{700000001}; }, false},
        {"client resolved anew", none, [](PermissionGrant& g) { g.client.presence = Presence::missing; },
         false},
        {"client name", none, [](PermissionGrant& g) { g.client.displayName = "Terminal.app"; }, false},
    };
    for (const auto& c : cases) {
        PermissionGrant older = sampleGrant();
        PermissionGrant newer = sampleGrant();
        c.older(older);
        c.newer(newer);
        EXPECT_EQ(newer.hasChanged(older), c.changed) << c.name;
        EXPECT_EQ(newer.hasNotableChange(older), c.changed) << c.name;
        EXPECT_EQ(newer == older, std::string_view(c.name) == "identical") << c.name;
    }
}

TEST(PermissionGrantTests, StoredForm) {
    const PermissionGrant grant = sampleGrant();
    const Json encoded = velmora::support::encodeJson(grant);
    EXPECT_EQ(keysOf(encoded), "service,client,authValue,scope,lastModified,clientID,target");
    // The authorisation value is stored as its code: Allowed is 2.
    EXPECT_EQ(encoded["authValue"], Json(2));
    // Whole-second dates are written without a fraction.
    EXPECT_EQ(encoded["lastModified"].dump(), "700000000");
    EXPECT_EQ(roundTrip(grant), grant);

    PermissionGrant odd = grant;
    odd.target.reset();
    odd.authValue = AuthValue::Unknown{1};
    // A negative fractional date and an Unknown code must still round-trip exactly.
    odd.lastModified = Date{-0.5};
    EXPECT_EQ(keysOf(velmora::support::encodeJson(odd)),
              "service,client,authValue,scope,lastModified,clientID");
    EXPECT_EQ(roundTrip(odd), odd);

    Json nullTarget = encoded;
    nullTarget["target"] = nullptr;
    // A null target decodes as no target.
    EXPECT_EQ(decode<PermissionGrant>(nullTarget.dump()).target, std::nullopt);

    // Each key but target is required: removing any one must make decoding fail.
    for (const char* key : {"service", "client", "authValue", "scope", "lastModified", "clientID"}) {
        Json j = encoded;
        j.erase(key);
        EXPECT_TRUE(decodingError<PermissionGrant>(j.dump()).has_value()) << key;
    }
    Json badScope = encoded;
    // Scope text is case-sensitive, so "System" is rejected.
    badScope["scope"] = "System";
    EXPECT_TRUE(decodingError<PermissionGrant>(badScope.dump()).has_value());
}

}  // namespace
}  // namespace ostrakit
