#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QSystemTrayIcon>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Ostrakit/Monitoring/NotificationClicks.hpp"
#include "Platform/ActivationChannel.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Ostrakit/Presentation/OnboardingModel.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/Workspace.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Support/Log.hpp"
#include "Velmora/Desktop/DBusNotificationService.hpp"
#include "Velmora/Shell/InstanceStartup.hpp"
#include "Velmora/Shell/LaunchOptions.hpp"
#include "Velmora/Shell/MainWindowScene.hpp"
#include "Velmora/Shell/OnboardingView.hpp"
#include "Velmora/Shell/MenuBarLabel.hpp"
#include "Velmora/Shell/MenuBarPanel.hpp"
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
        case app::InstanceStartup::Decision::showLegacyAppAlert: {
            QMessageBox alert(
                QMessageBox::Warning, QStringLiteral("Tessaloure läuft noch"),
                QStringLiteral("Bitte Tessaloure beenden und Velmora erneut öffnen. Verlauf und "
                               "Einstellungen werden dann übernommen."),
                QMessageBox::Ok);
            alert.exec();
            return 0;
        }
        case app::InstanceStartup::Decision::quit:
            return 0;
        case app::InstanceStartup::Decision::startInterface:
            break;
    }
    const auto lock = startup.lock();

    // The notification centre the core posts through: the desktop's notification service on the session
    // bus when there is one. A click opens the window at the notification's destination.
    auto notificationCenter = std::make_shared<platform::SimulatedNotificationCenter>(
        root, std::string(shared::VelmoraIdentity::appBundleIdentifier), "Velmora",
        std::make_shared<app::DBusNotificationService>(QDBusConnection::sessionBus()));
    app::MainWindowScene scene(root, workspace, notificationCenter);
    auto& window = scene.window;
    auto& navigator = scene.navigator;
    std::string problem;
    auto activation = platform::ActivationChannel::listen(
        *root,
        [&window, instanceLog] {
            QMetaObject::invokeMethod(
                &window,
                [&window, instanceLog] {
                    instanceLog.notice("Von einer weiteren gestarteten Instanz aktiviert");
                    window.showNormal();
                    window.raise();
                    window.activateWindow();
                },
                Qt::QueuedConnection);
        },
        problem);
    if (!activation) {
        instanceLog.error("Aktivierung durch weitere Instanzen nicht möglich: {}", problem);
    }

    const auto openAt = [&window, &navigator](const ostrakit::NotificationDestination& destination) {
        QMetaObject::invokeMethod(
            &window,
            [&navigator, destination] { navigator.open(app::MainWindowRequest::forTarget(destination)); },
            Qt::QueuedConnection);
    };
    ostrakit::routeNotificationClicks(*notificationCenter, openAt);

    // Quitting marks the lock first, so a copy started meanwhile waits for it instead of activating us.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&lock, &activation, &notificationCenter] {
        if (lock) {
            lock->markTerminating();
        }
        activation.reset();
        ostrakit::routeNotificationClicks(*notificationCenter, {});
    });
    // The first-run setup over the main window; its completion lives in the app's settings file.
    std::unique_ptr<ostrakit::OnboardingModel> onboarding;
    std::unique_ptr<app::OnboardingView> onboardingView;
    if (auto defaults = platform::UserDefaults::open(
            *root, std::string(shared::VelmoraIdentity::appBundleIdentifier))) {
        onboarding = std::make_unique<ostrakit::OnboardingModel>(std::move(defaults), false,
                                                                 [&scene] { scene.appModel.scanNow(); });
        onboardingView = std::make_unique<app::OnboardingView>(&scene.appModel, &scene.prerequisites,
                                                               onboarding.get(), &window);
        onboarding->setObserver(
            [view = onboardingView.get()](ostrakit::OnboardingModel::Property) { view->followPresentation(); });
    } else {
        instanceLog.error("Einstellungen nicht verfügbar; die Einrichtung wird nicht angeboten");
    }
    // The tray item and its panel; the item hands the window's opening to the navigator when shown.
    app::MenuBarLabel trayLabel(scene.appModel, navigator, navigator.openWindow);
    app::MenuBarPanel trayPanel(scene.appModel, scene.prerequisites, onboarding.get(), navigator);
    QObject::connect(&trayLabel, &app::MenuBarLabel::activated, &trayPanel, [&trayPanel](QRect geometry) {
        trayPanel.popUp(geometry.isValid() ? QPoint(geometry.center().x(), geometry.bottom()) : QCursor::pos());
    });
    QObject::connect(&trayPanel, &app::MenuBarPanel::mainWindowRequested, &window, [&navigator] {
        navigator.openWindow();
        navigator.activateApplication();
    });
    // Links go only to the Mac's own settings, never to whatever the desktop would open.
    QObject::connect(&trayPanel, &app::MenuBarPanel::linkRequested, &window,
                     [workspace](const QString& url) { workspace->openSettingsLink(url.toStdString()); });
    QObject::connect(&trayPanel, &app::MenuBarPanel::quitRequested, &application, &QCoreApplication::quit);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        trayLabel.show();
    }
    window.show();
    scene.prerequisites.refresh(true, [&scene, &onboarding] {
        if (onboarding) {
            onboarding->presentIfNeeded(
                ostrakit::SetupChecklist(scene.prerequisites.status(scene.prerequisites.helperState())));
        }
    });
    scene.appModel.start();
    return QApplication::exec();
}
