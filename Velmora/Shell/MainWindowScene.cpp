/*
 * Builds the main window's object graph in the order of its member declarations. The helper client
 * comes first, then the app model whose environment shares it. The prerequisites are built on
 * both, followed by the navigator and the window. The initialiser list depends on this order,
 * because appModel reads helperClient and prerequisites reads appModel. Once all members exist,
 * the screens are installed and the navigator's callbacks are pointed at the window.
 */
#include "Velmora/Shell/MainWindowScene.hpp"

#include "Ostrakit/Actions/ActionRunner.hpp"
#include "Ostrakit/HelperClient/HelperClient.hpp"
#include "Ostrakit/HelperClient/HelperSocketConnection.hpp"
#include "Ostrakit/Monitoring/UNUserNotificationCenterNotifier.hpp"
#include "Platform/FileEventStream.hpp"
#include "Velmora/Screens/ScreenSet.hpp"
#include "Velmora/Shell/PrerequisiteServices.hpp"

namespace velmora::app {

namespace {

std::shared_ptr<ostrakit::HelperClient> makeHelperClient(const std::shared_ptr<const velmora::platform::SystemRoot>& root) {
    // The client receives a factory, not a connection. The lambda holds the root by shared pointer
    // for as long as the factory is kept.
    return ostrakit::HelperClient::make(ostrakit::HelperClient::Configuration::standard(
        [root] { return ostrakit::HelperSocketConnection::toHelper(root); }));
}

AppModel::Environment environmentFor(const std::shared_ptr<const velmora::platform::SystemRoot>& root,
                                     const std::shared_ptr<velmora::platform::Workspace>& workspace,
                                     const std::shared_ptr<velmora::platform::NotificationCenter>& notificationCenter,
                                     const std::optional<ostrakit::StorageLocation>& storage,
                                     const std::shared_ptr<ostrakit::HelperClient>& helperClient) {
    AppModel::Environment environment;
    environment.root = root;
    // Without an explicit storage, the default location under the given root is used.
    environment.storage = storage ? *storage : ostrakit::StorageLocation::defaultLocation(*root);
    environment.helperClient = helperClient;
    environment.appResolver = AppModel::makeAppResolver(root, workspace);
    environment.workspace = workspace;
    // The notifier gets its own copy of the notification centre pointer here, before the
    // constructor moves it on to the prerequisites.
    environment.notifier = std::make_shared<ostrakit::UNUserNotificationCenterNotifier>(notificationCenter);
    environment.fileEvents = std::make_shared<velmora::platform::InotifyFileEventStream>(root);
    environment.ownBundlePath = MainWindowScene::mainBundlePath;
    return environment;
}

}  // namespace

MainWindowScene::MainWindowScene(std::shared_ptr<const velmora::platform::SystemRoot> root,
                                 std::shared_ptr<velmora::platform::Workspace> workspace,
                                 std::shared_ptr<velmora::platform::NotificationCenter> notificationCenter,
                                 std::optional<ostrakit::StorageLocation> storage)
    : helperClient(makeHelperClient(root)),
      appModel(environmentFor(root, workspace, notificationCenter, storage, helperClient)),
      prerequisites(PrerequisiteServices::make(root, workspace, std::move(notificationCenter), mainBundlePath,
                                               helperClient),
                    appModel.helperActivity(),
                    [this](std::function<void()> ended) { appModel.actions().abandonRunningAction(std::move(ended)); },
                    [this] { appModel.scanNow(); }),
      window(&appModel, &navigator) {
    ScreenSet::install(window, appModel, prerequisites);
    // showNormal both shows the window and restores it from a minimised or maximised state.
    navigator.openWindow = [this] { window.showNormal(); };
    navigator.activateApplication = [this] {
        window.raise();
        window.activateWindow();
    };
}

}  // namespace velmora::app
