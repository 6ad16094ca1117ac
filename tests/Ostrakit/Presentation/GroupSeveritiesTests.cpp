/*
 * Tests GroupSeverities, which maps flagged records to their places in a combined list of grants
 * followed by autostart items, keeping each place's severity. A SeverityIndex built from findings
 * supplies severities by record ID. Records without findings, and findings for IDs not in the
 * list, leave no entry. kept renumbers the entries when only some places remain.
 */
#include "Ostrakit/Presentation/GroupSeverities.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/Ostrakit/Presentation/ChangeEventFixtures.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;
using Severity = RiskFinding::Severity;
using Entry = GroupSeverities::Entry;

TEST(GroupSeveritiesTests, PlacesOfFlaggedRecordsGrantsFirst) {
    const PermissionGrant camera = grantOf("Kamera", "kTCCServiceCamera");
    const PermissionGrant microphone = grantOf("Mikro", "kTCCServiceMicrophone");
    const AutostartItem agent = itemOf("de.example.agent");
    const AutostartItem daemon = itemOf("de.example.daemon", AutostartKind::launchDaemon);
    // The third finding names no listed record and must be ignored.
    const SeverityIndex index(std::vector<RiskFinding>{
        RiskFinding{RiskFinding::Rule::orphan, Severity::low, microphone.id(), "a"},
        RiskFinding{RiskFinding::Rule::unsignedProgram, Severity::high, daemon.id(), "b"},
        RiskFinding{RiskFinding::Rule::orphan, Severity::medium, "anderswo", "c"}});
    const std::vector<SharedGrant> grants{SharedGrant(camera), SharedGrant(microphone)};
    const std::vector<SharedAutostartItem> items{SharedAutostartItem(agent), SharedAutostartItem(daemon)};
    const GroupSeverities severities(index, grants, items);

    // Places count grants first: camera 0, microphone 1, agent 2, daemon 3. That puts the entries
    // at places 1 and 3.
    EXPECT_EQ(severities.entries(), (std::vector<Entry>{{1, Severity::low}, {3, Severity::high}}));
    struct Case {
        std::size_t place;
        std::optional<Severity> expected;
    };
    for (const Case& c : std::vector<Case>{{0, std::nullopt},
                                           {1, Severity::low},
                                           {2, std::nullopt},
                                           {3, Severity::high},
                                           {4, std::nullopt}}) {
        // Place 4 is past the end of the list and gives no severity rather than failing.
        EXPECT_EQ(severities.at(c.place), c.expected) << c.place;
    }
    EXPECT_EQ(severities.highest(), Severity::high);
    EXPECT_EQ(severities.count(), 2u);
    // byRecordID maps the entries back to record IDs, using the same grants and items.
    EXPECT_EQ(severities.byRecordID(grants, items).byRecordID.size(), 2u);
    EXPECT_EQ(severities.byRecordID(grants, items).severity(daemon.id()), Severity::high);

    // An empty index yields no entries, and a default-built value has no highest severity.
    EXPECT_TRUE(GroupSeverities(SeverityIndex{}, grants, items).isEmpty());
    EXPECT_EQ(GroupSeverities().highest(), std::nullopt);
}

TEST(GroupSeveritiesTests, KeptPlacesAreRenumbered) {
    const GroupSeverities severities(std::vector<Entry>{
        {0, Severity::high}, {2, Severity::low}, {5, Severity::medium}, {6, Severity::low}});
    struct Case {
        std::vector<std::size_t> places;
        std::vector<Entry> expected;
    };
    // kept takes the remaining places in order and renumbers each entry to its position among
    // them. Keeping 1, 2 and 6 moves place 2 to 1 and place 6 to 2. Kept places without an entry,
    // or beyond the list, produce nothing.
    const std::vector<Case> cases{
        {{}, {}},
        {{0, 1, 2, 3, 4, 5, 6},
         {{0, Severity::high}, {2, Severity::low}, {5, Severity::medium}, {6, Severity::low}}},
        {{1, 2, 6}, {{1, Severity::low}, {2, Severity::low}}},
        {{1, 3, 4}, {}},
        {{5}, {{0, Severity::medium}}},
        {{0, 7, 9}, {{0, Severity::high}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(severities.kept(c.places).entries(), c.expected) << c.places.size();
    }
}

}  // namespace
}  // namespace ostrakit
