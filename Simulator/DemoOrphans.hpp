#pragma once

#include <functional>
#include <string>

#include "Simulator/MacBuilder.hpp"
#include "Simulator/SeededRandom.hpp"

namespace velmora::sim {

// What removed apps of the `demo` preset left behind, beside installed apps whose data must stay:
// Sternkarte and Planetarium of one vendor (nested identifiers, containers, a team and a "group."
// container, the vendor's folders, a system-wide cache, a launch agent whose program is gone and a
// Full Disk Access grant), the removed player of a suite whose recorder is still installed, and a
// container of an app registered on a volume that is not mounted. The installed apps sit where a
// careless inventory would miss them: in a subfolder of /Applications and in ~/Applications (neither
// registered with LaunchServices nor indexed), and outside the application folders (registered only).
struct DemoOrphans {
    static void add(MacBuilder& builder, SeededRandom random,
                    const std::function<std::string(const std::string& organization)>& teamOf);
};

}  // namespace velmora::sim
