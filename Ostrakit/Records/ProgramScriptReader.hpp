#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Ostrakit/Records/ProgramScript.hpp"
#include "Ostrakit/Records/ShebangLine.hpp"
#include "Ostrakit/Records/SigningInfo.hpp"

struct stat;

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// Reads the "#!" line of a launchd job's program from the disk of the Mac (through the system root) and
// fills a ProgramScript with the interpreter's signature and what "/usr/bin/env NAME" resolves to.
class ProgramScriptReader {
  public:
    // The signature of the code at a Mac path; the code-signing inspector in the app.
    using SigningLookup = std::function<SigningInfo(const std::string& macPath)>;

    // The folders "/usr/bin/env" searches when the job sets no PATH of its own, in order.
    static constexpr std::string_view envSearchFolders[] = {"/usr/bin", "/bin", "/usr/sbin", "/sbin"};

    ProgramScriptReader(const velmora::platform::SystemRoot& root, SigningLookup signingOf);

    // Absent unless the program is a regular file whose first 512 bytes begin with "#!". jobSetsSearchPath:
    // the job's "EnvironmentVariables" names a "PATH" (or is no dictionary of texts), so env would not
    // search the standard folders and the name is not followed.
    std::optional<ProgramScript> read(std::string_view programPath, bool jobSetsSearchPath) const;
    // The same from the program's "#!" line as lineOf gave it, for a caller that keeps the line.
    std::optional<ProgramScript> script(std::optional<ShebangLine> line, bool jobSetsSearchPath) const;

    // The "#!" line of the program at a Mac path (links followed inside the root); absent unless it is
    // a regular file whose first 512 bytes begin with "#!".
    static std::optional<ShebangLine> lineOf(const velmora::platform::SystemRoot& root,
                                             std::string_view programPath);
    // The same of a program open for reading whose status is `status`.
    static std::optional<ShebangLine> lineOf(int fd, const struct stat& status);

    // The first of the standard folders holding a regular file of that name (links followed) that this
    // process may execute, with its signature.
    std::optional<ProgramScript::ResolvedProgram> resolveEnvProgram(std::string_view name) const;

  private:
    const velmora::platform::SystemRoot& root_;
    SigningLookup signingOf_;
};

}  // namespace ostrakit
