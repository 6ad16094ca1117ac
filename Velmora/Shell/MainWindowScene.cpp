#include "Velmora/Shell/MainWindowScene.hpp"

#include "Velmora/Screens/ScreenSet.hpp"

namespace velmora::app {

MainWindowScene::MainWindowScene(std::shared_ptr<const velmora::platform::SystemRoot> root)
    : scanner(std::move(root), &appModel), window(&appModel, &navigator) {
    appModel.setScanRequest([this] { scanner.scanNow(); });
    ScreenSet::install(window, &appModel, &prerequisites);
    navigator.openWindow = [this] { window.showNormal(); };
    navigator.activateApplication = [this] {
        window.raise();
        window.activateWindow();
    };
}

}  // namespace velmora::app
