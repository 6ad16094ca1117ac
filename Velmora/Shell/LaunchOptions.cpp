/*
 * Starts from the environment root or the "/" default, then scans the arguments from index 1,
 * skipping the program name. Each well-formed --system-root overwrites the value, so the last one
 * wins. The first malformed one stops the scan and sets `error`.
 */
#include "Velmora/Shell/LaunchOptions.hpp"

namespace velmora::app {

LaunchOptions LaunchOptions::parse(const std::vector<std::string>& arguments, const char* environmentRoot,
                                   std::string& error) {
    LaunchOptions options;
    // An empty environment value counts as unset, so the "/" default stays.
    if (environmentRoot != nullptr && *environmentRoot != '\0') {
        options.systemRoot = environmentRoot;
    }
    static constexpr std::string_view flag = "--system-root";
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == flag) {
            // A missing or empty following argument is an error. The returned options still hold
            // whatever was set before, so only `error` tells the caller that parsing failed.
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                error = "Nach --system-root fehlt der Ordner des Systems.";
                return options;
            }
            // The pre-increment consumes the directory, so it is not read as a flag on the next
            // turn.
            options.systemRoot = arguments[++i];
        } else if (argument.starts_with(std::string(flag) + "=")) {
            // For example, "--system-root=/tmp/x" gives "/tmp/x", while "--system-root=" gives an
            // empty string and the error.
            options.systemRoot = argument.substr(flag.size() + 1);
            if (options.systemRoot.empty()) {
                error = "Nach --system-root fehlt der Ordner des Systems.";
                return options;
            }
        }
        // Qt's own options (-platform, -style, …) pass through to QApplication.
    }
    return options;
}

}  // namespace velmora::app
