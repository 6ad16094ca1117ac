/*
 * End-to-end tests that run the monitoring engine from MonitoringRig over a simulated Mac in a
 * temporary folder and change its user launch agents on disk. Scans are counted from the captured
 * "monitoring" log lines that begin with "Scan: ". Each wait then holds until the engine's state
 * shows that scan finished with a new check time. Stored events are then read from the rig's
 * store, and posted notifications from its notification fake. waitForScans remembers the last
 * check time it saw, so within one test it must be called with rising counts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "Support/Log.hpp"
#include "tests/Ostrakit/Foundation/TempMac.hpp"
#include "tests/Ostrakit/Monitoring/MonitoringFakes.hpp"
#include "tests/Ostrakit/Monitoring/MonitoringRig.hpp"

namespace ostrakit {
namespace {

using namespace std::chrono_literals;
using velmora::sim::MacBuilder;

struct MonitoringEndToEnd : ::testing::Test {
    testing::TempMac mac;
    // A sibling of the folder that backs the simulated root, so the store's files do not lie
    // inside the simulated Mac.
    std::filesystem::path storage = mac.host("/").parent_path() / "storage";
    velmora::support::LogCapture log;

    MonitoringEndToEnd() {
        // Done in the constructor so every test starts with the storage folder present and the
        // tool links installed before any rig is made.
        std::filesystem::create_directories(storage);
        mac.build().installToolLinks(MacBuilder::locateSystool());
    }

    // Writes a user launch agent whose program is /usr/local/bin/<label>. Calling it again with
    // the same label rewrites that item with another disabled flag, which is how the first test
    // makes a modification.
    std::string agent(const std::string& label, bool disabled) {
        MacBuilder::LaunchdPlist plist;
        plist.folder = velmora::sim::LaunchdFolder::userAgents;
        plist.label = label;
        plist.program = "/usr/local/bin/" + label;
        plist.disabled = disabled;
        return mac.build().addLaunchdPlist(plist);
    }
    int scans() const {
        int count = 0;
        for (const auto& entry : log.entries()) {
            // rfind(…, 0) == 0 is a prefix test, so this counts a scan as soon as its reason is
            // logged, even while it still runs.
            count += entry.category == "monitoring" && entry.message.rfind("Scan: ", 0) == 0 ? 1 : 0;
        }
        return count;
    }
    // The state after the scan that `count` scans in all have reached. A scan logs its reason before its
    // state shows it running, so it is done only once the check time it sets at its end has come. The
    // limits are bounds only: a sanitized build scans many times slower.
    void waitForScans(testing::MonitoringRig& rig, int count) {
        ASSERT_TRUE(testing::eventually([&] { return scans() >= count; }, 120s));
        ASSERT_TRUE(testing::eventually(
            [&] {
                const MonitoringState state = rig.engine->currentState();
                // Comparing with the previous wait's check time makes sure the state comes from a
                // newer scan. On the first call that value is nullopt, so any set check time
                // passes.
                return !state.isScanning && state.lastCheckedAt && state.lastCheckedAt != checkedAtLastWait;
            },
            120s));
        checkedAtLastWait = rig.engine->currentState().lastCheckedAt;
    }

    // Empty until the first waitForScans, then the check time of the latest finished scan.
    std::optional<velmora::support::Date> checkedAtLastWait;
};

TEST_F(MonitoringEndToEnd, AChangedLaunchAgentGivesOneScanOneStoredEventAndOneNotification) {
    const std::string path = agent("com.example.helper", false);
    // Flushed before the rig starts, so the first scan already finds the agent.
    mac.build().flush();
    testing::MonitoringRig rig(mac.sharedRoot(), storage);
    rig.engine->start();
    waitForScans(rig, 1);
    ASSERT_NE(rig.engine->currentState().snapshot, nullptr);
    ASSERT_EQ(rig.engine->currentState().snapshot->autostartItems.size(), 1u);

    // Same label, now disabled: the stored item changes instead of a new one appearing.
    agent("com.example.helper", true);
    waitForScans(rig, 2);
    // Nothing further comes of that change (the event stream's later deliveries fall into the debounce).
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(scans(), 2);
    const auto events = rig.store->events(10);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event.kind(), ChangeEvent::Kind::modified);
    EXPECT_EQ(rig.engine->currentState().unreadCount, 1);
    bool loggedChange = false;
    for (const auto& entry : log.entries()) {
        loggedChange |= entry.message == "Scan: Dateiänderung (~/Library/LaunchAgents)";
    }
    EXPECT_TRUE(loggedChange);
    // Stopping delivers what the notifier still held, so the posts are read only after it.
    rig.engine->stop();
    ASSERT_EQ(rig.notifications->posts().size(), 1u);
    // Each post pairs a title with an identifier, and the identifier is the stored event's UUID.
    EXPECT_EQ(rig.notifications->posts()[0].second, events[0].id.uuidString());
}

TEST_F(MonitoringEndToEnd, ABurstOfAThousandChangesGivesOneScanAndOneSummary) {
    testing::MonitoringRig rig(mac.sharedRoot(), storage);
    rig.engine->start();
    waitForScans(rig, 1);
    const auto folder = mac.host(mac.build().home() + "/Library/LaunchAgents");
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 1000; ++i) {
        const std::string label = "com.example.burst" + std::to_string(i);
        // Every file gets its own label, so each of the 1000 counts as a new item.
        std::ofstream(folder / (label + ".plist"))
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Label</key><string>"
            << label << "</string><key>Program</key><string>/usr/local/bin/x</string></dict></plist>\n";
    }
    waitForScans(rig, 2);
    // A longer quiet period than in the first test, to give any late scan from the burst's events
    // time to show.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(scans(), 2);
    EXPECT_EQ(rig.store->unreadCount(), 1000);
    rig.engine->stop();
    const auto posts = rig.notifications->posts();
    ASSERT_EQ(posts.size(), 1u);
    // A thousand new events come out as one summary post, not one post per item.
    EXPECT_EQ(posts[0].first, "1000 Änderungen");
}

}  // namespace
}  // namespace ostrakit
