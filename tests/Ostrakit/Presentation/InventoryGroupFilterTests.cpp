/*
 * Tests the presenter's three grouped views, by app, by service and by autostart kind, together
 * with the filter that runs over each of them. Filtering keeps only the records that pass within
 * each group and drops groups left empty. The app and service groups then recompute severity from
 * the kept records and are ordered again. A single fixture builds the snapshot and findings, and
 * the described helpers flatten each group to one line so that expectations compare short strings.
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
using S = GrantStateFilter;
using Sc = ScopeFilter;

// A dash stands for a group without any severity.
std::string severityWord(const std::optional<Severity>& severity) {
    return severity ? std::string(severityText(*severity)) : "–";
}

// Three applications with grants and autostart items of both states and scopes; a high finding on
// Zebra's camera grant, a medium one on Anker's daemon and a low one on Mitte's microphone grant.
struct GroupFilterFixture : ::testing::Test {
    Snapshot snapshot;
    std::vector<RiskFinding> findings;

    // Zebra's camera grant and Mitte's system-scoped microphone grant are denied, Anker's
    // microphone grant is limited, Anker's daemon is disabled in the system domain, and the helper
    // has no owner. Findings refer to records by their id.
    GroupFilterFixture() {
        PermissionGrant zebraCamera = grantOf("Zebra", "kTCCServiceCamera", AuthValue::Denied{});
        PermissionGrant ankerCamera = grantOf("Anker", "kTCCServiceCamera");
        PermissionGrant mitteMicrophone = grantOf("Mitte", "kTCCServiceMicrophone", AuthValue::Denied{});
        mitteMicrophone.scope = TCCScope::system;
        PermissionGrant ankerMicrophone = grantOf("Anker", "kTCCServiceMicrophone", AuthValue::Limited{});

        AutostartItem zebraAgent = itemOf("de.zebra.agent");
        zebraAgent.owner = zebraCamera.client;
        AutostartItem ankerDaemon = itemOf("de.anker.daemon", AutostartKind::launchDaemon);
        ankerDaemon.owner = ankerCamera.client;
        ankerDaemon.isEnabled = false;
        ankerDaemon.domain = AutostartDomain::system;
        AutostartItem freeHelper = itemOf("com.frei.helper");

        snapshot.grants = {zebraCamera, ankerCamera, mitteMicrophone, ankerMicrophone};
        snapshot.autostartItems = {zebraAgent, ankerDaemon, freeHelper};
        findings = {RiskFinding{RiskFinding::Rule::unsignedClient, Severity::high, zebraCamera.id(), "Befund"},
                    RiskFinding{RiskFinding::Rule::unsignedClient, Severity::medium, ankerDaemon.id(), "Befund"},
                    RiskFinding{RiskFinding::Rule::unsignedClient, Severity::low, mitteMicrophone.id(), "Befund"}};
    }
};

// "<app> <grants>/<items> <highest severity>"
std::vector<std::string> described(const std::vector<AppGroup>& groups) {
    // Shows each app group as its name, its grant and item counts, and its highest severity.
    std::vector<std::string> lines;
    for (const AppGroup& group : groups) {
        lines.push_back(group.app->displayName + " " + std::to_string(group.grants.size()) + "/" +
                        std::to_string(group.autostartItems.size()) + " " + severityWord(group.highestSeverity()));
    }
    return lines;
}

// "<service>: <client>,… <highest severity>"
std::vector<std::string> described(const std::vector<ServiceGroup>& groups) {
    std::vector<std::string> lines;
    for (const ServiceGroup& group : groups) {
        std::string line = group.service.displayName + ":";
        for (const PermissionGrant& grant : group.grants) {
            line += " " + grant.client.displayName;
        }
        lines.push_back(line + " " + severityWord(group.highestSeverity()));
    }
    return lines;
}

// "<title>: <label>,… <highest severity>"
std::vector<std::string> described(const std::vector<AutostartSection>& sections) {
    std::vector<std::string> lines;
    for (const AutostartSection& section : sections) {
        std::string line = std::string(section.title()) + ":";
        for (const AutostartItem& item : section.items) {
            line += " " + item.label;
        }
        lines.push_back(line + " " + severityWord(section.highestSeverity()));
    }
    return lines;
}

// One filter input together with the lines the filtered groups are expected to describe.
struct FilterCase {
    const char* search;
    S state;
    Sc scope;
    bool onlyFlagged;
    std::vector<std::string> expected;
};

TEST_F(GroupFilterFixture, appGroupsKeepPassingRecordsAndAreOrderedAgain) {
    const auto groups = InventoryPresenter::appGroups(snapshot, findings);
    // App groups come ordered by their highest severity, from high down to low.
    ASSERT_EQ(described(groups), (std::vector<std::string>{"Zebra 1/1 hoch", "Anker 2/1 mittel", "Mitte 1/0 niedrig"}));
    // "mikro" matches the catalogue name of the microphone service and keeps Mitte ahead of Anker
    // by Mitte's low finding; a search that matches nothing, or conflicting filters, leaves no
    // groups at all.
    const FilterCase cases[] = {
        // Zebra's only flagged record is denied: the group loses its severity and moves behind Anker.
        {"", S::allowed, Sc::all, false, {"Anker 2/0 –", "Zebra 0/1 –"}},
        {"", S::denied, Sc::all, false, {"Zebra 1/0 hoch", "Anker 0/1 mittel", "Mitte 1/0 niedrig"}},
        {"", S::all, Sc::system, false, {"Anker 0/1 mittel", "Mitte 1/0 niedrig"}},
        {"", S::all, Sc::all, true, {"Zebra 1/0 hoch", "Anker 0/1 mittel", "Mitte 1/0 niedrig"}},
        {" ANKER\n", S::all, Sc::all, false, {"Anker 2/1 mittel"}},
        // The service's name in the catalogue finds the grants of every client.
        {"mikro", S::all, Sc::all, false, {"Mitte 1/0 niedrig", "Anker 1/0 –"}},
        {"agent", S::all, Sc::all, false, {"Zebra 0/1 –"}},
        {"mikro", S::allowed, Sc::user, true, {}},
        {"xyz", S::all, Sc::all, false, {}},
    };
    for (const FilterCase& c : cases) {
        EXPECT_EQ(described(InventoryPresenter::filterAppGroups(groups, c.search, c.state, c.scope, c.onlyFlagged)),
                  c.expected)
            << "„" << c.search << "“";
    }
    // A whitespace-only search with all filters open returns groups equal to the input.
    EXPECT_EQ(InventoryPresenter::filterAppGroups(groups, " \n ", S::all, Sc::all, false), groups);
    // A kept group carries only the severities of its kept records.
    const auto anker = InventoryPresenter::filterAppGroups(groups, "", S::allowed, Sc::all, false);
    // Anker's flagged daemon is dropped by the allowed filter, so its kept group carries no
    // severities.
    EXPECT_TRUE(anker.front().severities.isEmpty());
}

TEST_F(GroupFilterFixture, serviceGroupsKeepPassingGrantsAndAreOrderedAgain) {
    const auto groups = InventoryPresenter::serviceGroups(snapshot, findings);
    // Kamera, holding the high finding, is placed before Mikrofon.
    ASSERT_EQ(described(groups), (std::vector<std::string>{"Kamera: Zebra Anker hoch", "Mikrofon: Mitte Anker niedrig"}));
    const FilterCase cases[] = {
        {"", S::allowed, Sc::all, false, {"Kamera: Anker –", "Mikrofon: Anker –"}},
        {"", S::all, Sc::user, false, {"Kamera: Zebra Anker hoch", "Mikrofon: Anker –"}},
        {"", S::all, Sc::all, true, {"Kamera: Zebra hoch", "Mikrofon: Mitte niedrig"}},
        {"", S::all, Sc::system, false, {"Mikrofon: Mitte niedrig"}},
        {"anker", S::denied, Sc::all, false, {}},
        {"ANKER", S::all, Sc::all, false, {"Kamera: Anker –", "Mikrofon: Anker –"}},
        {"a", S::denied, Sc::all, false, {"Kamera: Zebra hoch", "Mikrofon: Mitte niedrig"}},
    };
    for (const FilterCase& c : cases) {
        EXPECT_EQ(described(InventoryPresenter::filterServiceGroups(groups, c.search, c.state, c.scope,
                                                                    c.onlyFlagged)),
                  c.expected)
            << "„" << c.search << "“";
    }
    // A newline-only search leaves the service groups unchanged.
    EXPECT_EQ(InventoryPresenter::filterServiceGroups(groups, "\n", S::all, Sc::all, false), groups);
}

// Sections keep their kind order, LaunchAgents before LaunchDaemons, whatever their severity; the
// items in the shown section are ordered by label.
TEST_F(GroupFilterFixture, sectionsKeepPassingItemsAndTheirKindOrder) {
    const auto sections = InventoryPresenter::autostartSections(snapshot, findings);
    ASSERT_EQ(described(sections), (std::vector<std::string>{"LaunchAgents: com.frei.helper de.zebra.agent –",
                                                             "LaunchDaemons: de.anker.daemon mittel"}));
    const FilterCase cases[] = {
        // The owner's name finds its items.
        {"zebra", S::all, Sc::all, false, {"LaunchAgents: de.zebra.agent –"}},
        {"anker", S::all, Sc::all, false, {"LaunchDaemons: de.anker.daemon mittel"}},
        {"", S::allowed, Sc::all, false, {"LaunchAgents: com.frei.helper de.zebra.agent –"}},
        {"", S::denied, Sc::system, false, {"LaunchDaemons: de.anker.daemon mittel"}},
        {"", S::all, Sc::all, true, {"LaunchDaemons: de.anker.daemon mittel"}},
        // The flagged section stays behind the unflagged one.
        {"de.", S::all, Sc::all, false, {"LaunchAgents: de.zebra.agent –", "LaunchDaemons: de.anker.daemon mittel"}},
        {"xyz", S::all, Sc::all, false, {}},
    };
    for (const FilterCase& c : cases) {
        EXPECT_EQ(described(InventoryPresenter::filterAutostartSections(sections, c.search, c.state, c.scope,
                                                                        c.onlyFlagged)),
                  c.expected)
            << "„" << c.search << "“";
    }
    // A search made only of spaces leaves the sections unchanged.
    EXPECT_EQ(InventoryPresenter::filterAutostartSections(sections, "  ", S::all, Sc::all, false), sections);
}

// With no findings at all, onlyFlagged empties all three views.
TEST_F(GroupFilterFixture, onlyFlaggedWithoutFindingsEmptiesEveryList) {
    EXPECT_TRUE(
        InventoryPresenter::filterAppGroups(InventoryPresenter::appGroups(snapshot, {}), "", S::all, Sc::all, true)
            .empty());
    EXPECT_TRUE(InventoryPresenter::filterServiceGroups(InventoryPresenter::serviceGroups(snapshot, {}), "", S::all,
                                                        Sc::all, true)
                    .empty());
    EXPECT_TRUE(InventoryPresenter::filterAutostartSections(InventoryPresenter::autostartSections(snapshot, {}), "",
                                                            S::all, Sc::all, true)
                    .empty());
}

}  // namespace
}  // namespace ostrakit
