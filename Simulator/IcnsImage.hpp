#pragma once

#include <cstdint>
#include <string>

namespace velmora::sim {

// Small but real Apple icon files (.icns) for the simulated Mac's bundles: a 16 and a 32 pixel image in
// the classic RLE-packed RGB form ("is32", "il32") with 8-bit masks ("s8mk", "l8mk"), which every icns
// reader decodes without PNG support. The picture is a rounded tile in a colour drawn from the seed,
// so apps look different from each other but the same from run to run.
struct IcnsImage {
    static std::string build(std::uint64_t seed);
};

}  // namespace velmora::sim
