#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace ostrakit {

// Recognises the programs that run a script handed to them, so a launchd job that starts
// "/bin/bash ~/x.sh" is seen as running a script and not as running a signed system binary.
class ScriptInterpreter {
  public:
    ScriptInterpreter() = delete;

    // The fixed names, built once and shared. Python and Perl with a version suffix are matched apart.
    static const std::unordered_set<std::string>& knownNames();

    // Looks at the last non-empty "/"-separated part, lower-cased by the Unicode rules.
    static bool isInterpreter(std::string_view pathOrName);
};

}  // namespace ostrakit
