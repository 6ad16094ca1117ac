/*
 * Builds the error messages for probes whose tool output or preferences file could not be
 * understood, and for tools that exited with a failure. Each message is composed from the same
 * values the error keeps as fields, and those fields are what `==` compares.
 */
#include "Ostrakit/Scanning/SecurityProbe.hpp"

#include "Shared/ToolText.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

SecurityParseError SecurityParseError::unexpectedOutput(std::string command, std::string output) {
    const std::string_view trimmed = velmora::shared::ToolText::trimWhitespace(output);
    // Whitespace-only output such as "  \n" trims to nothing and is shown as "(leer)". Otherwise
    // the quote holds at most 80 grapheme clusters of the trimmed text, so a multi-byte character
    // is never cut in half.
    const std::string quote =
        trimmed.empty() ? std::string("(leer)") : "„" + velmora::support::graphemePrefix(trimmed, 80) + "“";
    const std::string text = "Unerwartete Ausgabe von " + command + ": " + quote;
    // The stored output is the untrimmed original. Equality therefore compares raw output, even
    // though the message shows only the trimmed prefix.
    return SecurityParseError(Kind::unexpectedOutput, std::move(command), std::move(output), text);
}

SecurityParseError SecurityParseError::unreadablePreferences(std::string path) {
    const std::string text = path + " ist nicht lesbar oder keine Property-Liste";
    return SecurityParseError(Kind::unreadablePreferences, std::move(path), {}, text);
}

SecurityProbeError SecurityProbeError::commandFailed(std::string command, std::int32_t exitCode,
                                                     std::string detail) {
    std::string text = command + " fehlgeschlagen (Exit " + std::to_string(exitCode) + ")";
    // With an empty detail the text ends at the closing parenthesis, e.g. "tool fehlgeschlagen
    // (Exit 1)". With detail "denied" it becomes "tool fehlgeschlagen (Exit 1): denied".
    if (!detail.empty()) {
        text += ": " + detail;
    }
    return SecurityProbeError(std::move(command), exitCode, std::move(detail), text);
}

}  // namespace ostrakit
