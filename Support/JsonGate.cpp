#include "Support/JsonGate.hpp"

namespace velmora::support {

namespace {
// Outside the parser's own numbers (1xx parse, 3xx type, 4xx range, 5xx other), so it reads as ours.
constexpr int nestingErrorId = 601;
}  // namespace

JsonNestingError::JsonNestingError(std::size_t limit)
    : exception(nestingErrorId, ("Die Daten sind tiefer als " + std::to_string(limit) +
                                 " Ebenen verschachtelt und werden nicht gelesen.")
                                    .c_str()) {}

bool jsonNestingWithin(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return false;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace velmora::support
