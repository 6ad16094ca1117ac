/*
 * Runs the real hardening command sequences from SecurityHardeningSteps through
 * ProcessCommandRunner against a simulated Mac built by MacBuilder, then reads each setting back
 * with its state query. The fixture builds the Mac in a temporary folder for each test, with the
 * firewall and Gatekeeper off, so every read-back starts at false. harden() runs each invocation
 * in turn and requires exit 0; readBack() runs the query and hands its standard output to the
 * query's interpreter. Faults written to the ToolFaults state file make a simulated tool hang,
 * ignore SIGTERM or print unexpected text.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "Platform/SystemRoot.hpp"
#include "Shared/ProcessCommandRunner.hpp"
#include "Shared/SecurityHardening.hpp"
#include "Shared/SoftwareUpdateKey.hpp"
#include "Simulator/MacBuilder.hpp"
#include "Simulator/Tools/ToolFaults.hpp"

namespace velmora::shared {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Steps = SecurityHardeningSteps;

// The hardening programs run for real against the stand-in tools of a simulated Mac.
class SecurityHardeningReadBackTests : public ::testing::Test {
  protected:
    // Members initialise in declaration order: folder first, then builder, which needs folder,
    // then runner, which needs builder.root().
    SecurityHardeningReadBackTests()
        : folder(fs::temp_directory_path() /
                 ("velmora-hardening-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          builder(makeBuilder(folder)),
          runner(std::make_shared<platform::SystemRoot>(builder.root()), 300ms) {
        sim::SecurityState state;
        // Firewall state 0 without stealth mode plus Gatekeeper off makes all three read-backs
        // begin at false.
        state.firewall = {0, false};
        state.gatekeeper = false;
        builder.setSecurity(state);
    }
    ~SecurityHardeningReadBackTests() override { fs::remove_all(folder); }

    static sim::MacBuilder makeBuilder(const fs::path& folder) {
        // The MacBuilder constructor refuses a folder that already holds a Mac, so leftovers from
        // a crashed run are cleared first.
        fs::remove_all(folder);
        sim::MacBuilder::Options options;
        // VELMORA_BINARY_DIR comes from the build; the simulated Mac's tools run this systool
        // binary.
        options.systool = fs::path(VELMORA_BINARY_DIR) / "Simulator" / "velmora-systool";
        return sim::MacBuilder(folder, options);
    }

    std::optional<bool> readBack(SecurityHardening hardening) {
        const auto query = Steps::stateQuery(hardening);
        const auto result = runner.run(query->invocation.executable, query->invocation.arguments,
                                       Steps::commandTimeout(hardening));
        // query is dereferenced unchecked, so only hardenings that have a state query may be
        // passed; nullopt from interpret means the output was not recognised.
        return query->interpret(result.standardOutput);
    }

    void harden(SecurityHardening hardening) {
        for (const auto& invocation : Steps::invocations(hardening)) {
            const auto result =
                runner.run(invocation.executable, invocation.arguments, Steps::commandTimeout(hardening));
            // ASSERT in a void helper returns only from harden(); the calling test carries on.
            ASSERT_EQ(result.exitCode, 0) << invocation.commandLine() << ": " << result.standardError;
        }
    }

    fs::path folder;
    sim::MacBuilder builder;
    ProcessCommandRunner runner;
};

TEST_F(SecurityHardeningReadBackTests, EachSettingReadsOffThenOnAfterItsCommands) {
    for (const auto hardening : {SecurityHardening::enableFirewall, SecurityHardening::enableStealthMode,
                                 SecurityHardening::enableGatekeeper}) {
        SCOPED_TRACE(std::string(support::rawValue(hardening)));
        EXPECT_EQ(readBack(hardening), false);
        harden(hardening);
        EXPECT_EQ(readBack(hardening), true);
    }
}

TEST_F(SecurityHardeningReadBackTests, AutomaticUpdatesWriteAllFiveKeys) {
    sim::MacBuilder::SoftwareUpdate settings;
    // Only two keys exist beforehand, both false; the check below needs all five true, so absent
    // keys must be created as well as flipped.
    settings.keys = {{"AutomaticCheckEnabled", false}, {"ConfigDataInstall", false}};
    builder.setSoftwareUpdate(settings);
    harden(SecurityHardening::enableAutomaticUpdates);
    const auto plist = support::PlistValue::readFromFile(
        builder.hostPath("/Library/Preferences/com.apple.SoftwareUpdate.plist"), 1 << 20);
    for (auto key : automaticUpdateKeys) {
        EXPECT_EQ(plist.booleanForKey(support::rawValue(key)), true) << support::rawValue(key);
    }
}

TEST_F(SecurityHardeningReadBackTests, GatekeeperOffComesWithExitStatusOne) {
    const auto query = Steps::stateQuery(SecurityHardening::enableGatekeeper);
    // No limit is passed, so the runner's default applies.
    const auto result = runner.run(query->invocation.executable, query->invocation.arguments);
    // spctl reports Gatekeeper off with status 1; the runner returns it as a result instead of
    // throwing, and stdout still decides.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(query->interpret(result.standardOutput), false);
}

TEST_F(SecurityHardeningReadBackTests, HangingToolIsTerminatedThenKilled) {
    nlohmann::ordered_json faults;
    // Faults are keyed by tool name plus arguments; hang together with ignoreSigterm forces the
    // path through the grace period to SIGKILL.
    faults["socketfilterfw --getglobalstate"] = {{"hang", true}, {"ignoreSigterm", true}};
    sim::StateFile::write(builder.root(), sim::ToolFaults::fileName, faults);
    const auto query = Steps::stateQuery(SecurityHardening::enableFirewall);
    const auto start = std::chrono::steady_clock::now();
    try {
        // Long enough for the tool to have set up its SIGTERM handling even on a loaded machine;
        // a shorter limit could terminate it before it starts ignoring the signal.
        runner.run(query->invocation.executable, query->invocation.arguments, 1500ms);
        FAIL() << "no time-out";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.kind(), CommandError::Kind::timedOut);
        EXPECT_STREQ(error.what(),
                     "/usr/libexec/ApplicationFirewall/socketfilterfw lieferte nach 1,5 s kein Ergebnis");
    }
    // The grace period of 300 ms passed before the kill.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1800ms);
}

TEST_F(SecurityHardeningReadBackTests, UnrecognisedReadBackOutput) {
    nlohmann::ordered_json faults;
    faults["spctl --status"] = {{"stdout", "assessments perhaps\n"}};
    sim::StateFile::write(builder.root(), sim::ToolFaults::fileName, faults);
    // Text matching neither known Gatekeeper form yields nullopt, not false.
    EXPECT_EQ(readBack(SecurityHardening::enableGatekeeper), std::nullopt);
}

}  // namespace
}  // namespace velmora::shared
