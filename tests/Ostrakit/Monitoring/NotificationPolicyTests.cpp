/*
 * Tests three things: which change events NotificationPolicy turns into notifications, where
 * NotificationDestination::forEvent sends each event, and how routeNotificationClicks turns clicks
 * back into destinations. Events come from the ChangeEventFixtures helpers added, removed,
 * modified and modifiedWithoutBefore. Each test is a table of named cases checked in one loop. The
 * click test stands in a ClickCentre for the platform centre, captures the response handler the
 * router installs, and calls it by hand with the userInfo dictionaries a destination writes.
 */
#include "Ostrakit/Monitoring/NotificationPolicy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ostrakit/Monitoring/NotificationClicks.hpp"
#include "Ostrakit/Monitoring/NotificationDestination.hpp"
#include "tests/Ostrakit/Presentation/ChangeEventFixtures.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;
using velmora::support::PlistValue;
using Facts = SecurityFacts;
using K = SecurityCheckKind;
using S = SecurityState;

// Varies state, last known state and the Gatekeeper enabled flag independently. A case can then
// change the facts while keeping the state, or the reverse.
SecurityCheck gatekeeper(S state, std::optional<S> lastKnown = std::nullopt, bool enabled = true) {
    return checkOf(K::gatekeeper, state, Facts{Facts::Gatekeeper{enabled}}, lastKnown);
}

// A nullopt argument gives a check with no facts at all, which differs from facts whose flags are
// both false. The state defaults to good, so only the enrolment flags differ unless a case sets
// it.
SecurityCheck mdm(std::optional<Facts::MDMEnrollment> facts, S state = S::good) {
    return checkOf(K::mdmEnrollment, state, facts ? std::optional<Facts>(Facts{*facts}) : std::nullopt);
}

// Per the table, any added, removed or modified grant, autostart item or app notifies. A security
// check notifies only when a modified event has a before of the same kind and the state gets
// worse. For example, good to critical notifies while critical to warning does not. An unknown
// state stands in for its last known state unless that is missing or itself unknown.
TEST(NotificationPolicyTests, WhatBecomesANotification) {
    struct Case {
        const char* name;
        ChangeEvent event;
        bool notified;
    };
    const PermissionGrant grant = grantOf("Notizen", "kTCCServiceCamera");
    const AutostartItem item = itemOf("com.example.agent");
    const InstalledApp app = appOf("Tool", "1.0");
    // For MDM enrolment only a change of the first flag notifies, whatever the state does. A
    // critical state on unchanged facts stays silent, as does a change of the second flag alone or
    // a before without facts.
    const std::vector<Case> cases{
        {"grant added", added(grant), true},
        {"grant removed", removed(grant), true},
        {"grant modified", modified(grant, with(grant, [](auto& g) { g.authValue = AuthValue::Denied{}; })),
         true},
        {"item added", added(item), true},
        {"item removed", removed(item), true},
        {"item modified", modified(item, with(item, [](auto& i) { i.isEnabled = false; })), true},
        {"app added", added(app), true},
        {"app removed", removed(app), true},
        {"app modified", modified(app, appOf("Tool", "2.0")), true},

        {"good to warning", modified(gatekeeper(S::good), gatekeeper(S::warning)), true},
        {"warning to critical", modified(gatekeeper(S::warning), gatekeeper(S::critical)), true},
        {"good to critical", modified(gatekeeper(S::good), gatekeeper(S::critical)), true},
        {"critical to warning", modified(gatekeeper(S::critical), gatekeeper(S::warning)), false},
        {"good to good with other facts",
         modified(gatekeeper(S::good, {}, true), gatekeeper(S::good, {}, false)), false},
        {"unknown now, last known critical",
         modified(gatekeeper(S::good), gatekeeper(S::unknown, S::critical)), true},
        {"unknown before, last known good", modified(gatekeeper(S::unknown, S::good), gatekeeper(S::warning)),
         true},
        {"unknown now, no last known state", modified(gatekeeper(S::good), gatekeeper(S::unknown)), false},
        {"unknown before, no last known state", modified(gatekeeper(S::unknown), gatekeeper(S::critical)),
         false},
        {"a last known state of unknown", modified(gatekeeper(S::good), gatekeeper(S::unknown, S::unknown)),
         false},

        {"enrolment began",
         modified(mdm(Facts::MDMEnrollment{false, false}), mdm(Facts::MDMEnrollment{true, false})), true},
        {"enrolment ended",
         modified(mdm(Facts::MDMEnrollment{true, true}), mdm(Facts::MDMEnrollment{false, true}, S::warning)),
         true},
        {"only the automatic-registration flag",
         modified(mdm(Facts::MDMEnrollment{true, false}), mdm(Facts::MDMEnrollment{true, true})), false},
        {"enrolment by state alone is not read",
         modified(mdm(Facts::MDMEnrollment{true, false}),
                  mdm(Facts::MDMEnrollment{true, false}, S::critical)),
         false},
        {"enrolment without facts before",
         modified(mdm(std::nullopt), mdm(Facts::MDMEnrollment{true, false})), false},

        {"check added", added(gatekeeper(S::critical)), false},
        {"check removed", removed(gatekeeper(S::good)), false},
        {"check modified without the check before", modifiedWithoutBefore(gatekeeper(S::critical)), false},
        {"check modified from another kind of record", modified(grant, gatekeeper(S::critical)), false},
    };
    // A fresh default policy for each case keeps cases independent, and the streamed name shows
    // which row failed.
    for (const Case& c : cases) {
        EXPECT_EQ(NotificationPolicy{}.shouldNotify(c.event), c.notified) << c.name;
    }
}

