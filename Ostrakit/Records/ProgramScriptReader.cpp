/*
 * Turns a program file's leading bytes into a ProgramScript. lineOf reads at most
 * shebangBytesLimit bytes, either by Mac path through the system root or from an open descriptor,
 * and hands them to shebangLine. script then adds the interpreter's signature and, unless the job
 * sets its own PATH, the program that an env line names. resolveEnvProgram searches the standard
 * folders in order. All signatures come from the injected lookup.
 */
#include "Ostrakit/Records/ProgramScriptReader.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "Ostrakit/Records/Presence.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/LeadingBytes.hpp"

namespace ostrakit {

ProgramScriptReader::ProgramScriptReader(const velmora::platform::SystemRoot& root, SigningLookup signingOf)
    : root_(root), signingOf_(std::move(signingOf)) {}

std::optional<ProgramScript> ProgramScriptReader::read(std::string_view programPath,
                                                       bool jobSetsSearchPath) const {
    // read is lineOf by path followed by script. A caller that already holds the line calls script
    // directly and avoids a second read.
    return script(lineOf(root_, programPath), jobSetsSearchPath);
}

std::optional<ShebangLine> ProgramScriptReader::lineOf(const velmora::platform::SystemRoot& root,
                                                       std::string_view programPath) {
    const auto hostPath = root.resolve(programPath);
    if (!hostPath) {
        // A path the root cannot resolve yields no line, the same as a file that is no script.
        return std::nullopt;
    }
    const auto bytes = velmora::support::readLeadingBytes(*hostPath, shebangBytesLimit);
    // A failed read and an empty file both end here; an empty file cannot begin with "#!".
    if (!bytes || bytes->empty()) {
        return std::nullopt;
    }
    return shebangLine(*bytes);
}

std::optional<ShebangLine> ProgramScriptReader::lineOf(int fd, const struct stat& status) {
    const auto bytes = velmora::support::readLeadingBytes(fd, status, shebangBytesLimit);
    if (!bytes || bytes->empty()) {
        return std::nullopt;
    }
    return shebangLine(*bytes);
}

std::optional<ProgramScript> ProgramScriptReader::script(std::optional<ShebangLine> line,
                                                         bool jobSetsSearchPath) const {
    if (!line) {
        return std::nullopt;
    }
    ProgramScript result{
        .interpreter = std::move(line->interpreter),
        .arguments = std::move(line->arguments),
        .interpreterSigning = std::nullopt,
        .resolvedEnvProgram = std::nullopt,
    };
    // The lookup is asked only for an absolute interpreter that exists. Otherwise
    // interpreterSigning stays absent, which originOf rates unknown.
    if (result.interpreter.starts_with('/') &&
        checkPresence(root_, result.interpreter) == Presence::present) {
        result.interpreterSigning = signingOf_(result.interpreter);
    }
    // With the job's own PATH, env would search other folders, so resolving here could name the
    // wrong program. resolvedEnvProgram then stays absent.
    if (!jobSetsSearchPath) {
        if (const auto name = envProgramName(result.interpreter, result.arguments)) {
            result.resolvedEnvProgram = resolveEnvProgram(*name);
        }
    }
    return result;
}

std::optional<ProgramScript::ResolvedProgram> ProgramScriptReader::resolveEnvProgram(
    std::string_view name) const {
    for (const std::string_view folder : envSearchFolders) {
        // For example, the name "python3" tries "/usr/bin/python3" first, then "/bin/python3", and
        // so on.
        std::string candidate(folder);
        candidate += '/';
        candidate += name;
        const auto hostPath = root_.resolve(candidate);
        if (!hostPath) {
            continue;
        }
        struct stat status {};
        // stat follows links, so a link to an executable regular file counts. access tests this
        // process's execute right on the host path.
        if (::stat(hostPath->c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
            ::access(hostPath->c_str(), X_OK) != 0) {
            continue;
        }
        // The Mac path, not the host path, is stored and handed to the lookup.
        return ProgramScript::ResolvedProgram{.path = candidate, .signing = signingOf_(candidate)};
    }
    return std::nullopt;
}

}  // namespace ostrakit
