#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Support/JsonCoding.hpp"  // jsonNestingWithin

// The one door through which JSON from outside the process comes in: other programs' files and
// output, the stores on disk, the simulated Mac's state, a peer's messages. Parsing itself does not
// recurse, and neither does destroying the tree; copying, comparing, writing and our decoders do, once
// per level. So the text is measured first, without recursion, and anything nested deeper than a fixed
// limit is refused before a tree exists (jsonNestingWithin). Our own documents are a handful of levels
// deep.

namespace velmora::support {

inline constexpr std::size_t maxJsonNesting = 128;

// Thrown for text nested too deep. It is one of the parser's exceptions, so every reader that already
// treats broken JSON as such treats this alike.
class JsonNestingError : public nlohmann::json::exception {
  public:
    explicit JsonNestingError(std::size_t limit);
};

// Throws JsonNestingError, or the parser's exceptions for text that is no JSON.
template <class J = nlohmann::ordered_json>
J parseOutsideJson(std::string_view text, std::size_t limit = maxJsonNesting) {
    if (!jsonNestingWithin(text, limit)) {
        throw JsonNestingError(limit);
    }
    return J::parse(text);
}

// For readers that take anything malformed as nothing: a discarded value (is_discarded()) instead of an
// exception, for text too deep as for text that is no JSON.
template <class J = nlohmann::ordered_json>
J parseOutsideJsonOrDiscarded(std::string_view text, std::size_t limit = maxJsonNesting) {
    if (!jsonNestingWithin(text, limit)) {
        return J(J::value_t::discarded);
    }
    return J::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace velmora::support
