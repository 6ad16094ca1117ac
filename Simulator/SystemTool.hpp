#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::sim {

// velmora-systool: one binary that plays every Mac system tool the system runs. It is reached through
// links at the tools' Mac paths inside a simulated Mac (<root>/bin/launchctl → velmora-systool), and
// learns both which tool it is and which simulated Mac it serves from the path it was invoked as.
class SystemTool {
  public:
    // sysexits.h: a call the tool cannot make sense of.
    static constexpr int exitUsage = 64;
    // sysexits.h: a tool the simulated Mac does not play (yet).
    static constexpr int exitUnavailable = 69;

    struct Invocation {
        // Host path of the simulated Mac.
        std::filesystem::path root;
        // The tool's name ("launchctl") and its Mac path ("/bin/launchctl").
        std::string name;
        std::string macPath;
    };

    // The invoked path made absolute without resolving links (a link is what tells the tool apart):
    // relative to `workingDirectory` when it has a slash, else looked up in `searchPath` (PATH).
    static std::optional<std::filesystem::path> absoluteInvocationPath(
        std::string_view argv0, const std::filesystem::path& workingDirectory, std::string_view searchPath);

    // The tool and root of an absolute invoked path; a German message in `error` when the name is no
    // tool of ours or the path does not end in the tool's Mac path.
    static std::optional<Invocation> locate(const std::filesystem::path& invokedAs, std::string& error);

    // Runs one invocation; returns the exit status.
    static int run(std::string_view argv0, const std::vector<std::string>& arguments, std::ostream& out,
                   std::ostream& err);
};

}  // namespace velmora::sim
