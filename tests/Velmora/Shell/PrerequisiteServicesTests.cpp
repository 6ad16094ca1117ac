/*
 * Builds the demo preset of the simulated Mac in a fresh temporary folder, using the built
 * systool. A PrerequisitesModel is then wired to the real PrerequisiteServices over the simulated
 * workspace and notification center. The test reads every prerequisite, turns launch at login on,
 * and opens the full disk access settings, checking that the link lands in the simulator's state
 * file.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTest>

#include <filesystem>
#include <fstream>

#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "Platform/SimulatorState.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Simulator/MacPreset.hpp"
#include "Velmora/Shell/PrerequisiteServices.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using ostrakit::LoginItemStatus;
using Action = ostrakit::SetupChecklist::Action;

// The prerequisites of the demo Mac, read and changed through the real services.
TEST(PrerequisiteServicesTests, TheModelReadsAndChangesTheSimulatedMac) {
    testing::application();
    // mkdtemp rewrites the trailing XXXXXX in place, so pattern then names the created folder;
    // null means it failed.
    std::string pattern = (fs::temp_directory_path() / "velmora-prerequisites-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    sim::MacBuilder::Options options;
    options.systool = fs::path(VELMORA_BINARY_DIR) / "Simulator" / "velmora-systool";
    sim::MacPresets::create(folder / "mac", sim::MacPreset::demo, sim::MacPresets::defaultSeed, options);
    const auto root = std::make_shared<const platform::SystemRoot>(folder / "mac");
    const std::string bundle(shared::VelmoraIdentity::appBundleIdentifier);
    {
        int arrivals = 0;
        PrerequisitesModel model(
            PrerequisiteServices::make(root, std::make_shared<platform::SimulatedWorkspace>(root, bundle),
                                       std::make_shared<platform::SimulatedNotificationCenter>(root, bundle, "Velmora",
                                                                                               nullptr),
                                       "/Applications/Velmora.app"),
            std::make_shared<ostrakit::HelperActivityLock>(), {}, [&arrivals] { ++arrivals; });
        bool read = false;
        model.refresh(true, [&read] { read = true; });
        ASSERT_TRUE(testing::waitFor([&] { return read; }, 30'000));
        EXPECT_EQ(model.fullDiskAccess(), true);
        EXPECT_TRUE(model.helperState().has_value());
        EXPECT_TRUE(model.notifications().has_value());
        // A hard assertion, because the switch below is only meaningful from the disabled state.
        ASSERT_EQ(model.launchAtLogin(), LoginItemStatus::disabled);

        bool switched = false;
        model.setLaunchAtLogin(true, [&switched] { switched = true; });
        ASSERT_TRUE(testing::waitFor([&] { return switched; }, 10'000));
        EXPECT_EQ(model.launchAtLoginError(), std::nullopt);
        EXPECT_NE(model.launchAtLogin(), LoginItemStatus::disabled);

        model.perform(Action{Action::OpenFullDiskAccessSettings{}});
        // The simulated workspace writes the links it was asked to open into this state file; the
        // first line must be a system settings link.
        std::ifstream links(platform::SimulatorState::path(*root, platform::SimulatedWorkspace::openedLinksFileName));
        std::string line;
        ASSERT_TRUE(std::getline(links, line));
        EXPECT_NE(line.find("x-apple.systempreferences:"), std::string::npos);
        EXPECT_EQ(arrivals, 0);
    }
    // The error_code overload keeps a failed cleanup from throwing.
    std::error_code error;
    fs::remove_all(folder, error);
}

}  // namespace
}  // namespace velmora::app