// Added or modified apps lead to the app's bundle path, and added or modified checks to their
// kind. Removed apps, removed checks, grants and autostart items all lead to the history.
TEST(NotificationDestinationTests, WhereTheNotificationOfAnEventLeads) {
    using D = NotificationDestination;
    struct Case {
        const char* name;
        ChangeEvent event;
        D destination;
    };
    const InstalledApp app = appOf("Tool", "1.0");
    const std::vector<Case> cases{
        {"app added", added(app), D{D::InstalledApp{"/Applications/Tool.app"}}},
        {"app modified", modified(app, appOf("Tool", "2.0")), D{D::InstalledApp{"/Applications/Tool.app"}}},
        {"app removed", removed(app), D{D::History{}}},
        {"check modified", modified(gatekeeper(S::good), gatekeeper(S::critical)),
         D{D::SecurityCheck{K::gatekeeper}}},
        {"check added", added(checkOf(K::sip, S::good)), D{D::SecurityCheck{K::sip}}},
        {"check removed", removed(gatekeeper(S::good)), D{D::History{}}},
        {"grant", added(grantOf("Notizen", "kTCCServiceCamera")), D{D::History{}}},
        {"autostart item", modified(itemOf("a"), itemOf("a", AutostartKind::launchAgent, "Tool")),
         D{D::History{}}},
    };
    // forEvent is static and needs only the event.
    for (const Case& c : cases) {
        EXPECT_EQ(D::forEvent(c.event), c.destination) << c.name;
    }
}

// A centre that only keeps the handler the router installs, so the test can play clicks.
class ClickCentre final : public velmora::platform::NotificationCenter {
  public:
    // Holds whatever the router last passed in. An empty function here means the router cleared
    // it.
    std::function<void(const velmora::platform::NotificationResponse&)> handler;

    // Categories are ignored, authorization is always granted with an empty second field, and add
    // returns nullopt. These stubs let the router run without a platform.
    void setNotificationCategories(const std::set<std::string>&) override {}
    velmora::platform::NotificationAuthorizationAnswer requestAuthorization(unsigned) override {
        return {true, {}};
    }
    std::int64_t authorizationStatus() override { return authorized; }
    std::optional<std::string> add(const velmora::platform::NotificationRequest&) override {
        return std::nullopt;
    }
    // Stores the handler so the test can invoke it directly.
    void setResponseHandler(std::function<void(const velmora::platform::NotificationResponse&)> h) override {
        handler = std::move(h);
    }
};

// Each handler call takes a string and a userInfo dictionary. Destinations encoded by userInfo()
// must read back unchanged and in click order, and anything unreadable must become the history.
TEST(NotificationClicksTests, AClickReachesTheAppWithItsDestination) {
    using D = NotificationDestination;
    ClickCentre centre;
    std::vector<D> opened;
    routeNotificationClicks(centre, [&opened](const D& destination) { opened.push_back(destination); });
    // Calling an empty std::function throws bad_function_call, so the test stops here if no
    // handler was installed.
    ASSERT_TRUE(centre.handler);

    // The first two clicks round-trip a check destination and an app destination through
    // userInfo().
    centre.handler({"E1", D{D::SecurityCheck{K::firewall}}.userInfo()});
    centre.handler({"E2", D{D::InstalledApp{"/Applications/Tool.app"}}.userInfo()});
    // What does not read back leads to the history, never anywhere else.
    centre.handler({"E3", {{"destination", PlistValue("file:///Applications/Tool.app")}}});
    // An empty dictionary has no destination entry, so it must also fall back to the history.
    centre.handler({"E4", {}});
    // One destination is opened per click, in the order the clicks arrived.
    EXPECT_EQ(opened,
              (std::vector<D>{D{D::SecurityCheck{K::firewall}}, D{D::InstalledApp{"/Applications/Tool.app"}},
                              D{D::History{}}, D{D::History{}}}));

    // Routing with an empty callback must reset the centre's handler rather than leave the
    // previous one in place.
    routeNotificationClicks(centre, {});
    EXPECT_FALSE(centre.handler);
}

}  // namespace
}  // namespace ostrakit
