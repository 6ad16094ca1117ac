#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::shared {

// Reads what the application firewall's tool prints about its state.
struct SocketFilterFirewallOutput {
    // `--getglobalstate`: the first line that begins with "Firewall is" and carries "(State = N)"
    // decides; every N other than 0 counts as on.
    static std::optional<bool> isGlobalStateEnabled(std::string_view output);
    // `--getstealthmode`: the first line that is exactly "Firewall stealth mode is on" or "... off".
    static std::optional<bool> isStealthModeEnabled(std::string_view output);

    // The lines as both parsers see them: cut at every newline character (LF, CR, CRLF, VT, FF, U+0085,
    // U+2028, U+2029), empty pieces dropped, then spaces and tabs trimmed from each; a piece of blanks
    // only stays as an empty line.
    static std::vector<std::string> lines(std::string_view output);
};

}  // namespace velmora::shared
