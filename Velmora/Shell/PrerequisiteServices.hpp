#pragma once

#include <memory>
#include <string>

#include "Platform/NotificationCenter.hpp"
#include "Platform/SettingsStore.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/Workspace.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"

namespace ostrakit {
class HelperClient;
}

namespace velmora::app {

// The prerequisites model's view of the (simulated) Mac: the permission database for full disk access,
// the helper through its socket and the service manager, the notification centre, the app's login item
// and the settings links through the workspace.
struct PrerequisiteServices {
    // `mainBundlePath`: Mac path of the running app's bundle, where the helper's property list lies.
    // `helperClient`: the app's one client of the helper; a client of its own when absent. `defaults`:
    // the app's settings, where the build that registered the helper is kept; without them no renewal
    // after an update is ever due.
    static PrerequisitesModel::Services make(std::shared_ptr<const platform::SystemRoot> root,
                                             std::shared_ptr<platform::Workspace> workspace,
                                             std::shared_ptr<platform::NotificationCenter> notificationCenter,
                                             const std::string& mainBundlePath,
                                             std::shared_ptr<ostrakit::HelperClient> helperClient = nullptr,
                                             std::shared_ptr<platform::SettingsStore> defaults = nullptr);
};

}  // namespace velmora::app
