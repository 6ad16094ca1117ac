#include "Simulator/Tools/StandInTools.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "Simulator/BackgroundTaskState.hpp"
#include "Simulator/MacBuilder.hpp"
#include "Simulator/SystemTool.hpp"
#include "Simulator/Tools/ToolFaults.hpp"
#include "StandInToolFixture.hpp"

namespace velmora::sim {
namespace {

namespace fs = std::filesystem;

class StandInToolsTests : public StandInToolFixture {
  protected:
    SecurityState security() const {
        return SecurityState::fromJson(StateFile::read(builder.root(), SecurityState::fileName));
    }
    LaunchdRuntimeState launchd() const {
        return LaunchdRuntimeState::fromJson(StateFile::read(builder.root(), LaunchdRuntimeState::fileName));
    }
};

TEST_F(StandInToolsTests, LaunchctlLifecycleOfADaemon) {
    MacBuilder::LaunchdPlist plist;
    plist.folder = LaunchdFolder::systemDaemons;
    plist.label = "com.example.d";
    plist.program = "/usr/local/bin/d";
    const std::string path = builder.addLaunchdPlist(plist);

    EXPECT_EQ(run("/bin/launchctl", {"print", "system/com.example.d"}).status, 113);

    Outcome bootstrap = run("/bin/launchctl", {"bootstrap", "system", path});
    EXPECT_EQ(bootstrap.status, 0) << bootstrap.err;
    EXPECT_EQ(run("/bin/launchctl", {"bootstrap", "system", path}).status, 37);

    const Outcome service = run("/bin/launchctl", {"print", "system/com.example.d"});
    EXPECT_EQ(service.status, 0);
    // Exactly one tab before "path = ": the probe reads only that form.
    EXPECT_NE(service.out.find("\n\tpath = " + path + "\n"), std::string::npos) << service.out;

    const Outcome domain = run("/bin/launchctl", {"print", "system"});
    EXPECT_EQ(domain.status, 0);
    const auto services = domain.out.find("\tservices = {\n");
    ASSERT_NE(services, std::string::npos) << domain.out;
    const std::string section = domain.out.substr(services);
    EXPECT_NE(section.find("-     com.example.d\n"), std::string::npos) << section;
    EXPECT_LT(section.find("com.example.d"), section.find("\t}\n"));

    EXPECT_EQ(run("/bin/launchctl", {"disable", "system/com.example.d"}).status, 0);
    EXPECT_EQ(
        run("/bin/launchctl", {"print-disabled", "system"}).out,
        "disabled services = {\n\t\"com.example.d\" => disabled\n}\n\nlogin item associations = {\n}\n");
    EXPECT_EQ(run("/bin/launchctl", {"enable", "system/com.example.d"}).status, 0);
    EXPECT_NE(run("/bin/launchctl", {"print-disabled", "system"}).out.find("\"com.example.d\" => enabled"),
              std::string::npos);

    EXPECT_EQ(run("/bin/launchctl", {"bootout", "system/com.example.d"}).status, 0);
    EXPECT_FALSE(launchd().domains.at("system").at("com.example.d").loaded);
    const Outcome again = run("/bin/launchctl", {"bootout", "system/com.example.d"});
    EXPECT_EQ(again.status, 3);
    EXPECT_EQ(again.err, "Boot-out failed: 3: No such process\n");

    EXPECT_EQ(run("/bin/launchctl", {"disable", "system/com.example.d"}).status, 0);
    EXPECT_EQ(run("/bin/launchctl", {"bootstrap", "system", path}).status, 119);
}

TEST_F(StandInToolsTests, LaunchctlRefusesWhatItCannotParse) {
    const std::vector<std::vector<std::string>> calls{
        {},
        {"frobnicate"},
        {"print-disabled", "nowhere"},
        {"enable", "com.example.d"},
        {"print", "gui/abc/com.x"},
        {"bootstrap", "system"},
    };
    for (const auto& call : calls) {
        EXPECT_EQ(run("/bin/launchctl", call).status, SystemTool::exitUsage) << (call.empty() ? "" : call[0]);
    }
    EXPECT_EQ(run("/bin/launchctl", {"bootstrap", "system", "/Library/LaunchDaemons/missing.plist"}).status,
              5);
    // An empty disabled list is still a section.
    EXPECT_EQ(run("/bin/launchctl", {"print-disabled", "gui/501"}).out,
              "disabled services = {\n}\n\nlogin item associations = {\n}\n");
}

TEST_F(StandInToolsTests, LaunchctlNamesUnknownDomainsAndServicesAsTheRealToolDoes) {
    struct Case {
        std::vector<std::string> call;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"print", "gui/502"}, 112, "Bad request.\nCould not find domain for user gui: 502\n"},
        {{"print-disabled", "gui/502"}, 112, "Bad request.\nCould not find domain for user gui: 502\n"},
        {{"print", "gui/502/de.x"}, 112, "Bad request.\nCould not find domain for user gui: 502\n"},
        {{"print", "gui/501/de.x"}, 113, "Could not find service \"de.x\" in domain for user gui: 501\n"},
        {{"print", "system/de.x"}, 113, "Could not find service \"de.x\" in domain for system\n"},
        {{"print", "user/501"}, 0, ""},
    };
    for (const Case& c : cases) {
        const Outcome outcome = run("/bin/launchctl", c.call);
        EXPECT_EQ(outcome.status, c.status) << c.call[1];
        EXPECT_EQ(outcome.err, c.err) << c.call[1];
    }
}

