/*
 * Checks the path from a notification target to the main window. MainWindowRequest::forTarget
 * turns the target into a section and an optional record, and MainWindowNavigator::open stores it,
 * announces a change and calls its open and activate hooks. deliver then applies the stored
 * request to a MainWindowModel and empties it. A request waits while no window hook is set, so
 * deliver can still apply it later.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Velmora/Navigation/MainWindowModel.hpp"
#include "Velmora/Shell/MainWindowNavigator.hpp"

namespace velmora::app {
namespace {

using ostrakit::NotificationDestination;
using ostrakit::SecurityCheckKind;

TEST(MainWindowRequestTests, ANotificationTargetBecomesSectionAndRecord) {
    struct Case {
        NotificationDestination target;
        MainWindowRequest expected;
    };
    // Each security check lands on the security section with its own record name, an installed app
    // on the apps section keyed by its path, and history on its section with no record.
    const std::vector<Case> cases = {
        {{NotificationDestination::SecurityCheck{SecurityCheckKind::fileVault}},
         {MainSection::security, "fileVault"}},
        {{NotificationDestination::SecurityCheck{SecurityCheckKind::firewall}},
         {MainSection::security, "firewall"}},
        {{NotificationDestination::InstalledApp{"/Applications/Foo.app"}},
         {MainSection::apps, "/Applications/Foo.app"}},
        {{NotificationDestination::History{}}, {MainSection::history, std::nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MainWindowRequest::forTarget(c.target), c.expected) << c.target.userInfoValue();
    }
}

TEST(MainWindowNavigatorTests, OpeningStoresTheRequestOpensTheWindowAndActivates) {
    MainWindowNavigator navigator;
    std::vector<std::string> calls;
    navigator.open({MainSection::history, std::nullopt});
    // Without a way to open the window the request still waits.
    EXPECT_EQ(navigator.request(), (MainWindowRequest{MainSection::history, std::nullopt}));

    // The hooks run in this order: the window opens before the application is activated.
    navigator.openWindow = [&] { calls.push_back("open"); };
    navigator.activateApplication = [&] { calls.push_back("activate"); };
    navigator.open({MainSection::security, "sip"});
    EXPECT_EQ(calls, (std::vector<std::string>{"open", "activate"}));
    EXPECT_EQ(navigator.request(), (MainWindowRequest{MainSection::security, "sip"}));
}

TEST(MainWindowNavigatorTests, AnEqualRequestIsNotAnnouncedAgain) {
    MainWindowNavigator navigator;
    QSignalSpy spy(&navigator, &MainWindowNavigator::requestChanged);
    navigator.open({MainSection::apps, "/Applications/A.app"});
    navigator.open({MainSection::apps, "/Applications/A.app"});
    EXPECT_EQ(spy.count(), 1);
    // The same section without a record is a different request, so it is announced.
    navigator.open({MainSection::apps, std::nullopt});
    EXPECT_EQ(spy.count(), 2);
}

TEST(MainWindowNavigatorTests, DeliveringAppliesTheRequestOnceAndEmptiesTheMailbox) {
    MainWindowNavigator navigator;
    MainWindowModel window;
    // With nothing stored, delivering changes nothing, and the window stays on its first section,
    // overview.
    navigator.deliver(window);
    EXPECT_EQ(window.section(), MainSection::overview);

    // The search text set here lets the test see that delivering clears the target section's
    // search text.
    window.setSearchText(MainSection::security, QStringLiteral("x"));
    navigator.open({MainSection::security, "firewall"});
    navigator.deliver(window);
    EXPECT_EQ(window.section(), MainSection::security);
    EXPECT_EQ(window.focusedRecordID(), "firewall");
    EXPECT_EQ(window.searchText(MainSection::security), QString());
    EXPECT_EQ(navigator.request(), std::nullopt);

    // The same request later is applied again; one without a record clears the focus.
    window.setFocusedRecordID("other");
    navigator.open({MainSection::security, std::nullopt});
    navigator.deliver(window);
    EXPECT_EQ(window.focusedRecordID(), std::nullopt);
    navigator.open({MainSection::security, "firewall"});
    navigator.deliver(window);
    EXPECT_EQ(window.focusedRecordID(), "firewall");
}

}  // namespace
}  // namespace velmora::app
