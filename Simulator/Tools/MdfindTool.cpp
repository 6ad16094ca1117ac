/*
 * Implements mdfind. run collects an optional -onlyin folder and exactly one query text, and
 * parseQuery splits that text into an attribute, a quoted value and modifier letters. run then
 * scans the Spotlight index items and prints each path whose string attribute equals the value.
 * The data volume's indexing flag gates the whole search.
 */
#include "Simulator/Tools/MdfindTool.hpp"

#include "Platform/SpotlightIndex.hpp"
#include "Simulator/StateFile.hpp"
#include "Simulator/SystemTool.hpp"
#include "Support/TextUnicode.hpp"

namespace velmora::sim {

namespace {

constexpr const char* usage =
    "usage: mdfind [-onlyin directory] query\n"
    "  list the files matching the query\n";

std::string_view trimmed(std::string_view text) {
    // Only spaces and tabs are trimmed.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::optional<MdfindTool::Query> MdfindTool::parseQuery(std::string_view text) {
    const auto equals = text.find("==");
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    Query query;
    query.attribute = std::string(trimmed(text.substr(0, equals)));
    // The attribute may not hold whitespace or quotes, so "a b == 'x'" is rejected.
    if (query.attribute.empty() || query.attribute.find_first_of(" \t'\"") != std::string::npos) {
        return std::nullopt;
    }
    std::string_view rest = trimmed(text.substr(equals + 2));
    if (rest.empty() || (rest.front() != '\'' && rest.front() != '"')) {
        return std::nullopt;
    }
    const char quote = rest.front();
    // The value ends at the first matching quote, with no escapes. For "'it''s'" the value is
    // "it", and the leftover "'s'" fails the modifier check.
    const auto close = rest.find(quote, 1);
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    query.value = std::string(rest.substr(1, close - 1));
    // d and w are accepted but change nothing; only c affects matching.
    for (const char modifier : rest.substr(close + 1)) {
        if (modifier == 'c') {
            query.ignoresCase = true;
        } else if (modifier != 'd' && modifier != 'w') {
            return std::nullopt;
        }
    }
    return query;
}

int MdfindTool::run(const ToolCall& call) {
    std::optional<std::string> folder;
    std::optional<std::string> text;
    for (std::size_t i = 0; i < call.arguments.size(); ++i) {
        const std::string& argument = call.arguments[i];
        // A trailing -onlyin with no folder, any other dash option or a second query all fall
        // through to usage.
        if (argument == "-onlyin" && i + 1 < call.arguments.size()) {
            folder = call.arguments[++i];
        } else if (!argument.starts_with("-") && !text) {
            text = argument;
        } else {
            call.err << usage;
            return SystemTool::exitUsage;
        }
    }
    if (!text) {
        call.err << usage;
        return SystemTool::exitUsage;
    }
    const auto query = parseQuery(*text);
    if (!query) {
        call.err << "Failed to create query for '" << *text << "'.\n";
        return 1;
    }
    const auto index =
        platform::SpotlightIndex::fromJson(StateFile::read(call.root, platform::SpotlightIndex::fileName));
    // When the data volume is not indexed, the tool exits 0 with no output, the same as a search
    // with no match.
    if (!index.isIndexingEnabled(platform::SpotlightIndex::dataVolume)) {
        return 0;
    }
    const std::string wanted = query->ignoresCase ? support::caseFolded(query->value) : query->value;
    std::string prefix = folder.value_or("/");
    if (!prefix.ends_with("/")) {
        prefix += "/";
    }
    for (const auto& [path, attributes] : index.items) {
        // Appending "/" lets the folder itself match and stops sibling prefixes: -onlyin /Users/a
        // matches /Users/a and /Users/a/x but not /Users/ab.
        if (!(path + "/").starts_with(prefix)) {
            continue;
        }
        const auto value = attributes.find(query->attribute);
        if (value == attributes.end() || !value->is_string()) {
            continue;
        }
        const std::string stored = value->get<std::string>();
        // Matching is whole-value equality, with both sides case-folded when c is given.
        if ((query->ignoresCase ? support::caseFolded(stored) : stored) == wanted) {
            call.out << path << "\n";
        }
    }
    return 0;
}

}  // namespace velmora::sim
