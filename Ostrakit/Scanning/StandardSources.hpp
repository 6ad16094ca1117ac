#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Ostrakit/Scanning/InventorySource.hpp"
#include "Support/Date.hpp"

namespace velmora::platform {
class SystemRoot;
}
namespace velmora::shared {
class CommandRunning;
}

namespace ostrakit {

class AppInventorySource;
class AppResolving;
class BTMDumpProviding;

// The one place that decides which sources a scan runs and in which order; the coordinator assembles
// records, errors and limitations in this order: the system permission database, launchd property
// lists, background tasks, the security posture, then the installed applications. Every call builds new
// sources that share the collaborators passed in. "The process's user" is the console user of the
// system root, the user the app runs for.
struct StandardSources {
    using Now = std::function<velmora::support::Date()>;

    // The system permission database (read with a 2 s busy timeout, never the user's own database), the
    // launchd folders of the user and the system (with a caching signing inspector of its own, 10 s and
    // the shared signing guard), and the background-task dump preferring the user's records.
    static std::vector<std::shared_ptr<const InventorySource>> systemSources(
        std::shared_ptr<const velmora::platform::SystemRoot> root, std::shared_ptr<BTMDumpProviding> btmProvider,
        std::shared_ptr<AppResolving> resolver, std::shared_ptr<const velmora::shared::CommandRunning> runner);

    // The system sources and the security posture.
    static std::vector<std::shared_ptr<const InventorySource>> sources(
        std::shared_ptr<const velmora::platform::SystemRoot> root, std::shared_ptr<BTMDumpProviding> btmProvider,
        std::shared_ptr<AppResolving> resolver, std::shared_ptr<const velmora::shared::CommandRunning> runner,
        Now now);

    // The list the application scans with: the above, then the application inventory it built.
    static std::vector<std::shared_ptr<const InventorySource>> sources(
        std::shared_ptr<const velmora::platform::SystemRoot> root, std::shared_ptr<BTMDumpProviding> btmProvider,
        std::shared_ptr<AppResolving> resolver, std::shared_ptr<const velmora::shared::CommandRunning> runner,
        Now now, std::shared_ptr<const AppInventorySource> appInventory);
};

}  // namespace ostrakit
