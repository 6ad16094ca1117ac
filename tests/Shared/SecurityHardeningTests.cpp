/*
 * Checks SecurityHardeningSteps without running any tool: the time budget of each hardening, the
 * read-back queries and their interpreters, the exact command line of each step, and the raw names
 * of the enum cases.
 */
#include "Shared/SecurityHardening.hpp"

#include <gtest/gtest.h>

namespace velmora::shared {
namespace {

using namespace std::chrono_literals;
using Steps = SecurityHardeningSteps;

TEST(SecurityHardeningTests, BudgetsPerCase) {
    const std::vector<std::pair<SecurityHardening, std::chrono::nanoseconds>> expected{
        {SecurityHardening::enableFirewall, 64s},   {SecurityHardening::enableStealthMode, 64s},
        {SecurityHardening::enableGatekeeper, 64s}, {SecurityHardening::enableAutomaticUpdates, 160s},
        {SecurityHardening::updateXProtect, 122s},
    };
    // Comparing against allCases makes a newly added enum case fail here until it gets an expected
    // budget.
    ASSERT_EQ(support::allCases<SecurityHardening>().size(), expected.size());
    for (const auto& [hardening, budget] : expected) {
        // timeout() is the budget of the whole hardening, separate from commandTimeout(), the
        // limit for a single command checked below.
        EXPECT_EQ(Steps::timeout(hardening), budget) << support::rawValue(hardening);
    }
    EXPECT_EQ(Steps::commandTimeout(SecurityHardening::updateXProtect), 120s);
    EXPECT_EQ(Steps::commandTimeout(SecurityHardening::enableGatekeeper), 30s);
}

TEST(SecurityHardeningTests, ReadBacks) {
    // Automatic updates and XProtect have no read-back, so stateQuery gives an empty result for
    // them.
    EXPECT_FALSE(Steps::stateQuery(SecurityHardening::enableAutomaticUpdates));
    EXPECT_FALSE(Steps::stateQuery(SecurityHardening::updateXProtect));

    const auto firewall = Steps::stateQuery(SecurityHardening::enableFirewall);
    ASSERT_TRUE(firewall);
    EXPECT_EQ(firewall->invocation.commandLine(),
              "/usr/libexec/ApplicationFirewall/socketfilterfw --getglobalstate");
    // State 1 reads as enabled.
    EXPECT_EQ(firewall->interpret("Firewall is enabled. (State = 1)\n"), true);

    const auto stealth = Steps::stateQuery(SecurityHardening::enableStealthMode);
    ASSERT_TRUE(stealth);
    EXPECT_EQ(stealth->interpret("Firewall stealth mode is off\n"), false);

    const auto gatekeeper = Steps::stateQuery(SecurityHardening::enableGatekeeper);
    ASSERT_TRUE(gatekeeper);
    EXPECT_EQ(gatekeeper->invocation.commandLine(), "/usr/sbin/spctl --status");
    // Unrecognised Gatekeeper text gives nullopt, not false.
    EXPECT_EQ(gatekeeper->interpret("something else"), std::nullopt);
}

TEST(SecurityHardeningTests, Commands) {
    EXPECT_EQ(Steps::invocations(SecurityHardening::enableGatekeeper).at(0).commandLine(),
              "/usr/sbin/spctl --global-enable");
    EXPECT_EQ(Steps::invocations(SecurityHardening::enableFirewall).at(0).commandLine(),
              "/usr/libexec/ApplicationFirewall/socketfilterfw --setglobalstate on");
    EXPECT_EQ(Steps::invocations(SecurityHardening::enableStealthMode).at(0).commandLine(),
              "/usr/libexec/ApplicationFirewall/socketfilterfw --setstealthmode on");
    EXPECT_EQ(Steps::invocations(SecurityHardening::updateXProtect).at(0).commandLine(),
              "/usr/bin/xprotect update");

    // One defaults write per key, in the order of automaticUpdateKeys, each setting the key to
    // -bool true in the SoftwareUpdate domain, named without .plist.
    const auto writes = Steps::invocations(SecurityHardening::enableAutomaticUpdates);
    const std::vector<std::string> keys{"AutomaticCheckEnabled", "AutomaticDownload", "CriticalUpdateInstall",
                                        "ConfigDataInstall", "AutomaticallyInstallMacOSUpdates"};
    ASSERT_EQ(writes.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(writes[i], (Steps::Invocation{"/usr/bin/defaults",
                                                {"write", "/Library/Preferences/com.apple.SoftwareUpdate",
                                                 keys[i], "-bool", "true"}}));
    }
    // For automatic updates the step count equals its five writes.
    EXPECT_EQ(Steps::stepCount(SecurityHardening::enableAutomaticUpdates), 5);
    EXPECT_EQ(Steps::stepCount(SecurityHardening::enableFirewall), 2);
}

TEST(SecurityHardeningTests, RawValuesAreTheCaseNames) {
    EXPECT_EQ(support::rawValue(SecurityHardening::enableAutomaticUpdates), "enableAutomaticUpdates");
    EXPECT_EQ(support::parseRawValue<SecurityHardening>("updateXProtect"), SecurityHardening::updateXProtect);
    // Raw values parse case-sensitively: a capital first letter does not match.
    EXPECT_EQ(support::parseRawValue<SecurityHardening>("UpdateXProtect"), std::nullopt);
}

}  // namespace
}  // namespace velmora::shared
