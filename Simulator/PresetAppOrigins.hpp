#pragma once

#include <cstdint>

#include "Simulator/MacBuilder.hpp"

namespace velmora::sim {

// What the presets carry so that every origin of an application shows: Homebrew caskrooms as a Mac has
// them (both caskrooms, casks from the API and from a tap, an application folder in the home, receipts
// cut short or not JSON at all, casks without version links), wrapped iPhone and iPad applications from
// the App Store, and links named like applications (to a bundle elsewhere, to a missing one, into the
// system).
struct PresetAppOrigins {
    static void addToDemo(MacBuilder& builder, std::uint64_t seed);
    // Turns some of the large preset's applications into casks and adds wrapped apps and links.
    static void addToLarge(MacBuilder& builder, std::uint64_t seed);
};

}  // namespace velmora::sim
