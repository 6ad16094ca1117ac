#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::sim {

// The apps of the simulated Mac that run, as the workspace lists them, in .simulator/running-apps.json.
// (Copies of Velmora itself are real processes and are not listed here.)
struct RunningAppsState {
    static constexpr const char* fileName = "running-apps.json";

    enum class OnQuit {
        // The polite quit request is accepted and the app is gone at once.
        quit,
        // The app refuses the request and keeps running.
        refuse,
        // The app accepts the request but keeps running (it asks its user, or hangs).
        ignore,
    };

    struct App {
        std::string bundleIdentifier;
        // Mac path of the bundle.
        std::string path;
        std::int64_t pid = 0;
        std::optional<double> launchDate;
        OnQuit onQuit = OnQuit::quit;
        // Activation requests the app has received.
        std::int64_t activations = 0;

        friend bool operator==(const App&, const App&) = default;
    };

    std::vector<App> apps;

    nlohmann::ordered_json toJson() const;
    // Throws SimulatorError.
    static RunningAppsState fromJson(const nlohmann::ordered_json& json);

    static RunningAppsState read(const std::filesystem::path& root);
    void write(const std::filesystem::path& root) const;
    // Adds an app; a pid of 0 gets the next free one from 900 on.
    static void add(const std::filesystem::path& root, App app);

    friend bool operator==(const RunningAppsState&, const RunningAppsState&) = default;
};

// The Finder's side of the simulated Mac, in .simulator/finder.json: whether it runs, and an error it
// answers the next delete events with after moving the first `after` items.
struct FinderState {
    static constexpr const char* fileName = "finder.json";
    static constexpr const char* eventsFileName = "finder-events.jsonl";

    struct DeleteFault {
        std::int64_t code = -1712;
        std::uint64_t after = 0;
        friend bool operator==(const DeleteFault&, const DeleteFault&) = default;
    };

    bool running = true;
    std::optional<DeleteFault> deleteFault;

    nlohmann::ordered_json toJson() const;
    static FinderState fromJson(const nlohmann::ordered_json& json);
    static FinderState read(const std::filesystem::path& root);
    void write(const std::filesystem::path& root) const;

    // The delete events the Finder received, oldest first (each line of finder-events.jsonl).
    static std::vector<nlohmann::json> events(const std::filesystem::path& root);

    friend bool operator==(const FinderState&, const FinderState&) = default;
};

// Volumes whose flags the platform's statfs takes from the simulator, in .simulator/volumes.json.
struct VolumeTable {
    static constexpr const char* fileName = "volumes.json";

    struct Volume {
        // Mac path, e.g. "/Volumes/Server".
        std::string mountPoint;
        bool local = true;
        bool readOnly = false;
        friend bool operator==(const Volume&, const Volume&) = default;
    };

    std::vector<Volume> volumes;

    nlohmann::ordered_json toJson() const;
    static VolumeTable fromJson(const nlohmann::ordered_json& json);
    static VolumeTable read(const std::filesystem::path& root);
    void write(const std::filesystem::path& root) const;
    static void add(const std::filesystem::path& root, Volume volume);

    friend bool operator==(const VolumeTable&, const VolumeTable&) = default;
};

}  // namespace velmora::sim
