/*
 * Drives HelperXPCExport with a service stub whose every operation replies at once, to test
 * selector dispatch and argument checking. The stub builds each reply from the operation's name
 * and arguments, so a misrouted selector or a dropped argument shows up in the reply text. One
 * test sends each selector with valid arguments and checks both the exact reply and its fit to the
 * reply shape the interface declares. The other sends unknown selectors and arguments of the wrong
 * count, type or order, and expects handle to refuse without ever calling the reply.
 */
#include "Shared/HelperXPCExport.hpp"

#include <gtest/gtest.h>

namespace velmora::shared {
namespace {

using support::Json;

// Answers every operation at once with a reply that names the operation and its arguments.
class EchoingService final : public VelmoraHelperXPC {
  public:
    void protocolVersion(VersionReply reply) override { reply(2); }
    // Result replies have two slots; here the text goes in the first slot, and removePlist uses
    // the second, so a swapped order would fail.
    void dumpBTM(ResultReply reply) override { reply("dump", std::nullopt); }
    // The an or aus suffix shows that the bool argument reached the operation.
    void setEnabled(const std::string& path, bool enabled, ErrorReply reply) override {
        reply("setEnabled " + path + (enabled ? " an" : " aus"));
    }
    void bootout(const std::string& path, ErrorReply reply) override { reply("bootout " + path); }
    void bootstrap(const std::string& path, ErrorReply reply) override { reply("bootstrap " + path); }
    // Puts the text in the second slot, unlike dumpBTM and restorePlist, so both reply positions
    // get tested.
    void removePlist(const std::string& path, ResultReply reply) override {
        reply(std::nullopt, "remove " + path);
    }
    void restorePlist(const std::string& path, ResultReply reply) override {
        reply("restore " + path, std::nullopt);
    }
    void enableFirewall(ErrorReply reply) override { reply("enableFirewall"); }
    void enableStealthMode(ErrorReply reply) override { reply("enableStealthMode"); }
    void enableGatekeeper(ErrorReply reply) override { reply("enableGatekeeper"); }
    // Replies with no error, which gives the one case whose reply is a lone null.
    void enableAutomaticUpdates(ErrorReply reply) override { reply(std::nullopt); }
    void updateXProtect(ErrorReply reply) override { reply("updateXProtect"); }
};

TEST(HelperXPCExportTests, EachSelectorReachesItsOperationAndRepliesInItsShape) {
    // The exported object and the shape check below each build their own interface from
    // makeInterface.
    HelperXPCExport exported(HelperXPC::makeInterface(), std::make_shared<EchoingService>());
    const std::vector<std::tuple<const char*, Json, Json>> cases = {
        {"protocolVersionWithReply:", Json::array(), Json::array({2})},
        {"dumpBTMWithReply:", Json::array(), Json::array({"dump", nullptr})},
        {"setEnabledWithPlistPath:enabled:reply:", Json::array({"/p", false}),
         Json::array({"setEnabled /p aus"})},
        {"bootoutWithPlistPath:reply:", Json::array({"/p"}), Json::array({"bootout /p"})},
        {"bootstrapWithPlistPath:reply:", Json::array({"/p"}), Json::array({"bootstrap /p"})},
        {"removePlistWithPath:reply:", Json::array({"/p"}), Json::array({nullptr, "remove /p"})},
        {"restorePlistWithBackupPath:reply:", Json::array({"/b"}), Json::array({"restore /b", nullptr})},
        {"enableFirewallWithReply:", Json::array(), Json::array({"enableFirewall"})},
        {"enableStealthModeWithReply:", Json::array(), Json::array({"enableStealthMode"})},
        {"enableGatekeeperWithReply:", Json::array(), Json::array({"enableGatekeeper"})},
        {"enableAutomaticUpdatesWithReply:", Json::array(), Json::array({nullptr})},
        {"updateXProtectWithReply:", Json::array(), Json::array({"updateXProtect"})},
    };
    const auto interface = HelperXPC::makeInterface();
    for (const auto& [selector, arguments, expected] : cases) {
        SCOPED_TRACE(selector);
        std::optional<Json> replied;
        // handle returns true when it accepts the request; the callback stores the JSON array of
        // reply values.
        EXPECT_TRUE(exported.handle(selector, arguments, [&](Json values) { replied = std::move(values); }));
        EXPECT_EQ(replied, expected);
        // Checks the reply against the reply shape the operation declares, not just against the
        // expected literal.
        EXPECT_TRUE(helperXPCValuesMatch(interface.operation(selector)->reply, *replied));
    }
}

TEST(HelperXPCExportTests, RequestsOutsideTheInterfaceAreRefused) {
    HelperXPCExport exported(HelperXPC::makeInterface(), std::make_shared<EchoingService>());
    // Covers an unknown and an empty selector, an extra, missing or null argument, a number where
    // a bool is expected and arguments in swapped order.
    const std::vector<std::pair<const char*, Json>> cases = {
        {"removePlist:", Json::array({"/p"})},
        {"", Json::array()},
        {"protocolVersionWithReply:", Json::array({1})},
        {"bootoutWithPlistPath:reply:", Json::array()},
        {"bootoutWithPlistPath:reply:", Json::array({nullptr})},
        {"bootoutWithPlistPath:reply:", Json::array({"/p", "/q"})},
        {"setEnabledWithPlistPath:enabled:reply:", Json::array({"/p", 1})},
        {"setEnabledWithPlistPath:enabled:reply:", Json::array({true, "/p"})},
    };
    for (const auto& [selector, arguments] : cases) {
        SCOPED_TRACE(std::string(selector) + " " + arguments.dump());
        bool replied = false;
        // A refused request must return false and never call the reply callback.
        EXPECT_FALSE(exported.handle(selector, arguments, [&](Json) { replied = true; }));
        EXPECT_FALSE(replied);
    }
}

}  // namespace
}  // namespace velmora::shared
