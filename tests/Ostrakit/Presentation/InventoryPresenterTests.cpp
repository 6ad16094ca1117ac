/*
 * Checks how InventoryPresenter turns a Snapshot and a list of RiskFinding values into app groups,
 * service groups and autostart sections. Small helpers build identities, grants and owned
 * autostart items with known keys, and findings point at records through their id() strings. The
 * tests pin the join rule (grants and owned items meet in one app group when groupKey matches, and
 * the first identity seen names the group). They pin the order: flagged groups and records first,
 * then names compared without case or diacritics, with numbers by value. They also check that each
 * group keeps only the severities of its own records.
 */
#include "Ostrakit/Presentation/InventoryPresenter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/Ostrakit/Presentation/ChangeEventFixtures.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;
using Severity = RiskFinding::Severity;

// Every finding uses the same rule and text, so the only things a test varies are the record it
// names and its severity.
RiskFinding findingOf(std::string recordID, Severity severity) {
    return RiskFinding{RiskFinding::Rule::unsignedClient, severity, std::move(recordID), "Befund"};
}

// Signing is unknown and presence is present for every identity, so test apps differ only in
// bundle ID, path and name.
AppIdentity identityOf(std::optional<std::string> bundleID, std::optional<std::string> path, std::string name) {
    return AppIdentity{std::move(bundleID), std::move(path), std::move(name), SigningInfo::unknown, Presence::present};
}

PermissionGrant grantFor(AppIdentity client, std::string service) {
    PermissionGrant grant;
    grant.service = std::move(service);
    // The key is taken from client before client is moved into the grant; after the move it would
    // be read from a moved-from value.
    grant.clientID = groupKey(client);
    grant.client = std::move(client);
    grant.authValue = AuthValue::Allowed{};
    return grant;
}

AutostartItem ownedItem(std::string label, AutostartKind kind, std::optional<AppIdentity> owner) {
    // Starts from the shared fixture item; an empty owner leaves the item with no app to join.
    AutostartItem item = itemOf(std::move(label), kind);
    item.owner = std::move(owner);
    return item;
}

std::vector<std::string> namesOf(const std::vector<AppGroup>& groups) {
    std::vector<std::string> names;
    for (const AppGroup& group : groups) {
        // Reads group.app through the pointer, so every group checked here must carry an identity.
        names.push_back(group.app->displayName);
    }
    return names;
}

TEST(InventoryPresenterTests, AnEmptySnapshotGivesThreeEmptyLists) {
    const Snapshot empty;
    // With no records, none of the three presenters makes a placeholder group or section.
    EXPECT_TRUE(InventoryPresenter::appGroups(empty, {}).empty());
    EXPECT_TRUE(InventoryPresenter::serviceGroups(empty, {}).empty());
    EXPECT_TRUE(InventoryPresenter::autostartSections(empty, {}).empty());
}

TEST(InventoryPresenterTests, AppGroupsJoinByKeyAndTakeTheFirstIdentity) {
    Snapshot snapshot;
    // Both Tafel identities share a bundle ID but differ in path and name, so they must fall into
    // one group.
    const AppIdentity first = identityOf("de.example.tafel", "/Applications/Tafel.app", "Tafel");
    const AppIdentity second = identityOf("de.example.tafel", "/Users/anna/Applications/Tafel.app", "Tafel Beta");
    // No bundle ID and no path: this client can only be keyed by its name.
    const AppIdentity byName = identityOf(std::nullopt, std::nullopt, "Skript");
    snapshot.grants = {grantFor(first, "kTCCServiceCamera"), grantFor(second, "kTCCServiceMicrophone"),
                       grantFor(byName, "kTCCServiceCamera"), grantFor(byName, "kTCCServiceAccessibility")};
    // Wecker has no grant and appears only as an item owner, so a group can come from autostart
    // items alone; the unowned agent below makes no group.
    const AppIdentity ownerOnly = identityOf(std::nullopt, "/Applications/Wecker.app", "Wecker");
    snapshot.autostartItems = {ownedItem("de.wecker.agent", AutostartKind::launchAgent, ownerOnly),
                               ownedItem("de.frei.agent", AutostartKind::launchAgent, std::nullopt),
                               ownedItem("de.tafel.helper", AutostartKind::launchDaemon, second)};

    // Without findings the groups go by name alone: Skript, Tafel, Wecker.
    const auto groups = InventoryPresenter::appGroups(snapshot, {});
    ASSERT_EQ(namesOf(groups), (std::vector<std::string>{"Skript", "Tafel", "Wecker"}));
    // The name-only client takes its name as the group id.
    EXPECT_EQ(groups[0].id(), "Skript");
    EXPECT_EQ(groups[0].grants.size(), 2u);
    // The group shows the identity of the first grant, not the later Tafel Beta, yet it holds both
    // grants and the helper owned by the second identity.
    EXPECT_EQ(groups[1].app, first);
    EXPECT_EQ(groups[1].id(), "de.example.tafel");
    EXPECT_EQ(groups[1].grants.size(), 2u);
    ASSERT_EQ(groups[1].autostartItems.size(), 1u);
    EXPECT_EQ(groups[1].autostartItems[0]->label, "de.tafel.helper");
    // Wecker holds only the item it owns.
    EXPECT_TRUE(groups[2].grants.empty());
    EXPECT_EQ(groups[2].autostartItems.size(), 1u);
    // With an empty findings list no group carries a severity.
    for (const AppGroup& group : groups) {
        EXPECT_FALSE(group.isFlagged());
        EXPECT_EQ(group.highestSeverity(), std::nullopt);
        EXPECT_TRUE(group.severities.isEmpty());
    }
    // Grants of an app group go by the service's catalogue name: "Kamera" before "Mikrofon".
    EXPECT_EQ(groups[1].grants[0]->service, "kTCCServiceCamera");
}

