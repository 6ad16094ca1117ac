#pragma once

#include <memory>

namespace ostrakit {
class ActionPolicy;
class ActionRunner;
class HelperActivityLock;
}  // namespace ostrakit

namespace velmora::app {

class AppIconCache;
class AppModel;
class MainWindowModel;

// What the permissions screen and its panes read of the running application: the presentation, the
// window's navigation state, the one action runner (reset started through it), the action policy that
// says which grants may be reset, the icon cache and the helper activity lock.
struct PermissionsEnvironment {
    AppModel* appModel = nullptr;
    MainWindowModel* window = nullptr;
    ostrakit::ActionRunner* actions = nullptr;
    std::shared_ptr<const ostrakit::ActionPolicy> policy;
    AppIconCache* icons = nullptr;
    // Followed when given: helper maintenance takes it without the runner noticing, and no reset may
    // start meanwhile.
    std::shared_ptr<ostrakit::HelperActivityLock> activity;
};

}  // namespace velmora::app
