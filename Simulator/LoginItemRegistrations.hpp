#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace velmora::sim {

// The login items of the simulated service manager in services.json (docs/simulated-mac.md): what tests
// read back after the app registered itself, and the switch that makes new login-item registrations wait
// for the user's approval. Changes go through the file's lock and leave its other keys (the daemons)
// alone. Throw SimulatorError.
struct LoginItemRegistrations {
    // Bundle identifier → "enabled", "requiresApproval" or "notFound".
    static std::map<std::string, std::string> read(const std::filesystem::path& root);
    static void setStatus(const std::filesystem::path& root, const std::string& bundleIdentifier,
                          const std::string& status);
    static void setRequireApproval(const std::filesystem::path& root, bool required);
};

}  // namespace velmora::sim
