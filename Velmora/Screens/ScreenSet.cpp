#include "Velmora/Screens/ScreenSet.hpp"

#include "Ostrakit/Actions/ActionPolicy.hpp"
#include "Platform/Workspace.hpp"
#include "Velmora/Screens/AutostartView.hpp"
#include "Velmora/Screens/DashboardView.hpp"
#include "Velmora/Screens/SecurityView.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/RootView.hpp"

namespace velmora::app {

void ScreenSet::install(RootView& window, AppModel& appModel, PrerequisitesModel& prerequisites) {
    window.setScreen(MainSection::overview, new DashboardView(&appModel, &prerequisites, window.windowModel()));

    // System Settings links go to the Mac's workspace; a model without one opens nothing.
    const auto openURL = [workspace = appModel.workspace()](const std::string& url) {
        if (workspace) {
            workspace->openSettingsLink(url);
        }
    };
    const auto policy =
        appModel.root() ? std::make_shared<const ostrakit::ActionPolicy>(appModel.root()) : nullptr;
    auto* autostart = new AutostartView(
        &appModel, window.windowModel(),
        AutostartScreenModel::Environment{&appModel.actions(), policy, openURL, appModel.helperActivity()},
        &appModel.iconCache());
    QObject::connect(&appModel, &AppModel::actionsChanged, autostart, &AutostartView::refreshActions);
    window.setScreen(MainSection::autostart, autostart);

    auto* security = new SecurityView(&appModel, &prerequisites, window.windowModel(),
                                      SecurityView::Environment{&appModel.actions(), openURL, appModel.helperActivity()});
    QObject::connect(&appModel, &AppModel::actionsChanged, security, &SecurityView::refreshActions);
    window.setScreen(MainSection::security, security);
}

}  // namespace velmora::app
