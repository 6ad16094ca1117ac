#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/SystemRoot.hpp"

namespace velmora::platform {

// The registry of installed applications that the workspace consults to find an application by its
// bundle identifier. A simulated Mac keeps it in .simulator/launchservices.json
// ({"applications": {"<bundle identifier>": "<Mac path>"}}); the simulator registers every app it
// installs, as LaunchServices registers the apps it finds.
struct LaunchServicesRegistry {
    static constexpr const char* fileName = "launchservices.json";

    std::map<std::string, std::string> applications;

    nlohmann::ordered_json toJson() const;
    // Entries that are no text pair are skipped; anything but an object gives an empty registry.
    static LaunchServicesRegistry fromJson(const nlohmann::ordered_json& json);

    // The registry of a root; empty when the file is missing. Throws SimulatorStateError when it cannot
    // be read or parsed.
    static LaunchServicesRegistry read(const SystemRoot& root);

    friend bool operator==(const LaunchServicesRegistry&, const LaunchServicesRegistry&) = default;
};

}  // namespace velmora::platform
