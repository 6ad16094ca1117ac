#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::shared {

// The white-space rules by which tool output is read. Output is UTF-8; bytes that are not are left as
// they are.
struct ToolText {
    // Spaces, tabs and the other Unicode space separators (no line breaks) off both ends.
    static std::string_view trimBlanks(std::string_view text);
    // Blanks and line breaks (LF, VT, FF, CR, U+0085, U+2028, U+2029) off both ends.
    static std::string_view trimWhitespace(std::string_view text);
    // The byte length of the blank (space, tab, Unicode space separator) at the start; 0 for none.
    static std::size_t blankLengthAtStart(std::string_view text);
    // Cut at every line break; CR LF counts as one. Empty pieces are dropped, nothing is trimmed.
    static std::vector<std::string_view> splitLines(std::string_view text);
};

}  // namespace velmora::shared
