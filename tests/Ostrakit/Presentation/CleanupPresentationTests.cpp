/*
 * Tests how CleanupPresentation turns an orphan scan result into a page of groups, section rows,
 * notes and an initial removal selection, depending on the scan's coverage. resultWith builds one
 * fixed result with two groups, one autostart agent, one grant and one unreadable location; only
 * the coverage varies between cases. The tests pin down which findings are shown, which are marked
 * uncertain, which are ticked, and how selectionSummary counts a selection.
 */
#include "Ostrakit/Presentation/CleanupPresentation.hpp"

#include <gtest/gtest.h>

namespace ostrakit {
namespace {

// Home directory passed to each presentation. Paths under it are expected to appear with a leading
// tilde, as the Gone2 and Containers checks show.
const std::string home = "/Users/anna";

// Every candidate is an application support leftover. Confidence defaults to safe and size to 1000
// bytes.
LeftoverCandidate leftover(const std::string& path, LeftoverConfidence confidence = LeftoverConfidence::safe,
                           std::int64_t bytes = 1000) {
    LeftoverCandidate candidate;
    candidate.path = path;
    candidate.kind = LeftoverKind::applicationSupport;
    candidate.confidence = confidence;
    candidate.size = FileSize::ofBytes(bytes);
    return candidate;
}

OrphanGroup groupOf(const std::string& identifier, std::vector<LeftoverCandidate> candidates) {
    // The third member is left empty in every group built here.
    return OrphanGroup{identifier, std::move(candidates), {}};
}

AutostartItem agentOf(const std::string& label) {
    AutostartItem item;
    item.label = label;
    // The plist path lies under the home directory. The agent's id() is the value the selection
    // holds, as agentID shows.
    item.plistPath = "/Users/anna/Library/LaunchAgents/" + label + ".plist";
    return item;
}

PermissionGrant grantOf(const std::string& clientID) {
    PermissionGrant grant;
    grant.service = "kTCCServiceCamera";
    grant.clientID = clientID;
    return grant;
}

// The first group has two safe leftovers of 1000 and 2000 bytes. The second mixes a safe leftover
// with an uncertain one, so under complete coverage only the second group is uncertain.
OrphanScanResult resultWith(OrphanScanCoverage coverage) {
    OrphanScanResult result;
    result.groups = {
        groupOf("de.example.gone",
                {leftover("/Users/anna/Library/Application Support/Gone"),
                 leftover("/Users/anna/Library/Application Support/Gone2", LeftoverConfidence::safe, 2000)}),
        groupOf("de.example.half",
                {leftover("/Users/anna/Library/Application Support/Half"),
                 leftover("/Users/anna/Library/Application Support/Maybe", LeftoverConfidence::uncertain)})};
    result.autostartItems = {agentOf("de.example.gone.agent")};
    result.grants = {grantOf("de.example.gone")};
    result.unreadableLocations = {"/Users/anna/Library/Containers"};
    result.coverage = std::move(coverage);
    return result;
}

// Collects each group's isUncertain flag in page order, so a whole page can be compared at once.
std::vector<bool> uncertainty(const CleanupPresentation& page) {
    std::vector<bool> flags;
    for (const auto& group : page.groups) {
        flags.push_back(group.isUncertain);
    }
    return flags;
}

TEST(CleanupPresentation, coverageDecidesWhatIsShownAndTicked) {
    const std::string grantsNote =
        "Berechtigungen entfernter Apps lassen sich hier nicht zurücksetzen – tccutil braucht die "
        "installierte App.";
    const std::string agentID = agentOf("de.example.gone.agent").id();

    // With complete coverage, 1000 + 2000 bytes show as "3 KB". The safe leftovers and the agent
    // are preselected; the uncertain Maybe path and the grant are not.
    const CleanupPresentation complete(resultWith(OrphanScanCoverage::complete()), home);
    ASSERT_EQ(complete.groups.size(), 2u);
    EXPECT_EQ(complete.groups[0].identifier, "de.example.gone");
    EXPECT_EQ(complete.groups[0].sizeText, "3 KB");
    EXPECT_EQ(complete.groups[0].sections.at(0).title(), "Programmdaten");
    EXPECT_EQ(complete.groups[0].sections.at(0).rows.at(1).pathText, "~/Library/Application Support/Gone2");
    EXPECT_EQ(uncertainty(complete), (std::vector<bool>{false, true}));
    EXPECT_EQ(complete.coverageNote, std::nullopt);
    EXPECT_EQ(complete.grantsNote, grantsNote);
    EXPECT_EQ(complete.unreadableNote, "Nicht durchsucht (keine Leserechte): ~/Library/Containers");
    EXPECT_EQ(complete.initialSelection.selected,
              (std::set<std::string>{"/Users/anna/Library/Application Support/Gone",
                                     "/Users/anna/Library/Application Support/Gone2",
                                     "/Users/anna/Library/Application Support/Half", agentID}));

    // Incomplete coverage marks every group and row uncertain, so no leftover is ticked and only
    // the autostart agent stays selected.
    const CleanupPresentation incomplete(
        resultWith(OrphanScanCoverage::incomplete("Spotlight antwortet nicht")), home);
    EXPECT_EQ(incomplete.coverageNote,
              "Spotlight antwortet nicht – alle Funde sind unsicher und nicht vorausgewählt.");
    EXPECT_EQ(uncertainty(incomplete), (std::vector<bool>{true, true}));
    EXPECT_EQ(incomplete.groups[0].sections.at(0).rows.at(0).confidenceText, "unsicher");
    EXPECT_EQ(incomplete.initialSelection.selected, (std::set<std::string>{agentID}));

    // Unavailable coverage drops the groups entirely but keeps the autostart items, the grants and
    // the grants note, so the page is still not empty.
    const CleanupPresentation unavailable(
        resultWith(OrphanScanCoverage::unavailable("Programme nicht lesbar")), home);
    EXPECT_TRUE(unavailable.groups.empty());
    EXPECT_EQ(unavailable.coverageNote,
              "Reste gelöschter Apps lassen sich nicht sicher bestimmen: Programme nicht lesbar");
    EXPECT_EQ(unavailable.autostartItems.size(), 1u);
    EXPECT_EQ(unavailable.grants.size(), 1u);
    EXPECT_EQ(unavailable.grantsNote, grantsNote);
    EXPECT_EQ(unavailable.initialSelection.selected, (std::set<std::string>{agentID}));
    EXPECT_FALSE(unavailable.isEmpty());
}

TEST(CleanupPresentation, theSummaryCountsFilesAndAutostartItemsOnly) {
    // The initial selection holds Gone, Gone2 and Half: three objects of 1000 + 2000 + 1000 bytes,
    // summarized as 4 KB, plus the one agent.
    const CleanupPresentation page(resultWith(OrphanScanCoverage::complete()), home);
    const std::string grantID = grantOf("de.example.gone").id();
    EXPECT_EQ(page.selectionSummary(page.initialSelection),
              "Ausgewählt: 3 Objekte (4 KB), 1 Autostart-Eintrag");
    // Grant IDs never count in the summary. A selection holding only a grant reads as nothing
    // selected, and adding the uncertain Maybe path gives one object of 1 KB.
    EXPECT_EQ(page.selectionSummary(RemovalSelection({grantID})), "Nichts ausgewählt");
    EXPECT_EQ(
        page.selectionSummary(RemovalSelection({grantID, "/Users/anna/Library/Application Support/Maybe"})),
        "Ausgewählt: 1 Objekt (1 KB)");

    // A result with only grants is not empty and shows the grants note, but its grants are not
    // preselected.
    OrphanScanResult onlyGrants;
    onlyGrants.grants = {grantOf("de.example.gone")};
    const CleanupPresentation grantsPage(onlyGrants, home);
    EXPECT_FALSE(grantsPage.isEmpty());
    EXPECT_TRUE(grantsPage.grantsNote.has_value());
    EXPECT_TRUE(grantsPage.initialSelection.selected.empty());

    // Under unavailable coverage the group is dropped. With no grants and no unreadable locations
    // neither note appears, so the page counts as empty.
    OrphanScanResult onlyNote;
    onlyNote.coverage = OrphanScanCoverage::unavailable("x");
    onlyNote.groups = {groupOf("de.example.gone", {leftover("/x")})};
    const CleanupPresentation notePage(onlyNote, home);
    EXPECT_TRUE(notePage.isEmpty());
    EXPECT_EQ(notePage.grantsNote, std::nullopt);
    EXPECT_EQ(notePage.unreadableNote, std::nullopt);
}

}  // namespace
}  // namespace ostrakit
