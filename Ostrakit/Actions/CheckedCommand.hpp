#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Shared/CommandRunning.hpp"

namespace ostrakit {

// The one way the app's own performers run a system tool for an action.
struct CheckedCommand {
    // Standard error trimmed of white space and line breaks; when that is empty, standard output
    // trimmed the same way (which may be empty too).
    static std::string failureOutput(const velmora::shared::CommandResult& result);

    // Runs the tool with the runner's standard limit (30 s). Exit 0 returns, whatever the tool printed.
    // Any other exit throws ActionError::commandFailed:
    //   without description: "<tool name> <arguments> fehlgeschlagen (Exit <status>)[: <output>]"
    //   with description:    "<description>: <tool name> <arguments> (Exit <status>)[: <output>]"
    // where the tool name is the path's last component and the arguments are joined by single blanks
    // as they are (an empty one shows as two blanks). The runner's own CommandError (launch failed,
    // time limit) and a cancellation pass unchanged.
    static void run(const velmora::shared::CommandRunning& runner, const std::string& tool,
                    const std::vector<std::string>& arguments,
                    const std::optional<std::string>& description = std::nullopt,
                    std::stop_token stop = {});
};

}  // namespace ostrakit
