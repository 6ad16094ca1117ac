#pragma once

#include <memory>

#include "Ostrakit/HelperClient/HelperActivityLock.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/Workspace.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/MainWindowNavigator.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"
#include "Velmora/Shell/RootView.hpp"
#include "Velmora/Shell/ShellScanner.hpp"

namespace velmora::app {

// The main window with the models it reads and the scanner that fills them, made in the order they
// depend on each other; the app and the screenshot tool both start from it.
struct MainWindowScene {
    // The app's bundle on the simulated Mac, where the helper's property list lies.
    static constexpr const char* mainBundlePath = "/Applications/Velmora.app";

    MainWindowScene(std::shared_ptr<const velmora::platform::SystemRoot> root,
                    std::shared_ptr<velmora::platform::Workspace> workspace,
                    std::shared_ptr<velmora::platform::NotificationCenter> notificationCenter);

    // Shared by helper maintenance and the user's actions.
    std::shared_ptr<ostrakit::HelperActivityLock> helperActivity = std::make_shared<ostrakit::HelperActivityLock>();
    AppModel appModel;
    PrerequisitesModel prerequisites;
    MainWindowNavigator navigator;
    ShellScanner scanner;
    RootView window;
};

}  // namespace velmora::app
