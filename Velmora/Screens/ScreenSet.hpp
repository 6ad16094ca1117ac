#pragma once

namespace velmora::app {

class AppModel;
class PrerequisitesModel;
class RootView;

// Puts the screens that exist into a main window, each given the models it reads.
struct ScreenSet {
    static void install(RootView& window, AppModel* appModel, PrerequisitesModel* prerequisites);
};

}  // namespace velmora::app