TEST(InventoryPresenterTests, GroupsCarryOnlyTheirOwnSeveritiesAndFlaggedGroupsComeFirst) {
    Snapshot snapshot;
    const auto app = [](std::string name) { return identityOf("de." + name, std::nullopt, name); };
    // Planted so that name order (Anker, Mitte, Zebra) and severity order differ.
    snapshot.grants = {grantFor(app("Zebra"), "kTCCServiceCamera"), grantFor(app("Anker"), "kTCCServiceCamera"),
                       grantFor(app("Mitte"), "kTCCServiceMicrophone")};
    // Zebra's grant is high and Mitte's is low; the third finding names a record that no grant has
    // and must reach no group.
    const std::vector<RiskFinding> findings = {findingOf(snapshot.grants[0].id(), Severity::high),
                                               findingOf(snapshot.grants[2].id(), Severity::low),
                                               findingOf("user|kTCCServiceCamera|de.niemand", Severity::high)};

    const auto groups = InventoryPresenter::appGroups(snapshot, findings);
    // Severity first: high Zebra, then low Mitte, then the unflagged Anker.
    EXPECT_EQ(namesOf(groups), (std::vector<std::string>{"Zebra", "Mitte", "Anker"}));
    // Zebra's group indexes only its own grant, not the unmatched high camera finding.
    EXPECT_EQ(groups[0].severities.count(), 1u);
    EXPECT_EQ(groups[0].severity(snapshot.grants[0].id()), Severity::high);
    EXPECT_EQ(groups[1].highestSeverity(), Severity::low);
    EXPECT_FALSE(groups[2].isFlagged());

    // Camera collects Zebra and Anker and Microphone collects Mitte; the camera group is shown by
    // its catalogue name.
    const auto services = InventoryPresenter::serviceGroups(snapshot, findings);
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[0].service.displayName, "Kamera");
    ASSERT_EQ(services[0].grants.size(), 2u);
    // Within the service the flagged grant comes first, although "Anker" sorts before "Zebra".
    EXPECT_EQ(services[0].grants[0]->client.displayName, "Zebra");
    // Only Zebra's grant is flagged within the camera group.
    EXPECT_EQ(services[0].severities.count(), 1u);
    EXPECT_EQ(services[1].highestSeverity(), Severity::low);
}

TEST(InventoryPresenterTests, NamesCompareWithoutCaseOrDiacriticsAndNumbersByValue) {
    Snapshot snapshot;
    // Input order shuffled on purpose: the result depends on the names and identifiers alone.
    for (const auto& [bundleID, name] : std::vector<std::pair<std::string, std::string>>{
             {"de.b", "app 10"}, {"de.d", "Öl"}, {"de.c", "ol"}, {"de.a", "App 2"}, {"de.e", "oma"}}) {
        snapshot.grants.push_back(grantFor(identityOf(bundleID, std::nullopt, name), "kTCCServiceCamera"));
    }
    // Numbers compare by value and case is ignored, so "App 2" comes before "app 10". "ol" and
    // "Öl" are equal by letters and sit together before "oma", and their tie is settled the same
    // way for every input order.
    const std::vector<std::string> expected = {"App 2", "app 10", "ol", "Öl", "oma"};
    EXPECT_EQ(namesOf(InventoryPresenter::appGroups(snapshot, {})), expected);
    // Reversing the input must not change the result, so ties cannot be left in input order.
    std::reverse(snapshot.grants.begin(), snapshot.grants.end());
    EXPECT_EQ(namesOf(InventoryPresenter::appGroups(snapshot, {})), expected);

    // The clients within a single service follow the same name order.
    const auto service = InventoryPresenter::serviceGroups(snapshot, {});
    ASSERT_EQ(service.size(), 1u);
    std::vector<std::string> clients;
    for (const PermissionGrant& grant : service[0].grants) {
        clients.push_back(grant.client.displayName);
    }
    EXPECT_EQ(clients, expected);
}

