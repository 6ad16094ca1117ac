#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrakit {

// One record of the background-task dump ("sfltool dumpbtm").
struct BTMRecord {
    // The dump's type word; other words are kept as they are.
    struct ItemType {
        enum class Kind { app, loginItem, agent, daemon, legacyAgent, legacyDaemon, developer, other };
        Kind kind = Kind::other;
        // other only.
        std::string word;

        // Exact, case-sensitive: "app", "login item", "agent", "daemon", "legacy agent", "legacy daemon",
        // "developer"; anything else is other.
        static ItemType fromDumpValue(std::string_view word);

        friend bool operator==(const ItemType&, const ItemType&) = default;
    };

    std::string name;
    ItemType type;
    bool isEnabled = false;
    // The user id of the dump section holding the record.
    std::optional<std::int64_t> uid;
    std::optional<std::string> identifier;
    std::optional<std::string> bundleID;
    std::optional<std::string> teamID;
    std::optional<std::string> url;
    std::optional<std::string> executablePath;
    std::optional<std::string> parentIdentifier;

    using Fields = std::map<std::string, std::string, std::less<>>;

    // Absent without a "Name" field. "(null)" counts as no value; a name of "(null)" falls back to the
    // identifier, and stays "(null)" when that is none either.
    static std::optional<BTMRecord> fromFields(const Fields& fields, std::optional<std::int64_t> uid);

    // A field's text, absent when missing or "(null)".
    static std::optional<std::string> fieldValue(std::string_view key, const Fields& fields);
    // The words between the first "[" and the next "]", split at commas and trimmed, empties dropped.
    static std::vector<std::string> dispositionFlags(std::string_view disposition);

    friend bool operator==(const BTMRecord&, const BTMRecord&) = default;
};

}  // namespace ostrakit
