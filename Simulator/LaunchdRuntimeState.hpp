#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace velmora::sim {

// What launchd knows at run time and no plist shows: which services are loaded in which domain,
// their pids and last exit status, and the enabled/disabled overrides that `launchctl enable` and
// `disable` record. Kept in .simulator/launchd.json.
struct LaunchdRuntimeState {
    static constexpr const char* fileName = "launchd.json";

    struct Service {
        bool loaded = false;
        // The override of `launchctl enable/disable`; absent when none was recorded.
        std::optional<bool> enabled;
        std::optional<std::int64_t> pid;
        std::optional<std::int64_t> lastExitStatus;
        // Mac path of the plist the service was loaded from, when loaded from one.
        std::optional<std::string> plist;

        friend bool operator==(const Service&, const Service&) = default;
    };

    // Domain target ("system", "gui/501", "user/501") → label → service.
    std::map<std::string, std::map<std::string, Service>> domains;

    nlohmann::ordered_json toJson() const;
    // Throws SimulatorError.
    static LaunchdRuntimeState fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const LaunchdRuntimeState&, const LaunchdRuntimeState&) = default;
};

}  // namespace velmora::sim
