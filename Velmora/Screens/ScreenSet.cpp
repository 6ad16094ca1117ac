#include "Velmora/Screens/ScreenSet.hpp"

#include "Velmora/Screens/DashboardView.hpp"
#include "Velmora/Shell/RootView.hpp"

namespace velmora::app {

void ScreenSet::install(RootView& window, AppModel& appModel, PrerequisitesModel& prerequisites) {
    window.setScreen(MainSection::overview, new DashboardView(&appModel, &prerequisites, window.windowModel()));
}

}  // namespace velmora::app
