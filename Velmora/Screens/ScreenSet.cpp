#include "Velmora/Screens/ScreenSet.hpp"

#include <QAction>
#include <QToolBar>

#include "Ostrakit/Records/ActionPolicy.hpp"
#include "Platform/Workspace.hpp"
#include "Velmora/Screens/AppFilterMenu.hpp"
#include "Velmora/Screens/AppsView.hpp"
#include "Velmora/Screens/AutostartView.hpp"
#include "Velmora/Screens/CleanupView.hpp"
#include "Velmora/Screens/DashboardView.hpp"
#include "Velmora/Screens/HistoryView.hpp"
#include "Velmora/Screens/PermissionsView.hpp"
#include "Velmora/Screens/RemovalSheet.hpp"
#include "Velmora/Screens/SecurityView.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/RootView.hpp"
#include "Velmora/Shell/ScanToolbarItem.hpp"

namespace velmora::app {

namespace {

QWidget* makePermissions(RootView& window, AppModel& appModel) {
    PermissionsEnvironment environment;
    environment.appModel = &appModel;
    environment.window = window.windowModel();
    environment.actions = &appModel.actions();
    if (appModel.root()) {
        environment.policy = std::make_shared<const ostrakit::ActionPolicy>(appModel.root());
    }
    environment.icons = &appModel.iconCache();
    environment.activity = appModel.helperActivity();
    auto* permissions = new PermissionsView(environment);
    QObject::connect(&appModel, &AppModel::actionsChanged, permissions, &PermissionsView::refreshActions);
    QObject::connect(permissions, &PermissionsView::openURLRequested, permissions, [&appModel](const QString& url) {
        if (appModel.workspace()) {
            appModel.workspace()->openSettingsLink(url.toStdString());
        }
    });
    return permissions;
}

QWidget* makeApps(RootView& window, AppModel& appModel) {
    auto* apps = new AppsView(&appModel, &appModel.appDetails(), window.windowModel(), &appModel.iconCache(),
                              &appModel.actions(),
                              {support::systemDateProvider(), &support::Calendar::current, appModel.home()});
    // Revealing hands the app's real path to the Mac's file manager; a model without a workspace shows nothing.
    QObject::connect(apps, &AppsView::revealRequested, apps, [workspace = appModel.workspace()](const QString& path) {
        if (workspace) {
            workspace->revealInFileViewer(path.toStdString());
        }
    });
    // The apps list's filter menu stands in the toolbar before the scan control while the apps are shown.
    QToolBar* toolbar = window.toolbar();
    QAction* scan = nullptr;
    for (QAction* action : toolbar->actions()) {
        if (toolbar->widgetForAction(action) == window.scanItem()) {
            scan = action;
        }
    }
    QAction* appFilter = toolbar->insertWidget(scan, apps->filterMenu());
    const auto followSection = [&window, appFilter] {
        appFilter->setVisible(window.windowModel()->section() == MainSection::apps);
    };
    QObject::connect(window.windowModel(), &MainWindowModel::sectionChanged, apps, followSection);
    followSection();
    // The toolbar took the menu over; it goes with its screen when a closed window drops the screen.
    QObject::connect(apps, &QObject::destroyed, toolbar, [appFilter] { delete appFilter; });
    return apps;
}

}  // namespace

void ScreenSet::install(RootView& window, AppModel& appModel, PrerequisitesModel& prerequisites) {
    // The overview is what the window opens on; every other screen is made when first shown, so that
    // opening the window and taking the first scan cost only what is in view.
    window.setScreen(MainSection::overview, new DashboardView(&appModel, &prerequisites, window.windowModel()));
    window.setScreenFactory(MainSection::apps, [&window, &appModel] { return makeApps(window, appModel); });
    window.setScreenFactory(MainSection::permissions,
                            [&window, &appModel] { return makePermissions(window, appModel); });
    window.setScreenFactory(MainSection::history,
                            [&window, &appModel] { return new HistoryView(&appModel, window.windowModel()); });
    window.setScreenFactory(MainSection::cleanup, [&appModel] { return new CleanupView(&appModel); });
    window.setRemovalSheetFactory([&appModel](const RemovalRequest& request, QWidget* parent) -> QDialog* {
        return RemovalSheet::make(request, appModel, parent);
    });

    // System Settings links go to the Mac's workspace; a model without one opens nothing.
    const auto openURL = [workspace = appModel.workspace()](const std::string& url) {
        if (workspace) {
            workspace->openSettingsLink(url);
        }
    };
    window.setScreenFactory(MainSection::autostart, [&window, &appModel, openURL] {
        const auto policy =
            appModel.root() ? std::make_shared<const ostrakit::ActionPolicy>(appModel.root()) : nullptr;
        auto* autostart = new AutostartView(
            &appModel, window.windowModel(),
            AutostartScreenModel::Environment{&appModel.actions(), policy, openURL, appModel.helperActivity()},
            &appModel.iconCache());
        QObject::connect(&appModel, &AppModel::actionsChanged, autostart, &AutostartView::refreshActions);
        return autostart;
    });
    window.setScreenFactory(MainSection::security, [&window, &appModel, &prerequisites, openURL] {
        auto* security = new SecurityView(
            &appModel, &prerequisites, window.windowModel(),
            SecurityView::Environment{&appModel.actions(), openURL, appModel.helperActivity()});
        QObject::connect(&appModel, &AppModel::actionsChanged, security, &SecurityView::refreshActions);
        return security;
    });
}

}  // namespace velmora::app
