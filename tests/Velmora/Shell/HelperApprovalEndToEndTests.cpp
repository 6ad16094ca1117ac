// The helper's approval as a person on the simulated Mac gives it: the app registers its helper from the
// setup, the simulator's `velmora-sim approve-helper` plays System Settings, and the app, which listens
// on its activation channel as main() sets it up, shows the helper ready without anyone touching its
// window. The real helper runs on demand; this test program plays the signed app, known to the helper by
// the content hash of its executable.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/ServiceManager.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/Workspace.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Simulator/MacPreset.hpp"
#include "Support/Log.hpp"
#include "Velmora/App/ActivationRequests.hpp"
#include "Velmora/Shell/AppDelegate.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"
#include "Velmora/Shell/SettingsView.hpp"
#include "Velmora/Shell/SetupChecklistView.hpp"
#include "Velmora/Shell/SetupStepRow.hpp"
#include "Velmora/App/VelmoraApp.hpp"
#include "tests/Ostrakit/HelperClient/InstalledVelmora.hpp"
#include "tests/Platform/MacScreenRecords.hpp"

extern char** environ;

namespace velmora::app {
namespace {

namespace fs = std::filesystem;

constexpr int slow = 60'000;
constexpr int helperRow = 1;

// Runs the simulator's command line as the person would, to its end; its exit status.
int velmoraSim(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{std::string(VELMORA_BINARY_DIR) + "/Simulator/velmora-sim"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class HelperApprovalEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::application();
        std::string pattern = (fs::temp_directory_path() / "velmora-approval-e2e-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base = pattern;
        rootPath = base / "mac";
        sim::MacBuilder::Options options;
        options.systool = fs::path(VELMORA_BINARY_DIR) / "Simulator" / "velmora-systool";
        sim::MacPresets::create(rootPath, sim::MacPreset::demo, sim::MacPresets::defaultSeed, options);
        ostrakit::testing::installVelmoraWithRealHelper(base, rootPath);
        ostrakit::testing::signThisProgramAsVelmora(rootPath);
        root = std::make_shared<const platform::SystemRoot>(rootPath);

        AppDelegate::Environment environment;
        environment.root = root;
        environment.workspace = std::make_shared<platform::SimulatedWorkspace>(
            root, std::string(shared::VelmoraIdentity::appBundleIdentifier));
        environment.notificationCenter = std::make_shared<platform::SimulatedNotificationCenter>(
            root, std::string(shared::VelmoraIdentity::appBundleIdentifier), "Velmora", nullptr);
        delegate = std::make_unique<AppDelegate>(std::move(environment));
        scenes = std::make_unique<VelmoraApp>(*delegate);
        std::string problem;
        activation = ActivationRequests::listen(
            *root, [this] { return scenes.get(); }, problem);
        ASSERT_NE(activation, nullptr) << problem;
        delegate->applicationDidFinishLaunching();
        scenes->launch();
    }

    void TearDown() override {
        activation.reset();
        if (delegate) {
            bool mayEnd = false;
            QObject::connect(delegate.get(), &AppDelegate::mayTerminate, [&] { mayEnd = true; });
            delegate->applicationShouldTerminate();
            EXPECT_TRUE(testing::waitFor([&] { return mayEnd; }, slow));
        }
        scenes.reset();
        delegate.reset();
        if (root) {
            ostrakit::testing::terminateStartedHelpers(*root);
        }
        std::error_code error;
        fs::remove_all(base, error);
    }

    SetupStepRow* helperStep() { return scenes->settingsWindow().checklist()->row(helperRow); }
    QString helperStatus() { return helperStep()->findChild<QLabel*>(QStringLiteral("statusText"))->text(); }
    QPushButton* helperButton() {
        return helperStep()->findChild<QPushButton*>(QStringLiteral("setupActionButton"));
    }

    fs::path base;
    fs::path rootPath;
    std::shared_ptr<const platform::SystemRoot> root;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<VelmoraApp> scenes;
    std::unique_ptr<ActivationRequests> activation;
};

TEST_F(HelperApprovalEndToEndTest, ApprovedInTheMacsSettingsWhileTheAppWaitsTheSetupTurnsReadyByItself) {
    scenes->showSettings();
    PrerequisitesModel& prerequisites = delegate->prerequisites();
    // Every scan reads the setup again when it ends; none may run when the approval comes, or it would
    // be the scan that noticed.
    const auto quiet = [&] {
        const auto& monitoring = delegate->appModel().monitoring();
        return monitoring.lastCheckedAt.has_value() && !monitoring.isScanning &&
               !prerequisites.isUpdatingPrerequisites();
    };
    ASSERT_TRUE(testing::waitFor(
        [&] { return helperStatus() == QStringLiteral("Nicht installiert") && quiet(); }, slow))
        << helperStatus().toStdString();

    // The person installs the helper; the Mac wants it allowed in its settings, and says how to play that.
    support::LogCapture capture;
    ASSERT_TRUE(helperButton()->isVisible());
    helperButton()->click();
    ASSERT_TRUE(testing::waitFor(
        [&] {
            return helperStatus() ==
                   QStringLiteral("Wartet auf Genehmigung unter „Anmeldeobjekte & Erweiterungen“");
        },
        slow))
        << helperStatus().toStdString();
    const auto told = platform::testing::screenLines(capture);
    EXPECT_TRUE(std::ranges::any_of(told, [&](const std::string& line) {
        return line.ends_with("velmora-sim approve-helper " + rootPath.string());
    })) << ::testing::PrintToString(told);
    ASSERT_TRUE(testing::waitFor(quiet, slow));

    // System Settings, played by the simulator; the test leaves the window alone from here on.
    ASSERT_EQ(velmoraSim({"approve-helper", rootPath.string()}), 0);
    EXPECT_TRUE(testing::waitFor([&] { return helperStatus() == QStringLiteral("Bereit"); }, 15'000))
        << helperStatus().toStdString();
}

}  // namespace
}  // namespace velmora::app
