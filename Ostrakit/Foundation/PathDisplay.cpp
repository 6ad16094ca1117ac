/*
 * Rewrites a home-folder prefix as "~" by plain text comparison.
 */
#include "Ostrakit/Foundation/PathDisplay.hpp"

namespace ostrakit {

std::string PathDisplay::abbreviated(std::string_view path, std::string_view home) {
    if (home.ends_with('/')) {
        home.remove_suffix(1);
    }
    if (home.empty()) {
        return std::string(path);
    }
    if (path == home) {
        return "~";
    }
    if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/') {
        // The kept suffix starts with its slash: "/Users/u/x" gives "~/x".
        return "~" + std::string(path.substr(home.size()));
    }
    return std::string(path);
}

}  // namespace ostrakit
