/*
 * Turns a snapshot's source errors and limitations into display lines. Each source is named
 * through a fixed table keyed by raw identifier.
 */
#include "Velmora/Shell/SourceNotices.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace velmora::app {

std::string displayName(const ostrakit::SourceID& source) {
    // The lookup is a linear pass over six pairs, and the raw value must match exactly.
    static constexpr std::array names{
        std::pair{std::string_view{"tcc.user"}, std::string_view{"Berechtigungen (Benutzer)"}},
        std::pair{std::string_view{"tcc.system"}, std::string_view{"Berechtigungen (System)"}},
        std::pair{std::string_view{"launchd"}, std::string_view{"launchd"}},
        std::pair{std::string_view{"btm"}, std::string_view{"Hintergrundobjekte"}},
        std::pair{std::string_view{"security.posture"}, std::string_view{"Sicherheit"}},
        std::pair{std::string_view{"apps"}, std::string_view{"Apps"}},
    };
    for (const auto& [raw, name] : names) {
        if (source.rawValue == raw) {
            return std::string(name);
        }
    }
    // An unknown source falls through to its raw value, unchanged.
    return source.rawValue;
}

std::vector<std::string> sourceNotices(const ostrakit::Snapshot& snapshot) {
    std::vector<std::string> lines;
    // Reserving the sum avoids regrowth. Errors are appended before limitations, so a source in
    // both lists gets one line from each.
    lines.reserve(snapshot.sourceErrors.size() + snapshot.sourceLimitations.size());
    for (const auto& error : snapshot.sourceErrors) {
        lines.push_back(displayName(error.source) + ": " + error.message);
    }
    for (const auto& limitation : snapshot.sourceLimitations) {
        lines.push_back(displayName(limitation.source) + ": " + limitation.message);
    }
    return lines;
}

}  // namespace velmora::app
