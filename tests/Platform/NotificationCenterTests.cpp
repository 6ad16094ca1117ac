#include "Platform/NotificationCenter.hpp"

#include <gtest/gtest.h>

#include "Simulator/MacBuilder.hpp"
#include "Simulator/StateFile.hpp"
#include "tests/Simulator/TemporaryFolder.hpp"

namespace velmora::platform {
namespace {

TEST(NotificationCenterTests, BodyMarkupIsEscaped) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain text", "plain text"},
        {"Tom & Jerry", "Tom &amp; Jerry"},
        {"<b>fett</b>", "&lt;b&gt;fett&lt;/b&gt;"},
        {"&amp;", "&amp;amp;"},
        {"<a href=\"file:///etc\">x</a>", "&lt;a href=\"file:///etc\"&gt;x&lt;/a&gt;"},
        {"", ""},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(escapeBodyMarkup(text), escaped) << text;
    }
}

TEST(NotificationCenterTests, UnreadableSettingsAndTheHostRoot) {
    TemporaryFolder folder;
    sim::MacBuilder::Options options;
    options.toolLinks = false;
    sim::MacBuilder(folder / "mac", options).flush();
    sim::writeHostFile(sim::StateFile::path(folder / "mac", "notifications.json"), "{kein JSON");
    SimulatedNotificationCenter broken(std::make_shared<const SystemRoot>(folder / "mac"),
                                       "de.quenlid.Velmora", "Velmora", nullptr);
    EXPECT_EQ(broken.authorizationStatus(), NotificationCenter::notDetermined);
    const auto answer = broken.requestAuthorization(7);
    EXPECT_FALSE(answer.granted);
    ASSERT_TRUE(answer.error);
    EXPECT_NE(answer.error->find("kein gültiges JSON"), std::string::npos) << *answer.error;

    // On the host itself the desktop asks nobody, and nothing is written below "/".
    SimulatedNotificationCenter host(std::make_shared<const SystemRoot>("/"), "de.quenlid.Velmora", "Velmora",
                                     nullptr);
    EXPECT_EQ(host.authorizationStatus(), NotificationCenter::authorized);
    EXPECT_EQ(host.requestAuthorization(7), (NotificationAuthorizationAnswer{true, std::nullopt}));
    EXPECT_EQ(host.add({"E", {}}), "Kein Benachrichtigungsdienst erreichbar");
    EXPECT_FALSE(std::filesystem::exists("/.simulator/notifications.jsonl"));
}

}  // namespace
}  // namespace velmora::platform
