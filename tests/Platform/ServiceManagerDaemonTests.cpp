// The helper daemon's side of the simulated service manager and launchd's on-demand start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Platform/DaemonRegistry.hpp"
#include "Platform/MachServiceLauncher.hpp"
#include "Platform/ServiceManager.hpp"
#include "Platform/SimulatorState.hpp"
#include "Simulator/DaemonApproval.hpp"
#include "Simulator/MacBuilder.hpp"
#include "Simulator/StateFile.hpp"
#include "Support/Log.hpp"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* bundle = "/Applications/Velmora.app";
// The manager is given the file name, while DaemonRegistry and the launcher look up the label
// written inside it, so both must match what writePlist produces.
constexpr const char* plistName = "de.quenlid.Velmora.Helper.plist";
constexpr const char* label = "de.quenlid.Velmora.Helper";

class ServiceManagerDaemonTest : public ::testing::Test {
  protected:
    // Each test gets its own folder named after the process id and the test name, and any leftover
    // from an earlier run is removed before building.
    void SetUp() override {
        base = fs::temp_directory_path() / ("smd-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        sim::MacBuilder::Options options;
        options.toolLinks = false;
        builder.emplace(base, options);
        sim::MacBuilder::AppBundle app;
        app.path = bundle;
        app.bundleIdentifier = "de.quenlid.Velmora";
        app.name = "Velmora";
        builder->addApp(app);
        // Runs only if someone starts it; then it leaves a mark.
        builder->addFile(std::string(bundle) + "/Contents/MacOS/VelmoraHelper",
                         "#!/bin/sh\ntouch \"$3/started\"\n", true);
        // The plist points at the helper script added just above, by its path inside the bundle.
        // flush writes everything to disk before anything reads it.
        writePlist("Contents/MacOS/VelmoraHelper");
        builder->flush();
        // The root and the manager are made after flush, so they see the finished bundle.
        root = std::make_shared<const SystemRoot>(base);
        manager = std::make_shared<SimulatedServiceManager>(root, "de.quenlid.Velmora", bundle);
    }
    void TearDown() override {
        // Releases the builder first, then deletes the whole folder, including any registration
        // and approval state written during the test.
        builder.reset();
        fs::remove_all(base);
    }

    // Writes a launch daemon plist with the fixed label, the given BundleProgram and one Mach
    // service of the same name. A later call replaces the file, which the refusal test relies on,
    // but the builder must be flushed again before the manager sees the change.
    void writePlist(const std::string& program) {
        builder->addFile(std::string(bundle) + "/Contents/Library/LaunchDaemons/" + plistName,
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>Label</key><string>" +
                             std::string(label) + "</string><key>BundleProgram</key><string>" + program +
                             "</string><key>MachServices</key><dict><key>" + label +
                             "</key><true/></dict></dict></plist>\n");
    }

    // Runs the call and returns the code of the ServiceManagerError it threw, or 0 if it returned
    // normally. Any other exception propagates and fails the test.
    static int codeOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const ServiceManagerError& error) {
            return error.code();
        }
        return 0;
    }

    fs::path base;
    // Held in an optional so SetUp can build it once the folder is known, and TearDown can destroy
    // it before that folder is deleted.
    std::optional<sim::MacBuilder> builder;
    std::shared_ptr<const SystemRoot> root;
    std::shared_ptr<SimulatedServiceManager> manager;
};

TEST_F(ServiceManagerDaemonTest, RegistrationAwaitsApprovalAndAnswersAsTheServiceManagerDoes) {
    EXPECT_EQ(manager->daemonStatus(plistName), ServiceManager::notRegistered);
    manager->registerDaemon(plistName);
    EXPECT_EQ(manager->daemonStatus(plistName), ServiceManager::requiresApproval);
    // Registration leaves a record that can be found by label, with the program resolved to an
    // absolute path inside the bundle.
    const auto registration = DaemonRegistry::withLabel(*root, label);
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration->program, "/Applications/Velmora.app/Contents/MacOS/VelmoraHelper");
    EXPECT_EQ(registration->machServices, std::vector<std::string>{label});
    // Registering again: denied while it awaits approval, already registered once allowed.
    EXPECT_EQ(codeOf([&] { manager->registerDaemon(plistName); }), 11);
    // Approval is written straight into the simulated Mac's state, and the manager's next status
    // read reflects it.
    sim::DaemonApproval::approveDaemon(base, label);
    EXPECT_EQ(manager->daemonStatus(plistName), ServiceManager::enabled);
    EXPECT_EQ(codeOf([&] { manager->registerDaemon(plistName); }), 12);
    manager->unregisterDaemon(plistName);
    EXPECT_EQ(manager->daemonStatus(plistName), ServiceManager::notRegistered);
    // Unregistering something that is no longer registered also throws, with its own code.
    EXPECT_EQ(codeOf([&] { manager->unregisterDaemon(plistName); }), 6);

    // With approval no longer required, the same registration goes straight to enabled.
    sim::DaemonApproval::setDaemonsRequireApproval(base, false);
    manager->registerDaemon(plistName);
    EXPECT_EQ(manager->daemonStatus(plistName), ServiceManager::enabled);

    manager->openSystemSettingsLoginItems();
    // Opening the settings is only counted in services.json. The count reads as 0 when absent, so
    // 1 means exactly one call.
    EXPECT_EQ(SimulatorState::read(*root, "services.json").value("settingsOpened", 0), 1);
}

