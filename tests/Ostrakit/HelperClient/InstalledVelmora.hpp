#pragma once

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "Ostrakit/HelperClient/HelperClient.hpp"
#include "Platform/DaemonRegistry.hpp"
#include "Platform/SystemRoot.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Simulator/MacBuilder.hpp"
#include "Simulator/SignatureRegistry.hpp"
#include "Simulator/VelmoraInstaller.hpp"
#include "Support/Sha256.hpp"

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

// Lets this test program reach the helper as the app does: the Mac's user "anna" runs it, and its signature
// is Velmora's.
inline void signThisProgramAsVelmora(const std::filesystem::path& root) {
    namespace sim = velmora::sim;
    using velmora::shared::VelmoraIdentity;
    auto builder = sim::MacBuilder::open(root);
    builder.mapRealUid(::geteuid(), "anna");
    builder.addSignatureForHash(velmora::support::Sha256::hexOfFile("/proc/self/exe"),
                                sim::signatures::developerID(std::string(VelmoraIdentity::appBundleIdentifier),
                                                             std::string(VelmoraIdentity::teamIdentifier),
                                                             "Quenlid GmbH", true));
    builder.flush();
}

// How many times longer a sanitized build takes for the same work than the optimised one the app's time
// limits are sized for.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int sanitizerSlowdown = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr int sanitizerSlowdown = 10;
#else
inline constexpr int sanitizerSlowdown = 1;
#endif
#else
inline constexpr int sanitizerSlowdown = 1;
#endif

// The app's time limits, scaled to this build and lengthened by a few times what hashing this test
// program took here. The helper starts and hashes its peer's program before it answers, and a sanitized
// build of a test program runs to ~120 MB: on a busy machine that alone can outlast the app's 5 s for
// reachability, which the app of a few MB never comes near. What the tests check does not depend on the
// limits.
inline void allowForPeerCheck(HelperClient::Configuration& configuration, std::chrono::nanoseconds ownHashDuration) {
    const std::chrono::nanoseconds allowance = 4 * ownHashDuration;
    configuration.reachabilityTimeout = configuration.reachabilityTimeout * sanitizerSlowdown + allowance;
    configuration.callTimeout = configuration.callTimeout * sanitizerSlowdown + allowance;
    configuration.dumpTimeout = configuration.dumpTimeout * sanitizerSlowdown + allowance;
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
