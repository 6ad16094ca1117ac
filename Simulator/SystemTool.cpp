/*
 * Turns a process invocation into a tool call on one simulated Mac. run makes argv0 absolute, and
 * locate matches its file name against MacBuilder::toolPaths() and cuts the tool's Mac path off
 * the end to get the root. The root must hold the user-directory state file before
 * StandInTools::run receives a ToolCall. Failures before dispatch print a German message and
 * return exitUsage; a tool that StandInTools does not answer returns exitUnavailable.
 */
#include "Simulator/SystemTool.hpp"

#include <unistd.h>

#include "Simulator/MacBuilder.hpp"
#include "Simulator/Tools/StandInTools.hpp"

namespace velmora::sim {

namespace fs = std::filesystem;

std::optional<fs::path> SystemTool::absoluteInvocationPath(std::string_view argv0,
                                                           const fs::path& workingDirectory,
                                                           std::string_view searchPath) {
    if (argv0.empty()) {
        return std::nullopt;
    }
    // With a slash the name was not looked up in PATH: "bin/launchctl" run from "/tmp/mac" gives
    // "/tmp/mac/bin/launchctl", and lexically_normal drops "." and ".." without following links.
    if (argv0.find('/') != std::string_view::npos) {
        const fs::path invoked(argv0);
        return (invoked.is_absolute() ? invoked : workingDirectory / invoked).lexically_normal();
    }
    std::size_t start = 0;
    // The <= bound also visits the entry after the last colon; empty entries are skipped, so an
    // empty searchPath yields nullopt.
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string_view::npos) {
            end = searchPath.size();
        }
        const std::string_view entry = searchPath.substr(start, end - start);
        if (!entry.empty()) {
            fs::path candidate = fs::path(entry) / argv0;
            if (!candidate.is_absolute()) {
                candidate = workingDirectory / candidate;
            }
            // The first executable candidate in PATH order wins.
            if (::access(candidate.c_str(), X_OK) == 0) {
                return candidate.lexically_normal();
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<SystemTool::Invocation> SystemTool::locate(const fs::path& invokedAs, std::string& error) {
    const std::string name = invokedAs.filename().string();
    // Only the first tool path whose file name matches is checked; a suffix mismatch there returns
    // an error without trying later entries.
    for (const std::string& macPath : MacBuilder::toolPaths()) {
        if (fs::path(macPath).filename() != name) {
            continue;
        }
        const std::string invoked = invokedAs.string();
        // Example: "/Users/x/mac/bin/launchctl" with "/bin/launchctl" gives the root
        // "/Users/x/mac". A path equal to the Mac path is rejected because it would leave an empty
        // root.
        if (invoked.size() <= macPath.size() || !invoked.ends_with(macPath)) {
            error = "Werkzeug " + name + " wurde nicht an seiner Mac-Stelle " + macPath +
                    " in einem simulierten Mac aufgerufen: " + invoked;
            return std::nullopt;
        }
        return Invocation{fs::path(invoked.substr(0, invoked.size() - macPath.size())), name, macPath};
    }
    error = "Unbekanntes Werkzeug: " + name +
            " (velmora-systool wird über die Werkzeug-Verknüpfungen eines simulierten Mac aufgerufen)";
    return std::nullopt;
}

int SystemTool::run(std::string_view argv0, const std::vector<std::string>& arguments, std::ostream& out,
                    std::ostream& err) {
    std::error_code cwdError;
    const fs::path workingDirectory = fs::current_path(cwdError);
    const char* path = std::getenv("PATH");
    const auto invokedAs = absoluteInvocationPath(argv0, workingDirectory, path ? path : "");
    if (!invokedAs) {
        err << "velmora-systool: Aufrufpfad nicht bestimmbar: " << argv0 << "\n";
        return exitUsage;
    }
    std::string error;
    const auto invocation = locate(*invokedAs, error);
    if (!invocation) {
        err << "velmora-systool: " << error << "\n";
        return exitUsage;
    }
    std::error_code existsError;
    if (!fs::is_regular_file(StateFile::path(invocation->root, UserDirectory::fileName), existsError)) {
        err << invocation->name << ": " << invocation->root.string() << " ist kein simulierter Mac\n";
        return exitUsage;
    }
    const ToolCall call{invocation->root, std::make_shared<platform::SystemRoot>(invocation->root), invocation->name,
                        invocation->macPath, arguments, out, err};
    if (const auto status = StandInTools::run(call)) {
        return *status;
    }
    err << invocation->name << ": " << invocation->macPath
        << " wird vom simulierten Mac noch nicht nachgebildet\n";
    return exitUnavailable;
}

}  // namespace velmora::sim
