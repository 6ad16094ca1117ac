#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::sim {

// The background-task database of a Mac (what `sfltool dumpbtm` prints), kept in .simulator/btm.json:
// the records of each user, in the order the dump lists them.
struct BackgroundTaskState {
    static constexpr const char* fileName = "btm.json";

    struct Record {
        std::string name;
        // The dump's type word: "app", "login item", "agent", "daemon", "legacy agent", "legacy daemon",
        // "developer", or any other word.
        std::string type;
        // Disposition words, e.g. {"enabled", "allowed", "visible", "notified"}.
        std::vector<std::string> disposition;
        std::optional<std::string> identifier;
        std::optional<std::string> developerName;
        std::optional<std::string> url;
        std::optional<std::string> executablePath;
        std::optional<std::string> bundleIdentifier;
        std::optional<std::string> teamIdentifier;
        std::optional<std::string> parentIdentifier;

        friend bool operator==(const Record&, const Record&) = default;
    };

    struct User {
        std::int64_t uid = 0;
        std::vector<Record> records;
        friend bool operator==(const User&, const User&) = default;
    };

    std::vector<User> users;

    nlohmann::ordered_json toJson() const;
    // An absent file (null) is an empty database. Throws SimulatorError for a wrong shape.
    static BackgroundTaskState fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const BackgroundTaskState&, const BackgroundTaskState&) = default;
};

}  // namespace velmora::sim