TEST_F(StandInToolsTests, SecurityStatusToolsReportTheSimulatedPosture) {
    struct Case {
        std::function<void(SecurityState&)> set;
        std::string tool;
        std::vector<std::string> arguments;
        std::string out;
    };
    const Case cases[] = {
        {[](SecurityState&) {}, "/usr/bin/fdesetup", {"status"}, "FileVault is On.\n"},
        {[](SecurityState& s) { s.fileVault.enabled = false; }, "/usr/bin/fdesetup", {"status"}, "FileVault is Off.\n"},
        {[](SecurityState& s) { s.fileVault.inProgress = true; s.fileVault.percentCompleted = 42.5; },
         "/usr/bin/fdesetup", {"status"}, "FileVault is On.\nEncryption in progress: Percent completed = 42.50\n"},
        {[](SecurityState& s) { s.fileVault.enabled = false; s.fileVault.inProgress = true; }, "/usr/bin/fdesetup",
         {"status"}, "FileVault is On.\nDecryption in progress: Percent completed = 0\n"},
        {[](SecurityState& s) { s.fileVault.enabled = false; s.fileVault.deferred = true; }, "/usr/bin/fdesetup",
         {"status"}, "FileVault is Off, but will be enabled after the next restart.\n"},
        {[](SecurityState&) {}, "/usr/bin/csrutil", {"status"}, "System Integrity Protection status: enabled.\n"},
        {[](SecurityState& s) { s.systemIntegrityProtection = false; }, "/usr/bin/csrutil", {"status"},
         "System Integrity Protection status: disabled.\n"},
        {[](SecurityState&) {}, "/usr/bin/profiles", {"status", "-type", "enrollment"},
         "Enrolled via DEP: No\nMDM enrollment: No\n"},
        {[](SecurityState& s) { s.deviceManagement = {true, false, "https://mdm.example/x", false}; },
         "/usr/bin/profiles", {"status", "-type", "enrollment"},
         "Enrolled via DEP: No\nMDM enrollment: Yes\nMDM server: https://mdm.example/x\n"},
    };
    for (const Case& c : cases) {
        SecurityState state;
        c.set(state);
        builder.setSecurity(state);
        const Outcome outcome = run(c.tool, c.arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, c.out);
    }
    SecurityState custom;
    custom.systemIntegrityCustom = true;
    builder.setSecurity(custom);
    EXPECT_TRUE(run("/usr/bin/csrutil", {"status"}).out.starts_with(
        "System Integrity Protection status: unknown (Custom Configuration).\n\nConfiguration:\n"));
    EXPECT_EQ(run("/usr/bin/csrutil", {"disable"}).status, 1);
    EXPECT_EQ(run("/usr/bin/fdesetup", {"enable"}).status, SystemTool::exitUsage);
    EXPECT_EQ(run("/usr/bin/profiles", {"status", "-type", "configuration"}).status, 1);
}

