#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Simulator/Tools/ToolCall.hpp"

namespace velmora::sim {

// Spotlight's query tool over .simulator/spotlight.json: `mdfind [-onlyin <folder>] <query>` with a
// query of one comparison, `<attribute> == '<value>'<modifiers>` (double quotes work too; the modifier
// c ignores letter case). Prints the path of every matching item, one a line, in path order; nothing
// while the data volume is not indexed. A query it cannot read: "Failed to create query for '…'."
// on stderr, exit 1. Bad options: usage, exit 64.
struct MdfindTool {
    struct Query {
        std::string attribute;
        std::string value;
        bool ignoresCase = false;
    };
    // Absent when the text is no comparison of this form.
    static std::optional<Query> parseQuery(std::string_view text);

    // The exit status.
    static int run(const ToolCall& call);
};

}  // namespace velmora::sim
