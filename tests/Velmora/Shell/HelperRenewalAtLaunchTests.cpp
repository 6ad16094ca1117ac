// The launch after an update of the app: the helper registered by an earlier build is registered anew
// through the simulated service manager before the monitoring starts. A Mac with Velmora installed
// (the real helper) and its helper registered and allowed; the build that registered it is in the
// app's settings.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <filesystem>

#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "Ostrakit/HelperClient/HelperRegistrationRecord.hpp"
#include "Ostrakit/Presentation/OnboardingModel.hpp"
#include "Platform/DaemonRegistry.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/ServiceManager.hpp"
#include "Platform/SimulatorState.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/Workspace.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Simulator/DaemonApproval.hpp"
#include "Simulator/MacBuilder.hpp"
#include "Simulator/VelmoraInstaller.hpp"
#include "Support/Log.hpp"
#include "Support/PlistValue.hpp"
#include "Velmora/Shell/AppDelegate.hpp"
#include "tests/Ostrakit/HelperClient/InstalledVelmora.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using sim::VelmoraInstaller;

constexpr const char* buildKey = "helperRegisteredBuild";
// What the earlier build's helper offered besides the service of this one.
constexpr const char* formerService = "de.quenlid.Velmora.Helper.v1";

class HelperRenewalAtLaunchTests : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::application();
        std::string pattern = (fs::temp_directory_path() / "velmora-renewal-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        {
            sim::MacBuilder::Options options;
            options.systool = fs::path(VELMORA_BINARY_DIR) / "Simulator" / "velmora-systool";
            sim::MacBuilder builder(folder / "mac", options);
            builder.mapRealUid(::geteuid(), "anna");
            builder.flush();
        }
        ostrakit::testing::installVelmoraWithRealHelper(folder, folder / "mac");
        root = std::make_shared<const platform::SystemRoot>(folder / "mac");
        sim::DaemonApproval::setDaemonsRequireApproval(folder / "mac", false);
        // The helper ends soon after its last call, so none outlives the test by long.
        sim::DaemonApproval::setDaemonIdleTimeout(folder / "mac", 1.0);

        // Registered by the earlier build, which offered one more service.
        platform::SimulatedServiceManager(root, VelmoraInstaller::appIdentifier, VelmoraInstaller::bundlePath)
            .registerDaemon(std::string(shared::VelmoraIdentity::helperPlistName));
        platform::SimulatorState::update(*root, platform::DaemonRegistry::fileName, [](auto& state) {
            state["daemons"][VelmoraInstaller::helperIdentifier]["machServices"].push_back(formerService);
        });
        ASSERT_EQ(registration().status, platform::ServiceManager::enabled);

        defaults = platform::UserDefaults::open(*root, VelmoraInstaller::appIdentifier);
        ASSERT_NE(defaults, nullptr);
        currentBuild =
            VelmoraInstaller::defaultShortVersion() + " (" + VelmoraInstaller::defaultBuildVersion() + ")";
    }

    void TearDown() override {
        delegate.reset();
        ostrakit::testing::terminateStartedHelpers(*root);
        std::error_code error;
        fs::remove_all(folder, error);
    }

    platform::DaemonRegistration registration() const {
        return platform::DaemonRegistry::withLabel(*root, VelmoraInstaller::helperIdentifier).value();
    }
    std::optional<std::string> storedBuild() const {
        const auto value = defaults->object(buildKey);
        const std::string* text = value ? value->string() : nullptr;
        return text ? std::optional<std::string>(*text) : std::nullopt;
    }

    // The delegate as main() makes it (with or without the app's settings), launched; true once the
    // application model has started.
    bool launch(bool withSettings = true) {
        AppDelegate::Environment environment;
        environment.root = root;
        environment.workspace =
            std::make_shared<platform::SimulatedWorkspace>(root, VelmoraInstaller::appIdentifier);
        environment.notificationCenter = std::make_shared<platform::SimulatedNotificationCenter>(
            root, VelmoraInstaller::appIdentifier, "Velmora", nullptr);
        environment.storage = ostrakit::StorageLocation::at("/Users/Shared/velmora-renewal");
        if (withSettings) {
            environment.defaults = defaults;
        }
        delegate = std::make_unique<AppDelegate>(std::move(environment));
        QSignalSpy started(delegate.get(), &AppDelegate::launchFinished);
        delegate->applicationDidFinishLaunching();
        return started.count() > 0 || started.wait(60'000);
    }

    // Quits the way the application does, so the engine has stopped before the Mac goes.
    void quit() {
        QSignalSpy ended(delegate.get(), &AppDelegate::mayTerminate);
        delegate->applicationShouldTerminate();
        EXPECT_TRUE(ended.count() > 0 || ended.wait(60'000));
    }

    std::vector<std::string> renewalNotices(const support::LogCapture& capture) const {
        std::vector<std::string> notices;
        for (const auto& entry : capture.entries()) {
            if (entry.category == "helper-manager" && entry.level == support::LogLevel::notice) {
                notices.push_back(entry.message);
            }
        }
        return notices;
    }

    fs::path folder;
    std::shared_ptr<const platform::SystemRoot> root;
    std::shared_ptr<platform::UserDefaults> defaults;
    std::string currentBuild;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(HelperRenewalAtLaunchTests, AnotherBuildsRegistrationIsRenewedBeforeTheMonitoringStarts) {
    defaults->set(support::PlistValue("0.9 (1)"), buildKey);
    support::LogCapture capture;
    ASSERT_TRUE(launch());

    // Registered anew from this build's bundle, and this build recorded.
    const auto renewed = registration();
    EXPECT_EQ(renewed.status, platform::ServiceManager::enabled);
    EXPECT_EQ(renewed.machServices, std::vector<std::string>{VelmoraInstaller::helperIdentifier});
    EXPECT_EQ(storedBuild(), currentBuild);
    const auto notices = renewalNotices(capture);
    ASSERT_EQ(notices.size(), 2U) << ::testing::PrintToString(notices);
    EXPECT_EQ(notices[0],
              "Helper aus Build 0.9 (1) registriert, laufend " + currentBuild + ": registriere neu");
    EXPECT_TRUE(notices[1].starts_with("Neuregistrierung des Helpers erfolgreich, Zustand: ")) << notices[1];

    // The renewal's result is the prerequisites' state, and the checklist went to the onboarding: this
    // Mac grants no full disk access, so it asks the user.
    auto& prerequisites = delegate->prerequisites();
    EXPECT_EQ(prerequisites.helperRenewalFailure(), std::nullopt);
    ASSERT_TRUE(prerequisites.helperState().has_value());
    EXPECT_NE(*prerequisites.helperState(), ostrakit::HelperState::notInstalled());
    ASSERT_NE(delegate->onboarding(), nullptr);
    EXPECT_TRUE(delegate->onboarding()->isPresented());

    // The monitoring runs: its first scan finishes.
    EXPECT_TRUE(testing::waitFor([&] { return delegate->appModel().monitoring().lastCheckedAt.has_value(); },
                                 60'000));
    quit();
}

TEST_F(HelperRenewalAtLaunchTests, NoRenewalForThisBuildsRegistrationOrWithoutSettings) {
    for (const bool withSettings : {true, false}) {
        SCOPED_TRACE(withSettings ? "registered by this build" : "no settings to tell the build");
        defaults->set(support::PlistValue(withSettings ? currentBuild : std::string("0.9 (1)")), buildKey);
        support::LogCapture capture;
        ASSERT_TRUE(launch(withSettings));
        EXPECT_TRUE(renewalNotices(capture).empty()) << ::testing::PrintToString(renewalNotices(capture));
        // Untouched: the earlier registration stands as it was.
        EXPECT_EQ(registration().machServices.size(), 2U);
        EXPECT_EQ(delegate->prerequisites().helperRenewalFailure(), std::nullopt);
        // Offering the onboarding is the window's start task, not the launch's.
        if (withSettings) {
            EXPECT_FALSE(delegate->onboarding()->isPresented());
        }
        quit();
        delegate.reset();
    }
}

TEST_F(HelperRenewalAtLaunchTests, AFailedRenewalIsShownInTheSetupAndTheMonitoringStartsAllTheSame) {
    defaults->set(support::PlistValue("0.9 (1)"), buildKey);
    // The service manager cannot change its registrations: its lock cannot be taken.
    const fs::path lock =
        root->hostRoot() / ".simulator" / (std::string(platform::DaemonRegistry::fileName) + ".lock");
    fs::remove(lock);
    fs::create_directory(lock);
    support::LogCapture capture;
    ASSERT_TRUE(launch());

    auto& prerequisites = delegate->prerequisites();
    ASSERT_TRUE(prerequisites.helperRenewalFailure().has_value());
    const std::string& failure = *prerequisites.helperRenewalFailure();
    EXPECT_TRUE(
        failure.starts_with("Der Helper ließ sich nach dem Update nicht automatisch neu registrieren ("))
        << failure;
    EXPECT_TRUE(failure.ends_with("). Bitte beim Helper „Installieren“ wählen.")) << failure;
    EXPECT_NE(failure.find("Die Hintergrunddienste sind nicht zugänglich"), std::string::npos) << failure;
    EXPECT_EQ(prerequisites.errorMessage(), failure);
    // Nothing recorded as renewed.
    EXPECT_EQ(storedBuild(), "0.9 (1)");
    EXPECT_EQ(registration().machServices.size(), 2U);
    EXPECT_TRUE(delegate->onboarding()->isPresented());
    EXPECT_TRUE(testing::waitFor([&] { return delegate->appModel().monitoring().lastCheckedAt.has_value(); },
                                 60'000));
    quit();
}

}  // namespace
}  // namespace velmora::app
