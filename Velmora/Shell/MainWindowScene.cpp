#include "Velmora/Shell/MainWindowScene.hpp"

#include "Velmora/Screens/ScreenSet.hpp"
#include "Velmora/Shell/PrerequisiteServices.hpp"

namespace velmora::app {

MainWindowScene::MainWindowScene(std::shared_ptr<const velmora::platform::SystemRoot> root,
                                 std::shared_ptr<velmora::platform::Workspace> workspace,
                                 std::shared_ptr<velmora::platform::NotificationCenter> notificationCenter)
    : prerequisites(PrerequisiteServices::make(root, std::move(workspace), std::move(notificationCenter),
                                               mainBundlePath),
                    helperActivity, {}, [this] { scanner.scanNow(); }),
      scanner(std::move(root), &appModel),
      window(&appModel, &navigator) {
    appModel.setScanRequest([this] { scanner.scanNow(); });
    ScreenSet::install(window, &appModel, &prerequisites);
    navigator.openWindow = [this] { window.showNormal(); };
    navigator.activateApplication = [this] {
        window.raise();
        window.activateWindow();
    };
}

}  // namespace velmora::app
