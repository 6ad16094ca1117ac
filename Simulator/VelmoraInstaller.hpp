#pragma once

#include <filesystem>
#include <string>

namespace velmora::sim {

// Puts the built Velmora into a simulated Mac as /Applications/Velmora.app: the app and helper
// binaries, the Info.plist, the helper's launch-daemon plist inside the bundle, and signature records
// that make both binaries Developer-ID signed by the build's team, known by their content hash.
// Running it again replaces the binaries and their records.
struct VelmoraInstaller {
    static constexpr const char* bundlePath = "/Applications/Velmora.app";
    static constexpr const char* appIdentifier = "de.quenlid.Velmora";
    static constexpr const char* helperIdentifier = "de.quenlid.Velmora.Helper";

    struct Options {
        std::filesystem::path buildDirectory;
        std::string shortVersion;
        std::string buildVersion;
    };

    // The version and build number this build was configured with.
    static std::string defaultShortVersion();
    static std::string defaultBuildVersion();
    static std::string teamIdentifier();

    // Throws SimulatorError with a German message.
    static void install(const std::filesystem::path& root, const Options& options);
};

}  // namespace velmora::sim
