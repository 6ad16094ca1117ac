/*
 * Parses a script's "#!" line into interpreter and arguments, and names the program behind a plain
 * env line; the path helpers compare only the final path component.
 */
#include "Ostrakit/Records/ShebangLine.hpp"

#include <algorithm>
#include <iterator>

#include "Support/TextUnicode.hpp"

namespace ostrakit {

std::string_view lastNonEmptyPathPart(std::string_view pathOrName) {
    // Trailing slashes go first, so "/" and "" both give an empty result and "a//b/" gives "b".
    while (!pathOrName.empty() && pathOrName.back() == '/') {
        pathOrName.remove_suffix(1);
    }
    const auto slash = pathOrName.rfind('/');
    return slash == std::string_view::npos ? pathOrName : pathOrName.substr(slash + 1);
}

bool isEnvCommand(std::string_view pathOrName) {
    return lastNonEmptyPathPart(pathOrName) == "env";
}

std::optional<std::string> envProgramName(std::string_view interpreter,
                                          const std::vector<std::string>& arguments) {
    // Only the exact path /usr/bin/env qualifies; "/bin/env", which isEnvCommand() accepts, does
    // not.
    if (interpreter != "/usr/bin/env" || arguments.size() != 1) {
        return std::nullopt;
    }
    const std::string& name = arguments.front();
    // Rejects for example "-S", "FOO=1" and "./tool".
    if (name.starts_with('-') || name.find_first_of("=/") != std::string::npos) {
        return std::nullopt;
    }
    return name;
}

std::optional<ShebangLine> shebangLine(std::string_view leadingBytes) {
    const std::string_view bytes = leadingBytes.substr(0, std::min(leadingBytes.size(), shebangBytesLimit));
    if (!bytes.starts_with("#!")) {
        return std::nullopt;
    }
    const std::string_view rest = bytes.substr(2);
    // A "#" anywhere ends the line too, so "#!/bin/sh #x" keeps only "/bin/sh".
    const auto end = rest.find_first_of("\n#");
    ShebangLine result;
    if (end == std::string_view::npos) {
        return result;
    }
    std::vector<std::string> words;
    std::size_t at = 0;
    const std::string_view line = rest.substr(0, end);
    while (at < line.size()) {
        const auto wordEnd = line.find_first_of(" \t", at);
        const auto length = (wordEnd == std::string_view::npos ? line.size() : wordEnd) - at;
        if (length > 0) {
            words.push_back(velmora::support::decodeUtf8Replacing(line.substr(at, length)));
        }
        // Skips the one separator after the word; runs of blanks give zero-length words that are
        // dropped. "#!/usr/bin/env python3\n" yields "/usr/bin/env" and "python3".
        at += length + 1;
    }
    if (words.empty()) {
        return result;
    }
    result.interpreter = std::move(words.front());
    result.arguments.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
    return result;
}

}  // namespace ostrakit
