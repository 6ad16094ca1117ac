#include "Platform/MacPathText.hpp"

#include <cctype>

namespace velmora::platform {

std::string withMacPaths(const SystemRoot& root, std::string text) {
    if (root.isIdentity()) {
        return text;
    }
    const std::string& prefix = root.hostRoot().native();
    std::string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    std::size_t searchFrom = 0;
    std::size_t at = 0;
    while ((at = text.find(prefix, searchFrom)) != std::string::npos) {
        const std::size_t end = at + prefix.size();
        result.append(text, copied, at - copied);
        copied = end;
        searchFrom = end;
        if (end < text.size() && text[end] == '/') {
            // A path below the root: the rest is the Mac path, which may itself spell like the root.
            searchFrom = end + 1;
            continue;
        }
        // Only the root itself, not another folder whose name starts like it ("/tmp/mac2").
        const bool continuesName =
            end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                                  text[end] == '-' || text[end] == '_');
        result.append(continuesName ? prefix : std::string("/"));
    }
    result.append(text, copied, std::string::npos);
    return result;
}

}  // namespace velmora::platform
