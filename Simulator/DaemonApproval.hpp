#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::sim {

// What the user and the simulated launchd do to service-manager registrations that the app cannot do
// itself: approving a daemon in System Settings, and the switches that tests turn. All changes go
// through services.json under its lock (docs/simulated-mac.md). Throw SimulatorError.
struct DaemonApproval {
    enum class Approval {
        // A registered daemon that awaited approval may run now.
        approved,
        // It was allowed already; nothing changed.
        alreadyApproved,
        // Not registered yet: recorded, so that its registration is enabled at once, as an
        // administrator's pre-approval makes it.
        preApproved,
    };
    // The user allows a daemon: the registered one at once, one not registered yet from its
    // registration on.
    static Approval approveDaemon(const std::filesystem::path& root, const std::string& label);
    // The user switches an allowed daemon off again: it awaits approval once more (a pre-approval is
    // dropped too), and a running copy is told to end. Throws when the daemon is neither registered nor
    // pre-approved.
    static void revokeDaemonApproval(const std::filesystem::path& root, const std::string& label);
    // Whether a new daemon registration awaits approval (the default, as on a Mac) or is allowed at once.
    static void setDaemonsRequireApproval(const std::filesystem::path& root, bool required);
    // The idle time handed to a daemon started on demand; nullopt: the daemon's own.
    static void setDaemonIdleTimeout(const std::filesystem::path& root, std::optional<double> seconds);
};

}  // namespace velmora::sim
