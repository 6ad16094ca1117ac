#pragma once

namespace velmora::app {

class AppModel;
class PrerequisitesModel;
class RootView;

// Puts the screens that exist into a main window, each given the models it reads; a screen takes what
// else it needs through the application model's accessors. The overview is made at once, the others
// when their section is first shown.
struct ScreenSet {
    static void install(RootView& window, AppModel& appModel, PrerequisitesModel& prerequisites);
};

}  // namespace velmora::app
