#pragma once

#include <string>
#include <string_view>

namespace ostrakit {

// How paths appear in log lines and texts.
struct PathDisplay {
    // The path with the home folder written as "~" ("/Users/u/Library/x" → "~/Library/x", "/Users/u" →
    // "~"). Exact string comparison, nothing normalised: "/Users/ux" stays as it is, and so does every
    // path when the home folder is empty. One trailing "/" of the home folder is ignored.
    static std::string abbreviated(std::string_view path, std::string_view home);
};

}  // namespace ostrakit
