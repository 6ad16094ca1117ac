/*
 * Builds a LaunchdSourceError whose text joins "launchctl", each argument after a space and
 * "fehlgeschlagen", then adds the exit code and the message only when each is present.
 */
#include "Ostrakit/Scanning/LaunchdSourceError.hpp"

namespace ostrakit {

LaunchdSourceError LaunchdSourceError::launchctlFailed(std::string domain, std::vector<std::string> arguments,
                                                       std::optional<std::int32_t> exitCode,
                                                       std::string message) {
    std::string text = "launchctl";
    for (const std::string& argument : arguments) {
        text += ' ';
        text += argument;
    }
    text += " fehlgeschlagen";
    // For arguments {"print", "x"}, exit code 3 and an empty message, the text is "launchctl print
    // x fehlgeschlagen (Exit 3)".
    if (exitCode) {
        text += " (Exit " + std::to_string(*exitCode) + ")";
    }
    if (!message.empty()) {
        text += ": " + message;
    }
    return LaunchdSourceError(std::move(domain), std::move(arguments), exitCode, std::move(message), text);
}

}  // namespace ostrakit
