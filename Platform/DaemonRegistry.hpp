#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/SystemRoot.hpp"

namespace velmora::platform {

// A launch daemon registered with the simulated service manager, as .simulator/services.json keeps it
// under "daemons" (by label). What the property list said is copied at registration, as the service
// manager does, so the on-demand start does not trust a file that changed since.
struct DaemonRegistration {
    std::string label;
    std::string plistName;
    // Mac paths: the app bundle that registered it and the program launchd starts.
    std::string bundle;
    std::string program;
    std::vector<std::string> machServices;
    // A ServiceManager status code: enabled or requiresApproval.
    int status = 0;
    // The copy started on demand: its pid and its start time in clock ticks since boot (field 22 of
    // /proc/<pid>/stat), which tells it apart from a later process that got the same pid.
    std::optional<pid_t> pid;
    std::optional<std::uint64_t> processStart;

    friend bool operator==(const DaemonRegistration&, const DaemonRegistration&) = default;
};

// The daemon part of services.json, shared by the service manager (registering) and the launcher
// (starting on demand). Every call reads or changes the file afresh under its lock.
struct DaemonRegistry {
    static constexpr const char* fileName = "services.json";

    // Throws SimulatorStateError. Entries that are not well-formed are skipped.
    static std::vector<DaemonRegistration> all(const SystemRoot& root);
    static std::optional<DaemonRegistration> withLabel(const SystemRoot& root, std::string_view label);
    // The registration whose property list names the Mach service.
    static std::optional<DaemonRegistration> offering(const SystemRoot& root, std::string_view machService);

    // Whether a registration approves without the user: "daemonsRequireApproval" (default true).
    static bool requiresApproval(const nlohmann::ordered_json& state);
    // Whether the daemon of this label was allowed before it was registered ("preApproved", a list of
    // labels), as an administrator's pre-approval allows it: its registration is enabled at once.
    static bool isPreApproved(const nlohmann::ordered_json& state, std::string_view label);
    // The idle time the simulator hands a started daemon ("daemonIdleTimeout", seconds); absent: the
    // program's own.
    static std::optional<double> idleTimeoutSeconds(const SystemRoot& root);

    static nlohmann::ordered_json toJson(const DaemonRegistration& registration);
    static std::optional<DaemonRegistration> fromJson(const std::string& label,
                                                      const nlohmann::ordered_json& entry);

    // The start time of a live process, absent when it is gone (or a zombie).
    static std::optional<std::uint64_t> processStartOf(pid_t pid);
    // Sends SIGTERM to the started copy when that very process still runs. True when one was signalled.
    static bool terminateStartedCopy(const DaemonRegistration& registration);
};

}  // namespace velmora::platform
