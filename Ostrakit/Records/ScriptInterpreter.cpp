#include "Ostrakit/Records/ScriptInterpreter.hpp"

#include <exception>

#include "Ostrakit/Records/ShebangLine.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

namespace {

// The whole name must read "(python|perl)[0-9.]*".
bool isVersionedPythonOrPerl(std::string_view name) {
    std::string_view suffix;
    if (name.starts_with("python")) {
        suffix = name.substr(6);
    } else if (name.starts_with("perl")) {
        suffix = name.substr(4);
    } else {
        return false;
    }
    return suffix.find_first_not_of("0123456789.") == std::string_view::npos;
}

}  // namespace

const std::unordered_set<std::string>& ScriptInterpreter::knownNames() {
    static const std::unordered_set<std::string> names{
        "sh",        "bash", "zsh", "dash", "ksh",   "csh",   "tcsh", "fish",
        "osascript", "ruby", "php", "node", "tclsh", "swift", "env",  "curl",
    };
    return names;
}

bool ScriptInterpreter::isInterpreter(std::string_view pathOrName) {
    std::string name;
    try {
        name = velmora::support::lowercased(lastNonEmptyPathPart(pathOrName));
    } catch (const std::exception&) {
        // ICU could not map the case; a name we cannot read is no interpreter we know.
        return false;
    }
    if (knownNames().contains(name)) {
        return true;
    }
    return isVersionedPythonOrPerl(name);
}

}  // namespace ostrakit
