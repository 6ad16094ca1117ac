/*
 * Tests WorkspaceRunningApplications, which finds the running processes of an installed app
 * through a platform Workspace and asks them to quit. ListedWorkspace is a fake in memory: it
 * returns a preset list, records the pid of every terminate request and refuses the pids it is
 * told to. The last test uses SimulatedWorkspace, which reads simulated apps from RunningAppsState
 * under a temporary root, adds copies of this test process and carries out each app's configured
 * reaction to a quit request.
 */
#include "Ostrakit/Actions/RunningApplications.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "Simulator/RunningAppsState.hpp"
#include "tests/Ostrakit/Foundation/TempMac.hpp"

namespace ostrakit {
namespace {

using velmora::platform::RunningApplication;
using velmora::sim::RunningAppsState;

// terminate records each request in the order asked and returns false only for pids in refusing.
// activate and urlForApplication are fixed answers, since these tests never check them.
class ListedWorkspace final : public velmora::platform::Workspace {
  public:
    std::vector<RunningApplication> runningApplications() const override { return apps; }
    bool terminate(const RunningApplication& app) override {
        asked.push_back(app.processIdentifier);
        return !refusing.contains(app.processIdentifier);
    }
    bool activate(const RunningApplication&) override { return true; }
    std::optional<std::string> urlForApplication(const std::string&) const override { return std::nullopt; }

