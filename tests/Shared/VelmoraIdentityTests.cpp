/*
 * Pins the code-signing requirement strings built by VelmoraIdentity, the identity names that must
 * agree with one another, and the helper's XPC interface: its protocol version, its twelve
 * selectors in order, and the argument and reply kinds of some operations.
 */
#include "Shared/VelmoraIdentity.hpp"

#include <gtest/gtest.h>

#include "Shared/HelperXPC.hpp"

namespace velmora::shared {
namespace {

TEST(VelmoraIdentityTests, RequirementsEmbedIdentifierAndTeam) {
    const std::string team(VelmoraIdentity::teamIdentifier);
    // The team identifier must be exactly ten characters long.
    EXPECT_EQ(team.size(), 10u);
    EXPECT_EQ(VelmoraIdentity::helperCodeRequirement(),
              "anchor apple generic and identifier \"de.quenlid.Velmora.Helper\" and certificate "
              "leaf[subject.OU] = \"" +
                  team + "\"");
    // The helper requirement is just the generic builder applied to the helper identifier and the
    // team.
    EXPECT_EQ(VelmoraIdentity::codeRequirement("de.quenlid.Velmora.Helper", team),
              VelmoraIdentity::helperCodeRequirement());
    EXPECT_EQ(
        VelmoraIdentity::appCodeRequirement(),
        "anchor apple generic and identifier \"de.quenlid.Velmora\" and certificate leaf[subject.OU] = \"" +
            team + "\"");
}

TEST(VelmoraIdentityTests, ClientRequirementAddsDeveloperIdAndForbidsDebugging) {
    // The client requirement is the app requirement with further clauses appended, two certificate
    // field checks and a ban on the get-task-allow entitlement, so it is never weaker than the app
    // requirement alone.
    EXPECT_EQ(VelmoraIdentity::clientCodeRequirement(),
              VelmoraIdentity::appCodeRequirement() +
                  " and certificate 1[field.1.2.840.113635.100.6.2.6] exists and certificate "
                  "leaf[field.1.2.840.113635.100.6.1.13] exists and "
                  "!(entitlement[\"com.apple.security.get-task-allow\"] exists)");
}

TEST(VelmoraIdentityTests, NamesThatMustAgree) {
    // The logging subsystem must equal the app bundle identifier, and the Mach service name the
    // helper bundle identifier.
    EXPECT_EQ(VelmoraIdentity::subsystem, VelmoraIdentity::appBundleIdentifier);
    EXPECT_EQ(VelmoraIdentity::helperMachServiceName, VelmoraIdentity::helperBundleIdentifier);
    EXPECT_EQ(VelmoraIdentity::helperPlistName, "de.quenlid.Velmora.Helper.plist");
}

TEST(HelperXPCTests, InterfaceListsTheTwelveOperationsInProtocolOrder) {
    EXPECT_EQ(HelperXPC::protocolVersion, 2);
    const auto interface = HelperXPC::makeInterface();
    const std::vector<std::string_view> expected{
        "protocolVersionWithReply:",
        "dumpBTMWithReply:",
        "setEnabledWithPlistPath:enabled:reply:",
        "bootoutWithPlistPath:reply:",
        "bootstrapWithPlistPath:reply:",
        "removePlistWithPath:reply:",
        "restorePlistWithBackupPath:reply:",
        "enableFirewallWithReply:",
        "enableStealthModeWithReply:",
        "enableGatekeeperWithReply:",
        "enableAutomaticUpdatesWithReply:",
        "updateXProtectWithReply:",
    };
    // Size first, so the loop below cannot read past the end.
    ASSERT_EQ(interface.operations.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(interface.operations[i].selector, expected[i]);
    }
}

TEST(HelperXPCTests, OperationShapes) {
    using enum HelperXPC::ValueKind;
    const auto interface = HelperXPC::makeInterface();
    const auto* setEnabled = interface.operation("setEnabledWithPlistPath:enabled:reply:");
    ASSERT_NE(setEnabled, nullptr);
    // setEnabled takes a string and a boolean and replies with one optional string.
    EXPECT_EQ(setEnabled->arguments, (std::vector{string, boolean}));
    EXPECT_EQ(setEnabled->reply, (std::vector{optionalString}));
    EXPECT_EQ(interface.operation("removePlistWithPath:reply:")->reply,
              (std::vector{optionalString, optionalString}));
    EXPECT_EQ(interface.operation("protocolVersionWithReply:")->reply, (std::vector{integer}));
    // Lookup matches the full selector exactly: a name without its colon suffix, or an empty
    // string, finds nothing.
    EXPECT_EQ(interface.operation("protocolVersion"), nullptr);
    EXPECT_EQ(interface.operation(""), nullptr);
}

}  // namespace
}  // namespace velmora::shared