TEST(InventoryPresenterTests, AnUnknownServiceIsShownByItsIdentifier) {
    Snapshot snapshot;
    // The service identifier is one the catalogue does not know.
    snapshot.grants = {grantFor(identityOf("de.a", std::nullopt, "A"), "kTCCServiceSomethingNew")};
    const auto groups = InventoryPresenter::serviceGroups(snapshot, {});
    ASSERT_EQ(groups.size(), 1u);
    // The unknown service falls back to its identifier for both id and name, a question-mark
    // symbol, the general Privacy settings anchor and not sensitive.
    EXPECT_EQ(groups[0].id(), "kTCCServiceSomethingNew");
    EXPECT_EQ(groups[0].service.displayName, "kTCCServiceSomethingNew");
    EXPECT_EQ(groups[0].service.systemImage, "questionmark.square.dashed");
    EXPECT_EQ(groups[0].service.settingsAnchor, "Privacy");
    EXPECT_FALSE(groups[0].service.isSensitive);
}

TEST(InventoryPresenterTests, SectionsFollowTheKindOrderWithTheirTitles) {
    Snapshot snapshot;
    // Kinds are planted out of order, with two daemons in reverse name order.
    snapshot.autostartItems = {itemOf("b", AutostartKind::backgroundTask), itemOf("z", AutostartKind::launchDaemon),
                               itemOf("a", AutostartKind::launchDaemon), itemOf("m", AutostartKind::loginItem),
                               itemOf("x", AutostartKind::launchAgent)};
    // Flags daemon "z", which would come after "a" by name.
    const std::vector<RiskFinding> findings = {findingOf(snapshot.autostartItems[1].id(), Severity::medium)};
    const auto sections = InventoryPresenter::autostartSections(snapshot, findings);
    // Four kinds have items, so there are four sections.
    ASSERT_EQ(sections.size(), 4u);
    // The fixed kind order with the German title of each section, whatever the input order.
    const std::vector<std::pair<AutostartKind, std::string>> expected = {
        {AutostartKind::loginItem, "Anmeldeobjekte"},
        {AutostartKind::launchAgent, "LaunchAgents"},
        {AutostartKind::launchDaemon, "LaunchDaemons"},
        {AutostartKind::backgroundTask, "Hintergrundobjekte"}};
    for (std::size_t at = 0; at < expected.size(); ++at) {
        EXPECT_EQ(sections[at].kind, expected[at].first);
        EXPECT_EQ(sections[at].title(), expected[at].second);
    }
    // The flagged daemon "z" before "a".
    EXPECT_EQ(sections[2].items[0]->label, "z");
    EXPECT_EQ(sections[2].highestSeverity(), Severity::medium);
    EXPECT_FALSE(sections[0].isFlagged());

    Snapshot onlyTasks;
    // Only background tasks: empty kinds are left out rather than shown as empty sections.
    onlyTasks.autostartItems = {itemOf("t", AutostartKind::backgroundTask)};
    const auto single = InventoryPresenter::autostartSections(onlyTasks, {});
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].title(), "Hintergrundobjekte");
}

TEST(InventoryPresenterTests, InitialisersKeepTheOrderAndRestrictTheIndex) {
    // Two grants of the same client for different services.
    const PermissionGrant a = grantFor(identityOf("de.a", std::nullopt, "A"), "kTCCServiceCamera");
    const PermissionGrant b = grantFor(identityOf("de.a", std::nullopt, "A"), "kTCCServiceMicrophone");
    // The index also holds a finding for a record that neither grant has.
    const SeverityIndex index({findingOf(a.id(), Severity::low), findingOf("anderes", Severity::high)});
    // Built directly: the grants keep the order given (b before a, no re-sort), and the group
    // narrows the shared index to its own records, so the "anderes" finding drops out.
    const AppGroup group(a.client, {b, a}, {}, index);
    EXPECT_EQ(group.grants, (std::vector<SharedGrant>{b, a}));
    EXPECT_EQ(group.severities.count(), 1u);
    EXPECT_EQ(group.highestSeverity(), Severity::low);
    // A service group built from grant a alone answers nothing for b, though both grants share a
    // client.
    const ServiceGroup service(PermissionCatalog::service("kTCCServiceCamera"), {a}, index);
    EXPECT_EQ(service.severity(a.id()), Severity::low);
    EXPECT_EQ(service.severity(b.id()), std::nullopt);
}

}  // namespace
}  // namespace ostrakit