TEST_F(StandInToolsTests, FirewallReadAndSwitch) {
    SecurityState state;
    state.firewall = {0, false};
    builder.setSecurity(state);

    Outcome both =
        run("/usr/libexec/ApplicationFirewall/socketfilterfw", {"--getglobalstate", "--getstealthmode"});
    EXPECT_EQ(both.out, "Firewall is disabled. (State = 0)\nFirewall stealth mode is off\n");

    EXPECT_EQ(run("/usr/libexec/ApplicationFirewall/socketfilterfw", {"--setglobalstate", "on"}).status, 0);
    EXPECT_EQ(run("/usr/libexec/ApplicationFirewall/socketfilterfw", {"--setstealthmode", "on"}).status, 0);
    EXPECT_EQ(security().firewall, (SecurityState::Firewall{1, true}));
    EXPECT_EQ(run("/usr/libexec/ApplicationFirewall/socketfilterfw", {"--getglobalstate"}).out,
              "Firewall is enabled. (State = 1)\n");

    EXPECT_EQ(run("/usr/libexec/ApplicationFirewall/socketfilterfw", {"--setglobalstate", "maybe"}).status,
              SystemTool::exitUsage);
    EXPECT_EQ(security().firewall, (SecurityState::Firewall{1, true}));
}

TEST_F(StandInToolsTests, GatekeeperReportsOffWithAFailureStatus) {
    SecurityState state;
    state.gatekeeper = false;
    builder.setSecurity(state);
    const Outcome off = run("/usr/sbin/spctl", {"--status"});
    EXPECT_EQ(off.status, 1);
    EXPECT_EQ(off.out, "assessments disabled\n");
    EXPECT_EQ(run("/usr/sbin/spctl", {"--global-enable"}).status, 0);
    const Outcome on = run("/usr/sbin/spctl", {"--status"});
    EXPECT_EQ(on.status, 0);
    EXPECT_EQ(on.out, "assessments enabled\n");
}

TEST_F(StandInToolsTests, DefaultsWritesIntoThePathDomainKeepingOtherKeys) {
    MacBuilder::SoftwareUpdate settings;
    settings.keys = {{"AutomaticCheckEnabled", false}, {"AutomaticDownload", false}};
    builder.setSoftwareUpdate(settings);
    const std::string domain = "/Library/Preferences/com.apple.SoftwareUpdate";

    EXPECT_EQ(run("/usr/bin/defaults", {"write", domain, "AutomaticCheckEnabled", "-bool", "true"}).status,
              0);
    PlistFormat format{};
    const auto plist = PlistValue::readFromFile(builder.hostPath(domain + ".plist"), 1 << 20, &format);
    EXPECT_EQ(plist.booleanForKey("AutomaticCheckEnabled"), true);
    EXPECT_EQ(plist.booleanForKey("AutomaticDownload"), false);
    EXPECT_EQ(format, PlistFormat::binary);
    EXPECT_EQ(run("/usr/bin/defaults", {"read", domain, "AutomaticCheckEnabled"}).out, "1\n");

    EXPECT_EQ(run("/usr/bin/defaults", {"write", domain, "X", "-bool", "perhaps"}).status, 1);
    EXPECT_EQ(run("/usr/bin/defaults", {"write", "com.apple.SoftwareUpdate", "X", "-bool", "true"}).status,
              1);
    EXPECT_EQ(run("/usr/bin/defaults", {"read", domain, "Missing"}).status, 1);
}

