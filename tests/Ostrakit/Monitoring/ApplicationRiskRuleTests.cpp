/*
 * Checks the application risk rules against hand-built snapshots: TeamIDChangedRule,
 * UnsignedAppRule, IntelOnlyRule and SymlinkedAppRule each evaluate a Snapshot, and describe()
 * renders each finding as one line, so every test compares plain text. Table-driven cases pin the
 * edges, such as the thirty-day limit and which origins or signing kinds lead to a finding. The
 * last test builds a temporary Mac whose application folder is itself a link.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Ostrakit/Monitoring/IntelOnlyRule.hpp"
#include "Ostrakit/Monitoring/SymlinkedAppRule.hpp"
#include "Ostrakit/Monitoring/TeamIDChangedRule.hpp"
#include "Ostrakit/Monitoring/UnsignedAppRule.hpp"
#include "tests/Ostrakit/Monitoring/RiskFixtures.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;
using velmora::support::Date;

class ApplicationRiskRuleTest : public RiskRuleTest {};

TEST_F(ApplicationRiskRuleTest, TeamChangesWithinThirtyDays) {
    // Scan time in seconds; each case places the recorded team change a number of seconds before
    // it.
    const double scan = 800'000'000;
    struct Case {
        const char* name;
        std::optional<double> detectedBeforeScan;
        std::optional<std::string> currentTeam;
        bool found;
    };
    // 2'592'000 seconds is 30 × 86'400, so a change exactly thirty days old is still reported and
    // one a second older is not; a negative offset dates the change after the scan, and that is
    // reported too.
    const std::vector<Case> cases{
        {"exactly 30 days", 2'592'000, "NEWTEAM", true}, {"one second more", 2'592'001, "NEWTEAM", false},
        {"after the scan", -60, "NEWTEAM", true},        {"no current team", 10, std::nullopt, false},
        {"no change", std::nullopt, "NEWTEAM", false},
    };
    for (const Case& c : cases) {
        InstalledApp changed = app("Tool");
        changed.signing.teamID = c.currentTeam;
        if (c.detectedBeforeScan) {
            // With the offset -60 the change is dated 800'000'060, sixty seconds after takenAt.
            changed.teamIDChange = TeamIDChange{"OLDTEAM", Date{scan - *c.detectedBeforeScan}};
        }
        Snapshot snapshot;
        snapshot.takenAt = Date{scan};
        snapshot.installedApps = {changed};
        // A found change yields exactly one line naming the old and the new team; every other case
        // must yield no text at all.
        EXPECT_EQ(
            describe(TeamIDChangedRule().evaluate(snapshot)),
            c.found
                ? "teamIDChanged 3 /Applications/Tool.app | Tool: Entwickler-Team gewechselt (OLDTEAM \u2192 "
                  "NEWTEAM)\n"
                : "")
            << c.name;
    }
}

TEST_F(ApplicationRiskRuleTest, SignaturesAndArchitectures) {
    struct Case {
        const char* name;
        Kind kind;
        AppOrigin origin;
        AppArchitecture architecture;
        std::string expected;
    };
    // Unsigned apps are reported whatever their origin, while an ad hoc signature gives 2 for a
    // direct download and 1 for a Homebrew cask; unknown signing gives nothing, and a developer ID
    // app shows up only through IntelOnlyRule.
    const std::vector<Case> cases{
        {"unsigned", Kind::unsigned_, AppOrigin::Direct{}, AppArchitecture::universal,
         "unsignedApp 2 /Applications/X.app | X ist nicht signiert\n"},
        {"unsigned cask", Kind::unsigned_, AppOrigin::Homebrew{"x"}, AppArchitecture::appleSilicon,
         "unsignedApp 2 /Applications/X.app | X ist nicht signiert\n"},
        {"ad hoc download", Kind::adHoc, AppOrigin::Direct{}, AppArchitecture::unknown,
         "unsignedApp 2 /Applications/X.app | X ist nur ad hoc signiert\n"},
        {"ad hoc cask", Kind::adHoc, AppOrigin::Homebrew{"x"}, AppArchitecture::universal,
         "unsignedApp 1 /Applications/X.app | X ist nur ad hoc signiert\n"},
        {"unknown signing", Kind::unknown, AppOrigin::Unverified{}, AppArchitecture::universal, ""},
        {"developer ID on Intel", Kind::developerID, AppOrigin::Direct{}, AppArchitecture::intel,
         "intelOnly 1 /Applications/X.app | X läuft nur über Rosetta (Intel)\n"},
    };
    for (const Case& c : cases) {
        InstalledApp subject = app("X", c.kind);
        subject.origin = c.origin;
        subject.architecture = c.architecture;
        Snapshot snapshot;
        snapshot.installedApps = {subject};
        // Both rules' output is joined, so a case also fails when the wrong rule reports.
        EXPECT_EQ(
            describe(UnsignedAppRule().evaluate(snapshot)) + describe(IntelOnlyRule().evaluate(snapshot)),
            c.expected)
            << c.name;
    }
}

TEST_F(ApplicationRiskRuleTest, SymlinkedApplications) {
    struct Case {
        std::string target;
        std::string message;  // empty: not reached through a link
    };
    // Targets inside an application folder are named plainly, and those under the home folder are
    // shortened to ~; the folder /Applications itself, a lower-case spelling and a volume path all
    // count as outside.
    const std::vector<Case> cases{
        {"/Applications/Tool.app", "Link verweist auf /Applications/Tool.app"},
        {"/Users/anna/Applications/Tool.app", "Link verweist auf ~/Applications/Tool.app"},
        {"/Users/anna/Downloads/Tool.app",
         "Link verweist auf eine App außerhalb der App-Ordner: ~/Downloads/Tool.app"},
        {"/Applications", "Link verweist auf eine App außerhalb der App-Ordner: /Applications"},
        {"/applications/Tool.app",
         "Link verweist auf eine App außerhalb der App-Ordner: /applications/Tool.app"},
        {"/Volumes/Apps/Tool.app",
         "Link verweist auf eine App außerhalb der App-Ordner: /Volumes/Apps/Tool.app"},
    };
    const SymlinkedAppRule rule(root());
    for (const Case& c : cases) {
        InstalledApp link = app("Link");
        link.symlinkTarget = c.target;
        InstalledApp plain = app("Plain");
        Snapshot snapshot;
        // The plain app has no link target, so it adds no line and the output holds only the
        // linked app's finding.
        snapshot.installedApps = {plain, link};
        EXPECT_EQ(describe(rule.evaluate(snapshot)),
                  "symlinkedApp 1 /Applications/Link.app | " + c.message + "\n")
            << c.target;
    }
}

TEST(SymlinkedAppRootsTests, ApplicationFoldersCountByTheirRealPath) {
    // Replaces the temporary Mac's /Applications with a link to /Volumes/Apps, then checks that
    // membership goes by the resolved path: the link's target counts, the link's own spelling does
    // not, and the home application folder still counts.
    TempMac mac;
    std::filesystem::remove_all(mac.host("/Applications"));
    mac.build().addDirectory("/Volumes/Apps");
    mac.build().addSymlink("/Applications", "/Volumes/Apps");
    // Writes the built layout out before the rule is created over the shared root.
    mac.build().flush();
    const SymlinkedAppRule rule(mac.sharedRoot());
    EXPECT_TRUE(rule.isInsideAppFolders("/Volumes/Apps/Tool.app"));
    EXPECT_FALSE(rule.isInsideAppFolders("/Applications/Tool.app"));
    EXPECT_TRUE(rule.isInsideAppFolders("/Users/anna/Applications/Tool.app"));

    // Each rule reports a linked, unsigned Intel app on its own.
    InstalledApp everything = app("All", Kind::unsigned_);
    everything.architecture = AppArchitecture::intel;
    // The target lies in the resolved application folder, so SymlinkedAppRule gives the plain
    // message, which starts with the app's name.
    everything.symlinkTarget = "/Volumes/Apps/All.app";
    Snapshot snapshot;
    snapshot.installedApps = {everything};
    EXPECT_EQ(describe(UnsignedAppRule().evaluate(snapshot)) + describe(IntelOnlyRule().evaluate(snapshot)) +
                  describe(rule.evaluate(snapshot)),
              "unsignedApp 2 /Applications/All.app | All ist nicht signiert\n"
              "intelOnly 1 /Applications/All.app | All läuft nur über Rosetta (Intel)\n"
              "symlinkedApp 1 /Applications/All.app | All verweist auf /Volumes/Apps/All.app\n");
}

}  // namespace
}  // namespace ostrakit
