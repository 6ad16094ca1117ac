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

}  // namespace velmora::support
