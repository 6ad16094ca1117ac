#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/Workspace.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Support/Log.hpp"
#include "Velmora/App/ActivationRequests.hpp"
#include "Velmora/App/LaunchSequence.hpp"
#include "Velmora/App/VelmoraApp.hpp"
#include "Velmora/Components/DisplayLocale.hpp"
#include "Velmora/Desktop/AppStyle.hpp"
#include "Velmora/Desktop/ApplicationAccessibility.hpp"
#include "Velmora/Desktop/DBusNotificationService.hpp"
#include "Velmora/Desktop/ScrollAreaAccessibility.hpp"
#include "Velmora/Shell/AppDelegate.hpp"
#include "Velmora/Shell/InstanceStartup.hpp"
#include "Velmora/Shell/LaunchOptions.hpp"
#include "Velmora/Shell/LegacyAppAlert.hpp"
#include "Velmora/Shell/RootView.hpp"
#include "Velmora/Shell/TerminationSignal.hpp"

int main(int argc, char* argv[]) {
    using namespace velmora;

    std::vector<std::string> arguments(argv, argv + argc);
    std::string error;
    const auto options = app::LaunchOptions::parse(arguments, std::getenv("VELMORA_SYSTEM_ROOT"), error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }

    // Before anything else runs in this process: from here on no other process of the user can attach
    // to it, and its copies still find it.
    platform::SimulatedWorkspace::announceOwnProgram();
    platform::SimulatedWorkspace::protectOwnProcess(platform::SystemRoot(options.systemRoot));

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationDomain(QStringLiteral("quenlid.de"));
    QApplication::setStyle(new app::AppStyle);
    app::ScrollAreaAccessibility::install();
    app::ApplicationAccessibility::install();
    app::DisplayLocale::install();
    // Caught from the first moment: a quit request that arrives while the lock is being taken waits
    // for the event loop and ends in an orderly quit that marks the lock, instead of killing us with
    // a "running" record left behind.
    app::TerminationSignal termination;
    QObject::connect(&termination, &app::TerminationSignal::received, &application, &QCoreApplication::quit);

    auto root = std::make_shared<const platform::SystemRoot>(options.systemRoot);
    auto workspace = std::make_shared<platform::SimulatedWorkspace>(
        root, std::string(shared::VelmoraIdentity::appBundleIdentifier));
    const support::Logger instanceLog(ostrakit::Ostrakit::subsystem(), "instance");

    // Start-up, before any window: the takeover of the earlier data, then storage and instance lock.
    app::InstanceStartup startup(root, workspace, std::make_shared<support::SystemContinuousClock>());
    switch (startup.run()) {
        case app::InstanceStartup::Decision::showLegacyAppAlert:
            app::LegacyAppAlert::show(termination);
            return 0;
        case app::InstanceStartup::Decision::quit:
            return 0;
        case app::InstanceStartup::Decision::startInterface:
            break;
    }

    // The notification centre the core posts through: the desktop's notification service on the session
    // bus when there is one.
    auto notificationCenter = std::make_shared<platform::SimulatedNotificationCenter>(
        root, std::string(shared::VelmoraIdentity::appBundleIdentifier), "Velmora",
        std::make_shared<app::DBusNotificationService>(QDBusConnection::sessionBus()));
    app::AppDelegate::Environment environment;
    environment.root = root;
    environment.workspace = workspace;
    environment.notificationCenter = notificationCenter;
    environment.lock = startup.lock();
    environment.defaults = platform::UserDefaults::open(*root, std::string(shared::VelmoraIdentity::appBundleIdentifier));
    // The delegate and the scenes are built in turns of the running event loop, so the window's first
    // moments stay responsive; from here on a quit request (a signal, the tray, the menu) goes through
    // the sequence and waits for the running actions.
    app::LaunchSequence sequence(std::move(environment));
    QObject::disconnect(&termination, nullptr, &application, nullptr);
    QObject::connect(&termination, &app::TerminationSignal::received, &sequence, &app::LaunchSequence::requestQuit);

    std::string problem;
    auto activation = app::ActivationRequests::listen(
        *root, [&sequence] { return sequence.isLaunched() ? sequence.scenes() : nullptr; }, problem);
    if (!activation) {
        instanceLog.error("Aktivierung durch weitere Instanzen nicht möglich: {}", problem);
    }
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&activation] { activation.reset(); });

    sequence.start();
    return QApplication::exec();
}
