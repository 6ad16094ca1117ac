#pragma once

#include <memory>
#include <optional>

#include "Ostrakit/Foundation/StorageLocation.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/Workspace.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/MainWindowNavigator.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"
#include "Velmora/Shell/RootView.hpp"

namespace ostrakit {
class HelperClient;
}

namespace velmora::app {

// The main window with the models it reads, made in the order they depend on each other; the app and
// the screenshot tool both start from it.
struct MainWindowScene {
    // The app's bundle on the simulated Mac, where the helper's property list lies.
    static constexpr const char* mainBundlePath = "/Applications/Velmora.app";

    // `storage`: where the history and receipts live; the user's Application Support folder when absent.
    MainWindowScene(std::shared_ptr<const velmora::platform::SystemRoot> root,
                    std::shared_ptr<velmora::platform::Workspace> workspace,
                    std::shared_ptr<velmora::platform::NotificationCenter> notificationCenter,
                    std::optional<ostrakit::StorageLocation> storage = std::nullopt);

    std::shared_ptr<ostrakit::HelperClient> helperClient;
    AppModel appModel;
    PrerequisitesModel prerequisites;
    MainWindowNavigator navigator;
    RootView window;
};

}  // namespace velmora::app
