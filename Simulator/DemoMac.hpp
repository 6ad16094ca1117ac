#pragma once

#include <cstdint>

#include "Simulator/MacBuilder.hpp"

namespace velmora::sim {

// The `demo` preset: a believable Mac with about forty apps of every origin (Apple, App Store,
// Homebrew, direct downloads, unsigned and ad hoc ones), two dozen launchd items, about sixty
// permission grants in both TCC databases, a security posture with weak spots, and what removed apps
// left behind in the user's Library. The structure is fixed; versions, dates, pids, teams, sizes and
// which grants exist come from the seed.
struct DemoMac {
    static void build(MacBuilder& builder, std::uint64_t seed);
};

}  // namespace velmora::sim
