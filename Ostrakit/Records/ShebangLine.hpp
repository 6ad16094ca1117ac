#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrakit {

// The "#!" line of a script as the kernel would split it into interpreter and arguments.
struct ShebangLine {
    std::string interpreter;
    std::vector<std::string> arguments;

    friend bool operator==(const ShebangLine&, const ShebangLine&) = default;
};

// How many leading bytes of a file are looked at for its "#!" line.
inline constexpr std::size_t shebangBytesLimit = 512;

// The last non-empty "/"-separated part of a path or name ("bash/" gives "bash"); empty when there is none.
std::string_view lastNonEmptyPathPart(std::string_view pathOrName);

// True when the last non-empty "/"-separated part is exactly "env" (letter case matters).
bool isEnvCommand(std::string_view pathOrName);

// The program that "/usr/bin/env" is asked to run: only for the plain form "#!/usr/bin/env NAME", one
// argument that is no option, no variable assignment and no path. Anything cleverer is not followed.
std::optional<std::string> envProgramName(std::string_view interpreter,
                                          const std::vector<std::string>& arguments);

// Absent unless the bytes begin with "#!". The line ends at the first line feed or "#"; a line that does
// not end within the first 512 bytes, or holds no word, gives an empty interpreter and no arguments.
// Words are split at spaces and tabs only and read as UTF-8, ill-formed bytes replaced by U+FFFD.
std::optional<ShebangLine> shebangLine(std::string_view leadingBytes);

}  // namespace ostrakit
