#pragma once

#include <memory>

#include "Platform/SystemRoot.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/MainWindowNavigator.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"
#include "Velmora/Shell/RootView.hpp"
#include "Velmora/Shell/ShellScanner.hpp"

namespace velmora::app {

// The main window with the models it reads and the scanner that fills them, made in the order they
// depend on each other; the app and the screenshot tool both start from it.
struct MainWindowScene {
    explicit MainWindowScene(std::shared_ptr<const velmora::platform::SystemRoot> root);

    AppModel appModel;
    PrerequisitesModel prerequisites;
    MainWindowNavigator navigator;
    ShellScanner scanner;
    RootView window;
};

}  // namespace velmora::app
