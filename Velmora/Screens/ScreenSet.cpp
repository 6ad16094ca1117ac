#include "Velmora/Screens/ScreenSet.hpp"

#include "Velmora/Screens/CleanupView.hpp"
#include "Velmora/Screens/DashboardView.hpp"
#include "Velmora/Screens/HistoryView.hpp"
#include "Velmora/Screens/RemovalSheet.hpp"
#include "Velmora/Shell/RootView.hpp"

namespace velmora::app {

void ScreenSet::install(RootView& window, AppModel& appModel, PrerequisitesModel& prerequisites) {
    window.setScreen(MainSection::overview, new DashboardView(&appModel, &prerequisites, window.windowModel()));
    window.setScreen(MainSection::history, new HistoryView(&appModel, window.windowModel()));
    window.setScreen(MainSection::cleanup, new CleanupView(&appModel));
    window.setRemovalSheetFactory([&appModel](const RemovalRequest& request, QWidget* parent) -> QDialog* {
        return RemovalSheet::make(request, appModel, parent);
    });
}

}  // namespace velmora::app
