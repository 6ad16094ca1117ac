#pragma once

#include <exception>
#include <filesystem>
#include <fstream>

#include "Platform/DaemonRegistry.hpp"
#include "Platform/SystemRoot.hpp"
#include "Simulator/VelmoraInstaller.hpp"

namespace ostrakit::testing {

// Installs Velmora into the Mac at `root` from a build folder made below `scratch`: the app binary is a
// stand-in (the Qt app may not be built), the helper is the real one.
inline void installVelmoraWithRealHelper(const std::filesystem::path& scratch, const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    const fs::path build = scratch / "build";
    fs::create_directories(build / "Velmora");
    fs::create_directories(build / "Helper");
    std::ofstream(build / "Velmora" / "velmora") << "#!/bin/sh\nexit 0\n";
    fs::permissions(build / "Velmora" / "velmora", fs::perms::owner_all, fs::perm_options::add);
    fs::create_symlink(fs::path(VELMORA_BINARY_DIR) / "Helper" / "velmora-helper", build / "Helper" / "velmora-helper");
    velmora::sim::VelmoraInstaller::Options options;
    options.buildDirectory = build;
    velmora::sim::VelmoraInstaller::install(root, options);
}

// Ends every helper copy started on demand for this Mac, so no test leaves one behind.
inline void terminateStartedHelpers(const velmora::platform::SystemRoot& root) {
    try {
        for (const auto& registration : velmora::platform::DaemonRegistry::all(root)) {
            velmora::platform::DaemonRegistry::terminateStartedCopy(registration);
        }
    } catch (const std::exception&) {
    }
}

}  // namespace ostrakit::testing
