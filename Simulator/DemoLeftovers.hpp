#pragma once

#include <functional>
#include <string>

#include "Simulator/MacBuilder.hpp"
#include "Simulator/SeededRandom.hpp"

namespace velmora::sim {

// What installed apps of the `demo` preset keep in the Library, in all 14 places a removal looks:
// matches by identifier (containers, group containers with a team or "group." prefix, caches,
// preferences also in ByHost, saved state, web data, logs, scripts, the system-wide folders), a
// match by name only, a second copy of an app and a second app of one team (whose shared items are
// only uncertain), an Apple app from the App Store with its own data, Apple's and the system's
// folders that must stay, a symbolic link and hidden entries. Sizes are sparse files from `random`;
// teams come from `teamOf`, the preset's organisation-to-team mapping.
struct DemoLeftovers {
    static void add(MacBuilder& builder, SeededRandom random,
                    const std::function<std::string(const std::string& organization)>& teamOf);
};

}  // namespace velmora::sim
