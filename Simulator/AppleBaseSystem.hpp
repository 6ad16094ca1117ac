#pragma once

#include <string>
#include <vector>

#include "Simulator/MacBuilder.hpp"

namespace velmora::sim {

// What every preset Mac has from Apple: its apps in /System/Applications, Finder and System Events in
// CoreServices, Safari, and the interpreters and tools that launchd items name (/bin/bash, …), each with
// Apple's signature.
struct AppleBaseSystem {
    struct App {
        std::string path;
        std::string bundleIdentifier;
        std::string name;
    };

    static const std::vector<App>& apps();
    // Adds apps and binaries; versions come from `seed`.
    static void add(MacBuilder& builder, std::uint64_t seed);
};

}  // namespace velmora::sim
