#include "Velmora/Screens/ScreenSet.hpp"

#include "Ostrakit/Actions/ActionPolicy.hpp"
#include "Platform/Workspace.hpp"
#include "Velmora/Screens/DashboardView.hpp"
#include "Velmora/Screens/PermissionsView.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/RootView.hpp"

namespace velmora::app {

namespace {

void installPermissions(RootView& window, AppModel& appModel) {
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
    window.setScreen(MainSection::permissions, permissions);
}

}  // namespace

void ScreenSet::install(RootView& window, AppModel& appModel, PrerequisitesModel& prerequisites) {
    window.setScreen(MainSection::overview, new DashboardView(&appModel, &prerequisites, window.windowModel()));
    installPermissions(window, appModel);
}

}  // namespace velmora::app
