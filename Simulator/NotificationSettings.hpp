#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::sim {

// The user's side of the notification centre, in .simulator/notifications.json: what the user decided
// for an app, what they answer when asked, and an error the platform answers authorisation requests
// with. The centre itself (Platform/NotificationCenter) records each request in notifications.jsonl.
// Changes go through the file's lock. Throw SimulatorError.
struct NotificationSettings {
    static constexpr const char* fileName = "notifications.json";
    static constexpr const char* recordFileName = "notifications.jsonl";

    // The raw status: 0 not determined, 1 denied, 2 authorised, 3 provisional, 4 ephemeral (any other
    // integer is kept as it is).
    static void setStatus(const std::filesystem::path& root, const std::string& bundleIdentifier,
                          std::int64_t status);
    // What the user answers the first time the app asks.
    static void setAnswer(const std::filesystem::path& root, const std::string& bundleIdentifier, bool allow);
    // The error every authorisation request fails with; nullopt: none.
    static void setRequestError(const std::filesystem::path& root, const std::string& bundleIdentifier,
                                std::optional<std::string> error);
    // The app's entry (null when there is none).
    static nlohmann::ordered_json app(const std::filesystem::path& root, const std::string& bundleIdentifier);
    // The requests the centre received, oldest first.
    static std::vector<nlohmann::json> records(const std::filesystem::path& root);
};

}  // namespace velmora::sim
