#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/Records/SigningInfo.hpp"
#include "Support/JsonCoding.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// The "#!" line of a program file that is itself a script, with the signature of the interpreter and,
// for "#!/usr/bin/env NAME", the program that NAME resolves to. A signature check of the script file
// says little; what counts is the interpreter that really runs.
struct ProgramScript {
    struct ResolvedProgram {
        std::string path;
        std::optional<SigningInfo> signing;

        friend bool operator==(const ResolvedProgram&, const ResolvedProgram&) = default;
    };

    // How far the interpreter that really runs the script can be trusted. Never stored.
    enum class InterpreterOrigin {
        verified,
        adHoc,
        // Relative path, no or an unsigned signature, or an env line that was not followed.
        unknown,
    };

    // The first word of the line as written; empty when the line could not be read into words.
    std::string interpreter;
    std::vector<std::string> arguments;
    // Absent when the interpreter is no absolute path, is not on disk, or was not inspected.
    std::optional<SigningInfo> interpreterSigning;
    std::optional<ResolvedProgram> resolvedEnvProgram;

    // Signature kinds trusted for an interpreter besides apple, which is tested on its own first.
    static const std::set<SigningInfo::Kind>& trustedKinds();

    // The rating of one file: relative paths and unknown, missing or unsigned signatures are unknown.
    static InterpreterOrigin originOf(std::string_view path, const std::optional<SigningInfo>& signing);

    // The interpreter's own rating; for an env command, the resolved program's rating, but only behind a
    // verified "/usr/bin/env". Any other env (a copy in /usr/local/bin) could run anything.
    InterpreterOrigin interpreterOrigin() const;

    // Interpreter and arguments joined with single spaces for display, control characters escaped
    // (\n, \t, \r, \0, else \u{1B} below U+0080 and \u{0085} above), so a message shows one line.
    std::string commandLine() const;

    friend bool operator==(const ProgramScript&, const ProgramScript&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::ProgramScript::ResolvedProgram> {
    std::size_t operator()(const ostrakit::ProgramScript::ResolvedProgram& value) const;
};

template <>
struct std::hash<ostrakit::ProgramScript> {
    std::size_t operator()(const ostrakit::ProgramScript& value) const;
};

// Stored as {"path", "signing"?}.
template <>
struct velmora::support::JsonCoding<ostrakit::ProgramScript::ResolvedProgram> {
    static Json encode(const ostrakit::ProgramScript::ResolvedProgram& value);
    static ostrakit::ProgramScript::ResolvedProgram decode(const JsonDecoder& decoder);
};

// Stored as {"interpreter", "arguments", "interpreterSigning"?, "resolvedEnvProgram"?}; "arguments" is
// always written and reads as empty when missing.
template <>
struct velmora::support::JsonCoding<ostrakit::ProgramScript> {
    static Json encode(const ostrakit::ProgramScript& value);
    static ostrakit::ProgramScript decode(const JsonDecoder& decoder);
};