    std::vector<RunningApplication> apps;
    std::set<pid_t> refusing;
    std::vector<pid_t> asked;
};

// Defaults to an app that quits when asked and has no launch date.
RunningAppsState::App simulated(std::string bundleID, std::string path,
                                RunningAppsState::OnQuit onQuit = RunningAppsState::OnQuit::quit,
                                std::optional<double> launchDate = std::nullopt) {
    RunningAppsState::App app;
    app.bundleIdentifier = std::move(bundleID);
    app.path = std::move(path);
    app.onQuit = onQuit;
    app.launchDate = launchDate;
    return app;
}

InstalledApp installed(std::string path, std::optional<std::string> bundleID) {
    InstalledApp app;
    app.path = std::move(path);
    app.bundleID = std::move(bundleID);
    return app;
}

RunningApplication running(pid_t pid, std::optional<std::string> bundleID, std::optional<std::string> path) {
    RunningApplication app;
    app.processIdentifier = pid;
    app.bundleIdentifier = std::move(bundleID);
    app.bundlePath = std::move(path);
    return app;
}

// Identifiers match regardless of letter case. When identifiers differ or either side lacks one,
// the bundle path decides. Paths are compared after standardising . and .. and regardless of
// letter case. A process with neither identifier nor path matches nothing.
TEST(WorkspaceRunningApplications, matchesByIdentifierIgnoringCaseElseByStandardisedPath) {
    struct Case {
        const char* name;
        RunningApplication running;
        InstalledApp installed;
        bool matches;
    };
    const std::vector<Case> cases{
        {"identifier in other letter case", running(1, "DE.Example.Foo", "/elsewhere/Foo.app"),
         installed("/Applications/Foo.app", "de.example.foo"), true},
        {"path in other letter case", running(1, std::nullopt, "/applications/foo.APP"),
         installed("/Applications/Foo.app", "de.example.foo"), true},
        {"path with . and ..", running(1, std::nullopt, "/Applications/./Sub/../Foo.app"),
         installed("/Applications/Foo.app", "de.example.foo"), true},
        {"different identifiers, same path", running(1, "de.other", "/Applications/Foo.app"),
         installed("/Applications/Foo.app", "de.example.foo"), true},
        {"installed app without identifier, by path", running(1, "de.example.foo", "/Applications/Foo.app"),
         installed("/Applications/Foo.app", std::nullopt), true},
        {"installed app without identifier, other path", running(1, "de.example.foo", "/Other/Foo.app"),
         installed("/Applications/Foo.app", std::nullopt), false},
        {"neither identifier nor location", running(1, std::nullopt, std::nullopt),
         installed("/Applications/Foo.app", "de.example.foo"), false},
        {"different identifiers, other path", running(1, "de.other", "/Other/Foo.app"),
         installed("/Applications/Foo.app", "de.example.foo"), false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(WorkspaceRunningApplications::matches(testCase.running, testCase.installed),
                  testCase.matches)
            << testCase.name;
    }
}

// With nothing running, terminate returns false. Otherwise it asks each matching process in list
// order, skips others such as pid 10, and stops at the first refusal, so pid 12 is never asked
// once 11 refuses.
TEST(WorkspaceRunningApplications, terminateStopsAtTheFirstRefusal) {
    auto workspace = std::make_shared<ListedWorkspace>();
    const WorkspaceRunningApplications apps(workspace);
    const auto foo = installed("/Applications/Foo.app", "de.example.foo");

    EXPECT_FALSE(apps.isRunning(foo));
    EXPECT_FALSE(apps.terminate(foo));

    workspace->apps = {running(10, "de.other", "/Applications/Bar.app"),
                       running(11, "de.example.foo", std::nullopt),
                       running(12, "de.example.foo", std::nullopt)};
    EXPECT_TRUE(apps.isRunning(foo));
    EXPECT_TRUE(apps.terminate(foo));
    // Both copies of the app are asked, 11 before 12, following the order of the workspace's list.
    EXPECT_EQ(workspace->asked, (std::vector<pid_t>{11, 12}));

    workspace->asked.clear();
    workspace->refusing = {11};
    EXPECT_FALSE(apps.terminate(foo));
    EXPECT_EQ(workspace->asked, (std::vector<pid_t>{11}));
}

TEST(SimulatedWorkspace, listsTheSimulatorsAppsAndThisProcessAndQuitsAsEachAppSays) {
    testing::TempMac mac;
    // The simulator's state is stored under the temporary root, so each test starts with no
    // simulated apps.
    const auto root = mac.host("/");
    RunningAppsState::add(root, simulated("de.example.quits", "/Applications/Quits.app",
                                          RunningAppsState::OnQuit::quit, 800000000));
    RunningAppsState::add(
        root, simulated("de.example.refuses", "/Applications/Refuses.app", RunningAppsState::OnQuit::refuse));
    RunningAppsState::add(
        root, simulated("de.example.stays", "/Applications/Stays.app", RunningAppsState::OnQuit::ignore));

    auto workspace =
        std::make_shared<velmora::platform::SimulatedWorkspace>(mac.sharedRoot(), "de.example.tests");
    const auto listed = workspace->runningApplications();
    // At least four entries: the three simulated apps plus this test process.
    ASSERT_GE(listed.size(), 4u);
    EXPECT_EQ(listed[0].bundleIdentifier, std::optional<std::string>("de.example.quits"));
    // The first app added is listed first with its launch date. The simulator assigns it process
    // identifier 900.
    EXPECT_EQ(listed[0].launchDate, std::optional<velmora::support::Date>(velmora::support::Date{800000000}));
    EXPECT_EQ(listed[0].processIdentifier, 900);

    // This test program is a copy of "itself": found in /proc, with a launch date from its start time.
    const auto own = workspace->ownProgramCopies();
    const auto self = std::find_if(own.begin(), own.end(),
                                   [](const auto& app) { return app.processIdentifier == ::getpid(); });
    ASSERT_NE(self, own.end());
    // The bundle identifier given to the SimulatedWorkspace constructor is the one reported for
    // the program's own copies.
    EXPECT_EQ(self->bundleIdentifier, std::optional<std::string>("de.example.tests"));
    ASSERT_TRUE(self->launchDate);
    // The launch date comes from the process start, so it must lie within the last hour and at
    // most a second ahead of now.
    EXPECT_LE(self->launchDate->secondsSinceReferenceDate,
              velmora::support::Date::now().secondsSinceReferenceDate + 1);
    EXPECT_GT(self->launchDate->secondsSinceReferenceDate,
              velmora::support::Date::now().secondsSinceReferenceDate - 3600);

    const WorkspaceRunningApplications apps(workspace);
    // Each simulated app reacts to a quit request as configured. The one that quits is gone, and
    // the refusing one makes terminate return false and keeps running. The ignoring one makes
    // terminate return true while it stays listed, so true means the request was accepted, not
    // that the process ended.
    EXPECT_TRUE(apps.terminate(installed("/Applications/Quits.app", "de.example.quits")));
    EXPECT_FALSE(apps.isRunning(installed("/Applications/Quits.app", "de.example.quits")));
    EXPECT_FALSE(apps.terminate(installed("/Applications/Refuses.app", "de.example.refuses")));
    EXPECT_TRUE(apps.isRunning(installed("/Applications/Refuses.app", "de.example.refuses")));
    EXPECT_TRUE(apps.terminate(installed("/Applications/Stays.app", "de.example.stays")));
    EXPECT_TRUE(apps.isRunning(installed("/Applications/Stays.app", "de.example.stays")));

    // listed[2] is the third app added, which is also the last entry in the stored state.
    // Activating it raises its stored activation count to 1.
    EXPECT_TRUE(workspace->activate(listed[2]));
    EXPECT_EQ(RunningAppsState::read(root).apps.back().activations, 1);
}

}  // namespace
}  // namespace ostrakit
