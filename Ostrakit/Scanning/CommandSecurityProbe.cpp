/*
 * Runs one security tool through the shared command runner and turns its standard output into a
 * single fact with the injected parser. The exit status only matters when parsing fails: then a
 * zero status lets the parser's error through, and any other status becomes a command failure
 * carrying the tool's own message.
 */
#include "Ostrakit/Scanning/CommandSecurityProbe.hpp"

#include "Ostrakit/Foundation/PathComponents.hpp"
#include "Shared/CommandRunning.hpp"
#include "Shared/ToolText.hpp"

namespace ostrakit {

CommandSecurityProbe::CommandSecurityProbe(SecurityCheckKind kind, std::string executable,
                                           std::vector<std::string> arguments, Parser parse,
                                           std::shared_ptr<const velmora::shared::CommandRunning> runner)
    : kind_(kind),
      executable_(std::move(executable)),
      arguments_(std::move(arguments)),
      parse_(std::move(parse)),
      runner_(std::move(runner)) {}

// Only the last component of the executable is shown, so "/usr/bin/csrutil" with arguments
// ["status"] gives "csrutil status".
std::string CommandSecurityProbe::commandText() const {
    std::string text(lastPathComponent(executable_));
    for (const std::string& argument : arguments_) {
        text += ' ';
        text += argument;
    }
    return text;
}

std::vector<SecurityFacts> CommandSecurityProbe::probe(velmora::support::Date /*now*/, std::stop_token stop) const {
    const auto result = runner_->run(executable_, arguments_, timeout, std::move(stop));
    try {
        return {parse_(result.standardOutput)};
    } catch (const SecurityParseError&) {
        // A parse failure with status zero is the parser's to report; a failing tool's own message
        // says more than the parse error does.
        if (result.exitCode == 0) {
            throw;
        }
    }
    using velmora::shared::ToolText;
    std::string_view detail = ToolText::trimWhitespace(result.standardError);
    // Some tools write their failure to standard output, so a blank standard error falls back to
    // it.
    if (detail.empty()) {
        detail = ToolText::trimWhitespace(result.standardOutput);
    }
    throw SecurityProbeError::commandFailed(commandText(), result.exitCode, std::string(detail));
}

}  // namespace ostrakit
