/*
 * Tests the simulated notification center: how body text is escaped, how an unreadable settings
 * file and the host's own root are handled, and how the first authorization request is decided.
 * Each test builds a simulated Mac in a temporary folder with MacBuilder. It may write a consent
 * setting or the app's own stored answer into that Mac's state files. It then drives a
 * SimulatedNotificationCenter and reads back the prompt log and the simulator's notice lines
 * through the helpers in MacScreenRecords.hpp.
 */
#include "Platform/NotificationCenter.hpp"

#include <gtest/gtest.h>

#include "Platform/MacScreen.hpp"
#include "Simulator/MacBuilder.hpp"
#include "Simulator/NotificationSettings.hpp"
#include "Simulator/StateFile.hpp"
#include "Support/Log.hpp"
#include "tests/Platform/MacScreenRecords.hpp"
#include "tests/Simulator/TemporaryFolder.hpp"

namespace velmora::platform {
namespace {

TEST(NotificationCenterTests, BodyMarkupIsEscaped) {
    // Each pair is input and expected output. The "&amp;" case shows that an existing entity is
    // escaped again rather than passed through, and the empty string must stay empty.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain text", "plain text"},
        {"Tom & Jerry", "Tom &amp; Jerry"},
        {"<b>fett</b>", "&lt;b&gt;fett&lt;/b&gt;"},
        {"&amp;", "&amp;amp;"},
        {"<a href=\"file:///etc\">x</a>", "&lt;a href=\"file:///etc\"&gt;x&lt;/a&gt;"},
        {"", ""},
    };
    for (const auto& [text, escaped] : cases) {
        // Streaming the input names the failing case in the test output.
        EXPECT_EQ(escapeBodyMarkup(text), escaped) << text;
    }
}

TEST(NotificationCenterTests, UnreadableSettingsAndTheHostRoot) {
    TemporaryFolder folder;
    sim::MacBuilder::Options options;
    options.toolLinks = false;
    sim::MacBuilder(folder / "mac", options).flush();
    // Replaces notifications.json with text that is not JSON, so reading it fails. The status then
    // stays notDetermined, and a request is refused with an error that quotes the parse problem.
    sim::writeHostFile(sim::StateFile::path(folder / "mac", "notifications.json"), "{kein JSON");
    SimulatedNotificationCenter broken(std::make_shared<const SystemRoot>(folder / "mac"),
                                       "de.quenlid.Velmora", "Velmora", nullptr);
    EXPECT_EQ(broken.authorizationStatus(), NotificationCenter::notDetermined);
    const auto answer = broken.requestAuthorization(7);
    EXPECT_FALSE(answer.granted);
    ASSERT_TRUE(answer.error);
    // Only a fragment of the message is matched, so the wording around it may change.
    EXPECT_NE(answer.error->find("kein gültiges JSON"), std::string::npos) << *answer.error;

    // On the host itself the desktop asks nobody, and nothing is written below "/".
    SimulatedNotificationCenter host(std::make_shared<const SystemRoot>("/"), "de.quenlid.Velmora", "Velmora",
                                     nullptr);
    EXPECT_EQ(host.authorizationStatus(), NotificationCenter::authorized);
    EXPECT_EQ(host.requestAuthorization(7), (NotificationAuthorizationAnswer{true, std::nullopt}));
    // add returns failure text rather than a status, and the exact text is pinned here.
    EXPECT_EQ(host.add({"E", {}}), "Kein Benachrichtigungsdienst erreichbar");
    // This checks the host's real filesystem: no simulator state folder may appear below the host
    // root.
    EXPECT_FALSE(std::filesystem::exists("/.simulator/notifications.jsonl"));
}

TEST(NotificationCenterTests, TheFirstRequestIsAnsweredByTheAppsOwnAnswerElseTheMacsConsentSetting) {
    struct Case {
        const char* name;
        std::optional<std::string> setting;
        std::optional<bool> ownAnswer;
        bool granted;
        std::int64_t status;
        std::string answered;
    };
    // Each case gives the Mac's consent setting, the app's own stored answer, and the expected
    // grant, status and logged answer. An own answer wins over the setting in both directions, and
    // with no setting at all the Mac allows.
    const std::vector<Case> cases{
        {"nichts eingestellt", std::nullopt, std::nullopt, true, NotificationCenter::authorized, "allow"},
        {"Mac lehnt ab", "deny", std::nullopt, false, NotificationCenter::denied, "deny"},
        {"offen gelassen", "unanswered", std::nullopt, false, NotificationCenter::notDetermined,
         "unanswered"},
        {"eigene Antwort vor dem Mac", "deny", true, true, NotificationCenter::authorized, "allow"},
        {"eigene Ablehnung vor dem Mac", "allow", false, false, NotificationCenter::denied, "deny"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case keeps prompt logs and settings from carrying over between cases.
        TemporaryFolder folder;
        sim::MacBuilder::Options options;
        options.toolLinks = false;
        sim::MacBuilder(folder / "mac", options).flush();
        if (c.setting) {
            sim::StateFile::write(folder / "mac", MacScreen::consentFileName,
                                  nlohmann::ordered_json{{"answer", *c.setting}});
        }
        if (c.ownAnswer) {
            sim::NotificationSettings::setAnswer(folder / "mac", "de.quenlid.Velmora", *c.ownAnswer);
        }
        SimulatedNotificationCenter center(std::make_shared<const SystemRoot>(folder / "mac"),
                                           "de.quenlid.Velmora", "Velmora", nullptr);
        // Created before the first request so the notices of both requests are captured.
        support::LogCapture capture;
        const auto first = center.requestAuthorization(7);
        EXPECT_EQ(first, (NotificationAuthorizationAnswer{c.granted, std::nullopt}))
            << first.error.value_or("");
        EXPECT_EQ(center.authorizationStatus(), c.status);
        // Asked once more: a decision answers alone, an open prompt is shown again.
        center.requestAuthorization(7);
        const auto prompts = testing::shownPrompts(folder / "mac");
        // With a decision, the second request is answered from the stored answer and logs nothing
        // new. An open prompt is logged again, so notDetermined yields two entries.
        ASSERT_EQ(prompts.size(), c.status == NotificationCenter::notDetermined ? 2u : 1u);
        EXPECT_EQ(prompts[0]["prompt"], "notifications");
        EXPECT_EQ(prompts[0]["client"], "de.quenlid.Velmora");
        // Only the first logged entry is checked field by field.
        EXPECT_EQ(prompts[0]["answer"], c.answered);
        const auto told = testing::screenLines(capture);
        for (const std::string& line : told) {
            EXPECT_TRUE(
                line.starts_with("Simulierter Mac: Ein Mac fragt jetzt: „Velmora“ möchte "
                                 "Mitteilungen senden."))
                << line;
        }
        // One notice line per logged prompt ties what the screen would show to what was recorded.
        EXPECT_EQ(told.size(), prompts.size());
    }
}

}  // namespace
}  // namespace velmora::platform
