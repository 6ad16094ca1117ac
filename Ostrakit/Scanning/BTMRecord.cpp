/*
 * Turns one record of the background-task dump, given as its key/value fields, into a BTMRecord.
 * The type word is matched to a kind, the bracketed disposition flags decide whether the item is
 * enabled, and the other fields are copied with "(null)" read as absent. rawField differs from
 * fieldValue in keeping "(null)" and in giving an empty string for a missing key.
 */
#include "Ostrakit/Scanning/BTMRecord.hpp"

#include <algorithm>
#include <array>

#include "Shared/ToolText.hpp"

namespace ostrakit {

namespace {

std::string rawField(std::string_view key, const BTMRecord::Fields& fields) {
    const auto found = fields.find(key);
    return found == fields.end() ? std::string() : found->second;
}

}  // namespace

// A linear search over seven fixed words. An unmatched word keeps its text in `word`, and so does
// the empty word from a missing Type field.
BTMRecord::ItemType BTMRecord::ItemType::fromDumpValue(std::string_view word) {
    using enum Kind;
    static constexpr std::array<std::pair<std::string_view, Kind>, 7> words{{
        {"app", app},
        {"login item", loginItem},
        {"agent", agent},
        {"daemon", daemon},
        {"legacy agent", legacyAgent},
        {"legacy daemon", legacyDaemon},
        {"developer", developer},
    }};
    for (const auto& [candidate, kind] : words) {
        if (candidate == word) {
            return ItemType{kind, {}};
        }
    }
    return ItemType{other, std::string(word)};
}

std::optional<std::string> BTMRecord::fieldValue(std::string_view key, const Fields& fields) {
    const auto found = fields.find(key);
    if (found == fields.end() || found->second == "(null)") {
        return std::nullopt;
    }
    return found->second;
}

std::vector<std::string> BTMRecord::dispositionFlags(std::string_view disposition) {
    const std::size_t open = disposition.find('[');
    if (open == std::string_view::npos) {
        return {};
    }
    // Without a closing bracket after the first "[", the text gives no flags at all.
    const std::size_t close = disposition.find(']', open + 1);
    if (close == std::string_view::npos) {
        return {};
    }
    std::vector<std::string> flags;
    std::string_view inner = disposition.substr(open + 1, close - open - 1);
    // Each comma-separated piece is trimmed. The last piece takes the rest and ends the loop.
    // Example: "[enabled, , allowed]" gives "enabled" and "allowed".
    while (true) {
        const std::size_t comma = inner.find(',');
        const std::string_view word = velmora::shared::ToolText::trimBlanks(inner.substr(0, comma));
        if (!word.empty()) {
            flags.emplace_back(word);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        inner.remove_prefix(comma + 1);
    }
    return flags;
}

std::optional<BTMRecord> BTMRecord::fromFields(const Fields& fields, std::optional<std::int64_t> uid) {
    if (!fields.contains("Name")) {
        return std::nullopt;
    }
    BTMRecord record;
    // Falls back from Name, to Identifier, to the raw Name. The raw Name can only be "(null)"
    // here, since the field is known to exist.
    record.name = fieldValue("Name", fields).value_or(fieldValue("Identifier", fields).value_or(rawField("Name", fields)));
    std::string type = rawField("Type", fields);
    // Cuts a trailing " (0x" code off the type, so only the word before it is matched.
    if (const std::size_t code = type.rfind(" (0x"); code != std::string::npos) {
        type.resize(code);
    }
    record.type = ItemType::fromDumpValue(type);
    const auto flags = dispositionFlags(rawField("Disposition", fields));
    const auto has = [&](std::string_view flag) { return std::find(flags.begin(), flags.end(), flag) != flags.end(); };
    // "disallowed" overrides "enabled". A record with no disposition or no brackets is disabled.
    record.isEnabled = has("enabled") && !has("disallowed");
    record.uid = uid;
    record.identifier = fieldValue("Identifier", fields);
    record.bundleID = fieldValue("Bundle Identifier", fields);
    record.teamID = fieldValue("Team Identifier", fields);
    record.url = fieldValue("URL", fields);
    record.executablePath = fieldValue("Executable Path", fields);
    record.parentIdentifier = fieldValue("Parent Identifier", fields);
    return record;
}

}  // namespace ostrakit
