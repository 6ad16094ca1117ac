/*
 * Table tests for the parsers that turn tool output into an optional bool (Gatekeeper status,
 * firewall global state, stealth mode), for the firewall line splitter, and for the
 * SoftwareUpdateKey raw names and their JSON coding. In every table, nullopt means the output was
 * not recognised.
 */
#include <gtest/gtest.h>

#include "Shared/GatekeeperStatusOutput.hpp"
#include "Shared/SocketFilterFirewallOutput.hpp"
#include "Shared/SoftwareUpdateKey.hpp"
#include "Support/JsonCoding.hpp"

namespace velmora::shared {
namespace {

// One table row: the raw tool output and the expected reading.
struct Case {
    std::string output;
    std::optional<bool> expected;
};

TEST(GatekeeperStatusOutputTests, WholeTrimmedTextDecides) {
    // Only the exact lowercase text with single spaces counts, after trimming surrounding
    // whitespace; a second line, other casing or a double space leaves it unrecognised.
    const std::vector<Case> cases{
        {"assessments enabled", true},
        {"assessments enabled\n", true},
        {"   assessments disabled\r\n", false},
        {"assessments enabled\nsecond line", std::nullopt},
        {"Assessments enabled", std::nullopt},
        {"assessments  enabled", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GatekeeperStatusOutput::isEnabled(c.output), c.expected) << c.output;
    }
}

TEST(SocketFilterFirewallOutputTests, GlobalState) {
    // Going by these rows, the first line that starts with "Firewall is" after leading whitespace
    // and holds "(State = N)" with N fitting 64 bits decides, and any nonzero N means enabled:
    // State 2 gives true, State 0 gives false. "(State = x) (State = 1)" shows a later match on
    // the same line still counts.
    const std::vector<Case> cases{
        {"Firewall is enabled. (State = 1)\n", true},
        {"Firewall is enabled. (State = 2)", true},
        {"Firewall is disabled. (State = 0)\n", false},
        {"  \tFirewall is enabled. (State = 1)", true},
        // Only lines that begin with "Firewall is" count.
        {"Something (State = 1)\nFirewall is disabled. (State = 0)", false},
        // A counting line without a number is passed over; the next one decides.
        {"Firewall is enabled.\nFirewall is disabled. (State = 0)", false},
        {"Firewallis on (State = 3)", std::nullopt},
        {"Firewall is on (State = )", std::nullopt},
        {"Firewall is on (State=1)", std::nullopt},
        // Too many digits for 64 bits: the line does not count.
        {"Firewall is on (State = 99999999999999999999)\nFirewall is off (State = 0)", false},
        {"Firewall is on (State = x) (State = 1)", true},
        {"Firewall is on\r\nFirewall is on (State = 1)\u2028", true},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SocketFilterFirewallOutput::isGlobalStateEnabled(c.output), c.expected) << c.output;
    }
}

TEST(SocketFilterFirewallOutputTests, StealthMode) {
    // The whole trimmed line must equal the phrase: a trailing period or other casing fails, while
    // any line of the output may be the matching one.
    const std::vector<Case> cases{
        {"Firewall stealth mode is on\n", true},
        {"Firewall stealth mode is off\n", false},
        {"Firewall stealth mode is on   ", true},
        {"\r\nFirewall stealth mode is on\r\n", true},
        {"Firewall is enabled. (State = 1)\nFirewall stealth mode is off", false},
        {"Firewall Stealth Mode is on", std::nullopt},
        {"Firewall stealth mode is on.", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SocketFilterFirewallOutput::isStealthModeEnabled(c.output), c.expected) << c.output;
    }
}

TEST(SocketFilterFirewallOutputTests, LinesDropEmptyPiecesButKeepBlankOnes) {
    // Breaks at \n, \r\n and U+0085: the empty piece between the two \n is dropped, while "  "
    // trims to a kept empty string, giving "a", "", "b", "c".
    EXPECT_EQ(SocketFilterFirewallOutput::lines("a\n\n  \nb\u0085c\r\n"),
              (std::vector<std::string>{"a", "", "b", "c"}));
}

TEST(SoftwareUpdateKeyTests, RawValuesAreExactAndOrdered) {
    using support::parseRawValue;
    EXPECT_EQ(parseRawValue<SoftwareUpdateKey>("AutomaticCheckEnabled"),
              SoftwareUpdateKey::automaticCheckEnabled);
    EXPECT_EQ(parseRawValue<SoftwareUpdateKey>("automaticCheckEnabled"), std::nullopt);
    std::vector<std::string_view> names;
    for (auto key : automaticUpdateKeys) {
        names.push_back(support::rawValue(key));
    }
    // This order matches the order of the defaults writes checked in SecurityHardeningTests.
    EXPECT_EQ(names, (std::vector<std::string_view>{"AutomaticCheckEnabled", "AutomaticDownload",
                                                    "CriticalUpdateInstall", "ConfigDataInstall",
                                                    "AutomaticallyInstallMacOSUpdates"}));
}

// The raw values reach stored snapshots: each key is coded as its raw string, and an unknown one fails.
TEST(SoftwareUpdateKeyTests, CodedAsItsRawString) {
    EXPECT_EQ(support::encodeJson(SoftwareUpdateKey::configDataInstall), support::Json("ConfigDataInstall"));
    EXPECT_EQ(support::decodeJson<SoftwareUpdateKey>(support::Json("AutomaticDownload")),
              SoftwareUpdateKey::automaticDownload);
    // A string differing only in case fails to decode and throws DecodingError.
    EXPECT_THROW(support::decodeJson<SoftwareUpdateKey>(support::Json("automaticDownload")),
                 support::DecodingError);
}

}  // namespace
}  // namespace velmora::shared
