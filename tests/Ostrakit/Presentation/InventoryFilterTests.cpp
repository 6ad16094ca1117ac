/*
 * Tests InventoryFilter, which decides whether a permission grant or an autostart item passes a
 * free-text search, a state filter, a scope filter and an only-flagged switch. keeps checks one
 * record against an optional flag lookup keyed by record id, and kept applies that check over a
 * list. Local helpers build records with just the fields the filter reads. The titles of the
 * filter cases per context and the parsing of raw values are checked as well.
 */
#include "Ostrakit/Presentation/InventoryFilter.hpp"

#include <gtest/gtest.h>

#include <set>

#include "Ostrakit/Records/PermissionCatalog.hpp"

namespace ostrakit {
namespace {

// The client identity is built from the given id and name with unknown signing, and the scope
// defaults to user.
PermissionGrant grantOf(const std::string& service, const std::string& name, const std::string& clientID,
                        AuthValue value, TCCScope scope = TCCScope::user) {
    PermissionGrant grant;
    grant.service = service;
    grant.client = AppIdentity{clientID, std::nullopt, name, SigningInfo::unknown, Presence::present};
    grant.clientID = clientID;
    grant.authValue = value;
    grant.scope = scope;
    return grant;
}

AutostartItem itemOf(const std::string& label, bool enabled, AutostartDomain domain = AutostartDomain::user,
                     std::optional<AppIdentity> owner = std::nullopt) {
    AutostartItem item;
    item.label = label;
    item.isEnabled = enabled;
    item.domain = domain;
    item.owner = std::move(owner);
    return item;
}

// The state filter's title depends on the context: permissions say allowed and denied, autostart
// says enabled and disabled. The collected titles show allCases yielding "Alle" first.
TEST(InventoryFilter, titlesAndRawValues) {
    std::vector<std::string_view> titles;
    for (const auto context : {FilterContext::permissions, FilterContext::autostart}) {
        for (const auto state : velmora::support::allCases<GrantStateFilter>()) {
            titles.push_back(InventoryFilter::title(state, context));
        }
    }
    for (const auto scope : velmora::support::allCases<ScopeFilter>()) {
        titles.push_back(InventoryFilter::title(scope));
    }
    EXPECT_EQ(titles, (std::vector<std::string_view>{"Alle", "Erlaubt", "Verweigert", "Alle", "Aktiviert",
                                                     "Deaktiviert", "Alle", "Benutzer", "System"}));
    EXPECT_EQ(velmora::support::parseRawValue<GrantStateFilter>("denied"), GrantStateFilter::denied);
    // A raw value that names no case parses to nullopt.
    EXPECT_EQ(velmora::support::parseRawValue<ScopeFilter>("global"), std::nullopt);
}

TEST(InventoryFilter, grantsPassStateScopeFlagAndSearch) {
    // The camera's display name is read from the catalogue, so the prefix test below does not
    // hard-code the word.
    const std::string camera = PermissionCatalog::service("kTCCServiceCamera").displayName;
    // A limited grant counts as allowed (index 1) and an unrecognised code counts as denied (index
    // 3), as the state cases below show.
    const std::vector<PermissionGrant> grants{
        grantOf("kTCCServiceCamera", "Zoomer", "us.zoomer", AuthValue::Allowed{}),                  // 0
        grantOf("kTCCServiceMicrophone", "Bürosuite", "de.buero.suite", AuthValue::Limited{}),      // 1
        grantOf("kTCCServiceCamera", "Recorder", "de.rec", AuthValue::Denied{}, TCCScope::system),  // 2
        grantOf("kTCCServiceGanzNeu", "Tool", "/usr/local/bin/tool", AuthValue::fromCode(9)),       // 3
    };
    const std::set<std::string> flagged{grants[1].id(), grants[2].id()};
    const InventoryFilter::FlagLookup isFlagged = [&](const std::string& id) { return flagged.contains(id); };
    // Collects the indices of the grants kept in input order, so each expectation stays a short
    // list.
    const auto kept = [&](const InventoryFilter& filter, const InventoryFilter::FlagLookup& lookup) {
        std::vector<std::size_t> indices;
        for (std::size_t index = 0; index < grants.size(); ++index) {
            if (filter.keeps(grants[index], lookup)) {
                indices.push_back(index);
            }
        }
        return indices;
    };
    using S = GrantStateFilter;
    using Sc = ScopeFilter;
    // The search is trimmed, case-insensitive and ignores diacritics ("burosuite" finds
    // Bürosuite). It also matches the client id, a path-like id and the raw service id. All four
    // conditions must hold together, so "rec" with allowed keeps nothing.
    const struct {
        const char* search;
        S state;
        Sc scope;
        bool onlyFlagged;
        std::vector<std::size_t> expected;
    } cases[] = {
        {" \n ", S::all, Sc::all, false, {0, 1, 2, 3}},
        {"", S::allowed, Sc::all, false, {0, 1}},
        {"", S::denied, Sc::all, false, {2, 3}},
        {"", S::all, Sc::system, false, {2}},
        {"", S::all, Sc::user, false, {0, 1, 3}},
        {"", S::all, Sc::all, true, {1, 2}},
        {"burosuite", S::all, Sc::all, false, {1}},
        {"US.ZOOM", S::all, Sc::all, false, {0}},
        {"local/bin", S::all, Sc::all, false, {3}},
        {"ganzneu", S::all, Sc::all, false, {3}},
        {"xyz", S::all, Sc::all, false, {}},
        {"rec", S::allowed, Sc::all, false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kept(InventoryFilter(c.search, c.state, c.scope, c.onlyFlagged), isFlagged), c.expected)
            << "„" << c.search << "“";
    }
    // A part of the service's name keeps every grant of that service, whatever the client is called.
    EXPECT_EQ(kept(InventoryFilter(camera.substr(0, 3), S::all, Sc::all, false), isFlagged),
              (std::vector<std::size_t>{0, 2}));
    // Without any findings, only flagged keeps nothing.
    EXPECT_TRUE(kept(InventoryFilter("", S::all, Sc::all, true), nullptr).empty());
    // kept returns the passing grants themselves, and a null lookup is accepted when onlyFlagged
    // is off.
    EXPECT_EQ(InventoryFilter("zoomer", S::all, Sc::all, false).kept(grants, nullptr),
              (std::vector<PermissionGrant>{grants[0]}));
}

// For autostart items, enabled counts as allowed and disabled as denied, the domain acts as the
// scope, and the search covers both the label and the owner.
TEST(InventoryFilter, autostartItemsPassByEnabledDomainOwnerAndLabel) {
    const AppIdentity owner{"de.example.sync", std::nullopt, "Sync Äpp", SigningInfo::unknown,
                            Presence::present};
    const std::vector<AutostartItem> items{
        itemOf("de.example.sync.agent", true, AutostartDomain::user, owner),  // 0
        itemOf("de.example.helper", false, AutostartDomain::user, owner),     // 1
        itemOf("com.other.sync-daemon", true, AutostartDomain::system),       // 2
        itemOf("com.other.updater", false, AutostartDomain::system),          // 3
    };
    const auto labels = [&](const InventoryFilter& filter) {
        std::vector<std::string> result;
        for (const AutostartItem& item : filter.kept(items, nullptr)) {
            result.push_back(item.label);
        }
        return result;
    };
    using S = GrantStateFilter;
    using Sc = ScopeFilter;
    // "sync app" finds the owner's display name with Ä folded to a, so the helper is kept even
    // though its label does not match.
    EXPECT_EQ(labels(InventoryFilter("sync app", S::all, Sc::all, false)),
              (std::vector<std::string>{"de.example.sync.agent", "de.example.helper"}));
    EXPECT_EQ(
        labels(InventoryFilter("SYNC", S::all, Sc::all, false)),
        (std::vector<std::string>{"de.example.sync.agent", "de.example.helper", "com.other.sync-daemon"}));
    EXPECT_EQ(labels(InventoryFilter("", S::allowed, Sc::all, false)),
              (std::vector<std::string>{"de.example.sync.agent", "com.other.sync-daemon"}));
    EXPECT_EQ(labels(InventoryFilter("", S::denied, Sc::system, false)),
              (std::vector<std::string>{"com.other.updater"}));
    // de.example.helper is kept because the search also matches its owner's id, while the user
    // scope leaves out the system items.
    EXPECT_EQ(labels(InventoryFilter("example.sync", S::all, Sc::user, false)),
              (std::vector<std::string>{"de.example.sync.agent", "de.example.helper"}));
    // Flags are looked up by item id, so only the updater counts as flagged.
    const std::string flaggedID = items[3].id();
    EXPECT_EQ(InventoryFilter("", S::all, Sc::all, true)
                  .kept(items, [&](const std::string& id) { return id == flaggedID; }),
              (std::vector<AutostartItem>{items[3]}));
}

}  // namespace
}  // namespace ostrakit
