/*
 * Tests how LaunchAtLogin turns service status codes into three login-item states, and when its
 * switch calls the registration service. A recording fake stands in for the service: it counts
 * status reads, logs each register or unregister call, and can throw a configured failure text.
 * The last test drives the real main-app registration against a simulated service manager and
 * reads the simulator's stored state back. A successful setEnabled is expected to read the status
 * exactly twice. A thrown service error is expected to end it after the first read.
 */
#include "Ostrakit/Foundation/LaunchAtLogin.hpp"

#include <gtest/gtest.h>

#include "Simulator/LoginItemRegistrations.hpp"
#include "tests/Ostrakit/Foundation/TempMac.hpp"

namespace ostrakit {
namespace {

// Fake service whose status is the plain integer in code. Register and unregister change that code
// the way a real service would, unless failure is set.
class RecordingRegistration final : public AppServiceRegistration {
  public:
    // Counts every read so tests can check how often LaunchAtLogin asks. The counter is mutable
    // because status() is const.
    int status() const override {
        ++statusReads;
        return code;
    }
    // The call is logged before the failure check, so a failing register still appears in calls.
    // On success the code becomes afterRegister.
    void registerService() override {
        calls.push_back("register");
        if (failure) {
            throw std::runtime_error(*failure);
        }
        code = afterRegister;
    }
    // Unregistering always leaves code 0, which maps to disabled.
    void unregisterService() override {
        calls.push_back("unregister");
        if (failure) {
            throw std::runtime_error(*failure);
        }
        code = 0;
    }

    int code = 0;
    // Code reported after a successful register; the default 1 maps to enabled.
    int afterRegister = 1;
    // When set, both register and unregister throw std::runtime_error with this text and leave
    // code unchanged.
    std::optional<std::string> failure;
    std::vector<std::string> calls;
    mutable int statusReads = 0;
};

// Only 1 and 2 have their own states. Every other code, including 0, 3, 7 and the negative -1, is
// disabled.
TEST(LaunchAtLogin, statusCodesMapToThreeStates) {
    const std::vector<std::pair<int, LoginItemStatus>> cases{
        {0, LoginItemStatus::disabled},         {1, LoginItemStatus::enabled},
        {2, LoginItemStatus::requiresApproval}, {3, LoginItemStatus::disabled},
        {7, LoginItemStatus::disabled},         {-1, LoginItemStatus::disabled}};
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(LaunchAtLogin::statusFor(code), expected) << code;
    }
}

// The switch registers only when on is wanted and the current state is disabled. It unregisters
// only when off is wanted and the state is enabled or requiresApproval. For example, code 2 wanted
// on makes no call and returns requiresApproval. Code 3 wanted on registers, the code becomes
// afterRegister 1, and the result is enabled.
TEST(LaunchAtLogin, theSwitchCallsTheServiceOnlyWhenTheStateMustChange) {
    struct Case {
        int code;
        bool wanted;
        std::vector<std::string> calls;
        LoginItemStatus result;
    };
    const std::vector<Case> cases{
        {0, true, {"register"}, LoginItemStatus::enabled},
        {0, false, {}, LoginItemStatus::disabled},
        {1, true, {}, LoginItemStatus::enabled},
        {1, false, {"unregister"}, LoginItemStatus::disabled},
        {2, true, {}, LoginItemStatus::requiresApproval},
        {2, false, {"unregister"}, LoginItemStatus::disabled},
        {3, true, {"register"}, LoginItemStatus::enabled},
        {3, false, {}, LoginItemStatus::disabled},
        {7, true, {"register"}, LoginItemStatus::enabled},
        {7, false, {}, LoginItemStatus::disabled},
    };
    for (const auto& testCase : cases) {
        // Labels each case with its code and the wanted direction, so a failing row can be
        // identified.
        SCOPED_TRACE(std::to_string(testCase.code) + (testCase.wanted ? " an" : " aus"));
        auto service = std::make_shared<RecordingRegistration>();
        service->code = testCase.code;
        EXPECT_EQ(LaunchAtLogin{service}.setEnabled(testCase.wanted), testCase.result);
        EXPECT_EQ(service->calls, testCase.calls);
        // Two reads in every row, even when no service call is made.
        EXPECT_EQ(service->statusReads, 2);
    }
}

// Code 0 wanted on leads to register, which throws. The exception propagates unchanged, and the
// status is not read again afterwards.
TEST(LaunchAtLogin, anErrorOfTheServiceReachesTheCallerWithoutASecondStatusRead) {
    auto service = std::make_shared<RecordingRegistration>();
    service->failure = "Operation nicht erlaubt";
    EXPECT_THROW(LaunchAtLogin{service}.setEnabled(true), std::runtime_error);
    EXPECT_EQ(service->statusReads, 1);
}

// End to end through the simulated service manager, whose stored registrations and approval switch
// live under the temp Mac's root.
TEST(LaunchAtLogin, registersWithTheSimulatedServiceManagerAndHonoursItsApprovalSwitch) {
    testing::TempMac mac;
    auto manager =
        std::make_shared<velmora::platform::SimulatedServiceManager>(mac.sharedRoot(), "de.quenlid.Velmora");
    const LaunchAtLogin login{std::make_shared<MainAppServiceRegistration>(manager)};
    EXPECT_EQ(login.status(), LoginItemStatus::disabled);
    EXPECT_EQ(login.setEnabled(true), LoginItemStatus::enabled);
    using velmora::sim::LoginItemRegistrations;
    // read returns a map from app identifier to the status word stored by the simulator.
    EXPECT_EQ(LoginItemRegistrations::read(mac.host("/")).at("de.quenlid.Velmora"), "enabled");
    EXPECT_EQ(login.setEnabled(false), LoginItemStatus::disabled);
    EXPECT_TRUE(LoginItemRegistrations::read(mac.host("/")).empty());

    // With approval required, a registration lands in requiresApproval. Switching on again from
    // that state makes no service call and keeps the state.
    LoginItemRegistrations::setRequireApproval(mac.host("/"), true);
    EXPECT_EQ(login.setEnabled(true), LoginItemStatus::requiresApproval);
    EXPECT_EQ(login.setEnabled(true), LoginItemStatus::requiresApproval);
    // Off from requiresApproval unregisters and gives disabled.
    EXPECT_EQ(login.setEnabled(false), LoginItemStatus::disabled);

    // An item the system does not know is off, and switching on registers it.
    LoginItemRegistrations::setRequireApproval(mac.host("/"), false);
    LoginItemRegistrations::setStatus(mac.host("/"), "de.quenlid.Velmora", "notFound");
    EXPECT_EQ(login.status(), LoginItemStatus::disabled);
    EXPECT_EQ(login.setEnabled(true), LoginItemStatus::enabled);
    EXPECT_EQ(login.setEnabled(false), LoginItemStatus::disabled);

    // Unregistering what is not registered is the service manager's error.
    EXPECT_THROW(manager->unregisterMainApp(), velmora::platform::ServiceManagerError);
}

}  // namespace
}  // namespace ostrakit
