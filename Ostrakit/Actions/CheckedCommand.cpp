/*
 * Runs a system tool through the runner and turns any non-zero exit into
 * ActionError::commandFailed, whose text names the tool, its arguments, the exit status and the
 * tool's trimmed output.
 */
#include "Ostrakit/Actions/CheckedCommand.hpp"

#include "Ostrakit/Actions/ActionError.hpp"
#include "Shared/ToolText.hpp"

namespace ostrakit {

using velmora::shared::ToolText;

// Standard error wins whenever it holds any non-blank text; standard output is used only
// otherwise.
std::string CheckedCommand::failureOutput(const velmora::shared::CommandResult& result) {
    const std::string_view error = ToolText::trimWhitespace(result.standardError);
    if (!error.empty()) {
        return std::string(error);
    }
    return std::string(ToolText::trimWhitespace(result.standardOutput));
}

void CheckedCommand::run(const velmora::shared::CommandRunning& runner, const std::string& tool,
                         const std::vector<std::string>& arguments,
                         const std::optional<std::string>& description, std::stop_token stop) {
    // The stop token goes to the runner; only a returned result is examined here.
    const velmora::shared::CommandResult result = runner.run(tool, arguments, std::move(stop));
    if (result.exitCode == 0) {
        return;
    }
    // Example: "/bin/launchctl" with {"bootout", "gui/501", "/p.plist"} and exit 5 gives
    // "launchctl bootout gui/501 /p.plist fehlgeschlagen (Exit 5)", plus ": <output>" when there
    // is output.
    const auto slash = tool.rfind('/');
    std::string commandLine = slash == std::string::npos ? tool : tool.substr(slash + 1);
    for (const std::string& argument : arguments) {
        commandLine += ' ';
        commandLine += argument;
    }
    std::string status = "(Exit " + std::to_string(result.exitCode) + ")";
    if (const std::string output = failureOutput(result); !output.empty()) {
        status += ": " + output;
    }
    throw ActionError::commandFailed(description ? *description + ": " + commandLine + " " + status
                                                 : commandLine + " fehlgeschlagen " + status);
}

}  // namespace ostrakit
