#pragma once

#include <memory>

namespace ostrakit {
class ActionPolicy;
class ActionRunner;
}  // namespace ostrakit

namespace velmora::app {

class AppIconCache;
class AppModel;
class MainWindowModel;

// What the permissions screen and its panes read of the running application: the presentation, the
// window's navigation state, the one action runner (observed; reset started through it), the action
// policy that says which grants may be reset, and the icon cache.
struct PermissionsEnvironment {
    AppModel* appModel = nullptr;
    MainWindowModel* window = nullptr;
    ostrakit::ActionRunner* actions = nullptr;
    std::shared_ptr<const ostrakit::ActionPolicy> policy;
    AppIconCache* icons = nullptr;
};

}  // namespace velmora::app