TEST_F(StandInToolsTests, SoftwareUpdateListStampsTheLastCheck) {
    MacBuilder::SoftwareUpdate settings;
    settings.recommendedUpdates = {{"MSU_UPDATE_1", "061-1", "macOS 27.1", "27.1", std::nullopt}};
    builder.setSoftwareUpdate(settings);
    const Outcome listed = run("/usr/sbin/softwareupdate", {"--list"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("* Label: MSU_UPDATE_1\n\tTitle: macOS 27.1, Version: 27.1"), std::string::npos)
        << listed.out;
    const auto plist = PlistValue::readFromFile(
        builder.hostPath("/Library/Preferences/com.apple.SoftwareUpdate.plist"), 1 << 20);
    ASSERT_NE(plist.get("LastSuccessfulDate"), nullptr);
    EXPECT_GT(plist.get("LastSuccessfulDate")->date()->secondsSinceReferenceDate, 0);
}

TEST_F(StandInToolsTests, XProtectVersionAndUpdate) {
    SecurityState state;
    state.xprotect = {"5272", 60};
    builder.setSecurity(state);
    EXPECT_EQ(
        run("/usr/bin/xprotect", {"version", "--json"}).out,
        "{\"xprotect_bundle_version\":\"5272\",\"xprotect_bundle_install_date\":\"2001-01-01T00:01:00Z\"}\n");
    EXPECT_EQ(run("/usr/bin/xprotect", {"update"}).status, 0);
    EXPECT_EQ(security().xprotect.version, "5273");
    EXPECT_GT(security().xprotect.installDate, 60);
}

TEST_F(StandInToolsTests, BackgroundTaskDump) {
    BackgroundTaskState btm;
    btm.users.push_back({501,
                         {{"Foo",
                           "app",
                           {"enabled", "allowed"},
                           "2.com.example.foo",
                           std::nullopt,
                           "file:///Applications/Foo.app/",
                           std::nullopt,
                           "com.example.foo",
                           "TEAM123456",
                           std::nullopt},
                          {"Foo Agent",
                           "agent",
                           {"enabled", "allowed"},
                           "16.com.example.foo.agent",
                           std::nullopt,
                           "Contents/Library/LaunchAgents/com.example.foo.agent.plist",
                           "Contents/MacOS/agent",
                           "com.example.foo.agent",
                           std::nullopt,
                           "2.com.example.foo"}}});
    StateFile::write(builder.root(), BackgroundTaskState::fileName, btm.toJson());
    const Outcome dump = run("/usr/bin/sfltool", {"dumpbtm"});
    EXPECT_EQ(dump.status, 0);
    for (const std::string expected : {
             "\n Records for UID 501 : ",
             "\n #1:\n",
             "                 Name: Foo\n",
             "                 Type: app (0x2)\n",
             "          Disposition: [enabled, allowed] (0x3)\n",
             "                  URL: file:///Applications/Foo.app/\n",
             "\n #2:\n",
             "                 Type: agent (0x8)\n",
             "      Executable Path: Contents/MacOS/agent\n",
             "    Parent Identifier: 2.com.example.foo\n",
             "      Team Identifier: (null)\n",
         }) {
        EXPECT_NE(dump.out.find(expected), std::string::npos) << expected << "\n" << dump.out;
    }
    EXPECT_EQ(run("/usr/bin/sfltool", {"dumpbtm", "extra"}).status, SystemTool::exitUsage);

    // Nothing registered: the two sections a Mac always has, without records.
    StateFile::write(builder.root(), BackgroundTaskState::fileName, BackgroundTaskState{}.toJson());
    const std::string empty = run("/usr/bin/sfltool", {"dumpbtm"}).out;
    EXPECT_NE(empty.find(" Records for UID -2 : FFFFEEEE-DDDD-CCCC-BBBB-AAAAFFFFFFFE\n"), std::string::npos) << empty;
    EXPECT_NE(empty.find(" Records for UID 501 : "), std::string::npos) << empty;
    EXPECT_EQ(empty.find(" #1:"), std::string::npos) << empty;
}

TEST_F(StandInToolsTests, FaultSwitchesTakeTheCallOverAndChangeNothing) {
    nlohmann::ordered_json faults;
    faults["socketfilterfw --setglobalstate"] = {{"exitCode", 7}, {"stderr", "kaputt\n"}};
    faults["socketfilterfw"] = {{"stdout", "garbage\n"}};
    StateFile::write(builder.root(), ToolFaults::fileName, faults);
    SecurityState state;
    state.firewall = {0, false};
    builder.setSecurity(state);

    const Outcome set = run("/usr/libexec/ApplicationFirewall/socketfilterfw", {"--setglobalstate", "on"});
    EXPECT_EQ(set.status, 7);
    EXPECT_EQ(set.err, "kaputt\n");
    EXPECT_EQ(security().firewall.globalState, 0);

    const Outcome get = run("/usr/libexec/ApplicationFirewall/socketfilterfw", {"--getglobalstate"});
    EXPECT_EQ(get.status, 0);
    EXPECT_EQ(get.out, "garbage\n");

    // Other tools run as usual.
    EXPECT_EQ(run("/usr/sbin/spctl", {"--status"}).out, "assessments enabled\n");
}

TEST_F(StandInToolsTests, BrokenStateFileIsAFailureWithAMessage) {
    std::ofstream(StateFile::path(builder.root(), SecurityState::fileName)) << "{ not json";
    const Outcome outcome = run("/usr/sbin/spctl", {"--status"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.err.starts_with("spctl: ")) << outcome.err;
}

TEST_F(StandInToolsTests, EveryCallIsLogged) {
    run("/usr/sbin/spctl", {"--status"});
    run("/bin/launchctl", {"print", "system/x y"});
    std::ifstream log(StateFile::path(builder.root(), StandInTools::callLogFileName));
    std::string first;
    std::string second;
    std::getline(log, first);
    std::getline(log, second);
    EXPECT_EQ(first, R"({"tool":"/usr/sbin/spctl","arguments":["--status"]})");
    EXPECT_EQ(second, R"({"tool":"/bin/launchctl","arguments":["print","system/x y"]})");
}

}  // namespace
}  // namespace velmora::sim
