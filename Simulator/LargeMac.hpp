#pragma once

#include <cstdint>

#include "Simulator/MacBuilder.hpp"

namespace velmora::sim {

// The `large` preset for benchmarks: about 1,500 apps, 400 launchd plists and 5,000 permission grants,
// generated from the seed. Built in seconds: one batch, one SQLite transaction per database.
struct LargeMac {
    static constexpr int appCount = 1500;
    static constexpr int launchdCount = 400;
    static constexpr int grantCount = 5000;

    static void build(MacBuilder& builder, std::uint64_t seed);
};

}  // namespace velmora::sim
