/*
 * Parses what socketfilterfw prints. Both readers walk the trimmed lines from lines() and let the
 * first line that settles the question decide, returning nullopt when no line does. The global
 * state comes from a number in parentheses; stealth mode comes from an exact sentence.
 */
#include "Shared/SocketFilterFirewallOutput.hpp"

#include <charconv>
#include <cstdint>

#include "Shared/ToolText.hpp"

namespace velmora::shared {

namespace {

// The first "(State = <digits>)" anywhere in the line. Digits that do not fit a signed 64-bit number
// make the line not count rather than being cut.
std::optional<std::int64_t> stateNumber(std::string_view line) {
    constexpr std::string_view opener = "(State = ";
    // Each occurrence is tried in turn. An opener that is not followed by digits and then ')' is
    // skipped, and the search resumes one byte later, so "(State = x) (State = 1)" yields 1.
    for (std::size_t at = line.find(opener); at != std::string_view::npos; at = line.find(opener, at + 1)) {
        const std::size_t digitsStart = at + opener.size();
        std::size_t digitsEnd = digitsStart;
        while (digitsEnd < line.size() && line[digitsEnd] >= '0' && line[digitsEnd] <= '9') {
            ++digitsEnd;
        }
        if (digitsEnd == digitsStart || digitsEnd >= line.size() || line[digitsEnd] != ')') {
            continue;
        }
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(line.data() + digitsStart, line.data() + digitsEnd, value);
        // The range holds only digits, so only overflow fails here, and it ends the whole line
        // rather than moving on to a later opener.
        if (error != std::errc{} || end != line.data() + digitsEnd) {
            return std::nullopt;
        }
        return value;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> SocketFilterFirewallOutput::lines(std::string_view output) {
    std::vector<std::string> result;
    for (std::string_view piece : ToolText::splitLines(output)) {
        result.emplace_back(ToolText::trimBlanks(piece));
    }
    return result;
}

std::optional<bool> SocketFilterFirewallOutput::isGlobalStateEnabled(std::string_view output) {
    for (const std::string& line : lines(output)) {
        if (!line.starts_with("Firewall is")) {
            continue;
        }
        // A "Firewall is" line without a usable number does not decide, so later lines are still
        // tried; e.g. State = 2 counts as on.
        if (const auto state = stateNumber(line)) {
            return *state != 0;
        }
    }
    return std::nullopt;
}

std::optional<bool> SocketFilterFirewallOutput::isStealthModeEnabled(std::string_view output) {
    for (const std::string& line : lines(output)) {
        // The comparison is exact after trimming, so a change in case or extra trailing text
        // leaves the line undecided.
        if (line == "Firewall stealth mode is on") {
            return true;
        }
        if (line == "Firewall stealth mode is off") {
            return false;
        }
    }
    return std::nullopt;
}

}  // namespace velmora::shared