TEST_F(ServiceManagerDaemonTest, AHelperApprovedBeforeItsRegistrationIsEnabledWhenItIsRegistered) {
    using Approval = sim::DaemonApproval::Approval;
    // Collects simulator lines of every level, so both the silence and the two notices below can
    // be checked.
    const auto told = [](const support::LogCapture& capture) {
        std::vector<std::string> lines;
        for (const auto& entry : capture.entries()) {
            if (entry.category == "simulator") {
                lines.push_back(entry.message);
            }
        }
        return lines;
    };
    // The command that the notices must end with, built from this test's own folder.
    const std::string approveCommand = "velmora-sim approve-helper " + base.string();

    // Allowed ahead, as an administrator would: the registration needs nobody, and nobody is told.
    EXPECT_EQ(sim::DaemonApproval::approveDaemon(base, label), Approval::preApproved);
    EXPECT_EQ(sim::DaemonApproval::approveDaemon(base, label), Approval::alreadyApproved);
    EXPECT_EQ(manager->daemonStatus(plistName), ServiceManager::notRegistered);
    {
        support::LogCapture capture;
        manager->registerDaemon(plistName);
        EXPECT_EQ(manager->daemonStatus(plistName), ServiceManager::enabled);
        // The registration went straight to enabled without logging a single simulator line.
        EXPECT_TRUE(told(capture).empty()) << ::testing::PrintToString(told(capture));
    }

    // Switched off again, the allowance ahead goes with it: the next registration waits, and the Mac says
    // so, naming the command that plays the person's part.
    manager->unregisterDaemon(plistName);
    // Revoking after unregistering removes the advance approval, so the next registration has to
    // wait.
    sim::DaemonApproval::revokeDaemonApproval(base, label);
    {
        support::LogCapture capture;
        manager->registerDaemon(plistName);
        EXPECT_EQ(manager->daemonStatus(plistName), ServiceManager::requiresApproval);
        manager->openSystemSettingsLoginItems();
        const auto lines = told(capture);
        // One notice for the registration and one for opening the settings, in that order.
        ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
        EXPECT_NE(lines[0].find("„Hintergrundobjekt hinzugefügt“"), std::string::npos) << lines[0];
        EXPECT_NE(lines[1].find("„Allgemein › Anmeldeobjekte“"), std::string::npos) << lines[1];
        for (const auto& line : lines) {
            EXPECT_TRUE(line.ends_with(approveCommand)) << line;
        }
    }
    // Now that a registration is waiting, approving it counts as a plain approval rather than an
    // advance one.
    EXPECT_EQ(sim::DaemonApproval::approveDaemon(base, label), Approval::approved);
    EXPECT_EQ(manager->daemonStatus(plistName), ServiceManager::enabled);
    EXPECT_EQ(sim::DaemonApproval::approveDaemon(base, label), Approval::alreadyApproved);

    // Nothing registered and nothing allowed ahead: there is nothing to switch off.
    manager->unregisterDaemon(plistName);
    // With neither a registration nor an advance approval, revoking throws SimulatorError instead
    // of doing nothing.
    EXPECT_THROW(sim::DaemonApproval::revokeDaemonApproval(base, label), sim::SimulatorError);
}

TEST_F(ServiceManagerDaemonTest, APropertyListThatIsMissingOrPointsOutOfTheBundleIsRefused) {
    // Built without a bundle path, this manager cannot locate the plist at all.
    SimulatedServiceManager outsideABundle(root, "de.quenlid.Velmora");
    EXPECT_EQ(outsideABundle.daemonStatus(plistName), ServiceManager::notFound);
    EXPECT_EQ(codeOf([&] { outsideABundle.registerDaemon(plistName); }), 8);
    // A name that climbs out of the LaunchDaemons folder is reported as not found rather than
    // resolved.
    EXPECT_EQ(manager->daemonStatus("../../../etc/x.plist"), ServiceManager::notFound);

    // A relative path climbing out of the bundle and an absolute path are both refused with the
    // same code. The failed registration leaves the status at notFound.
    for (const std::string program : {"../../../usr/bin/evil", "/usr/bin/evil"}) {
        SCOPED_TRACE(program);
        writePlist(program);
        builder->flush();
        EXPECT_EQ(codeOf([&] { manager->registerDaemon(plistName); }), 10);
        EXPECT_EQ(manager->daemonStatus(plistName), ServiceManager::notFound);
    }
    // Replacing the plist with text that is no property list gets the same refusal.
    builder->addFile(std::string(bundle) + "/Contents/Library/LaunchDaemons/" + plistName, "kein plist");
    builder->flush();
    EXPECT_EQ(codeOf([&] { manager->registerDaemon(plistName); }), 10);
    // None of the refused attempts left a registration behind.
    EXPECT_FALSE(DaemonRegistry::withLabel(*root, label));
}

TEST_F(ServiceManagerDaemonTest, TheLauncherStartsNothingThatIsNotRegisteredAndApproved) {
    const MachServiceLauncher launcher(root);
    const std::string socket = "/var/run/de.quenlid.Velmora.Helper.sock";
    // Returns the text of the HelperConnectionError, or "verbunden" when connect returns, so each
    // expectation shows why a start was refused.
    auto reason = [&] {
        try {
            launcher.connect(label, socket);
        } catch (const HelperConnectionError& error) {
            return std::string(error.what());
        }
        return std::string("verbunden");
    };
    EXPECT_EQ(reason(), "Dienst de.quenlid.Velmora.Helper ist nicht registriert");
    manager->registerDaemon(plistName);
    EXPECT_EQ(reason(), "Dienst de.quenlid.Velmora.Helper wartet auf Genehmigung");
    // The helper script would have created this marker had it run, so the launcher started nothing
    // while approval was pending.
    EXPECT_FALSE(fs::exists(base / "started"));
}

}  // namespace
}  // namespace velmora::platform
