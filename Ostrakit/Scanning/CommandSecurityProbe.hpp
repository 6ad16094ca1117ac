#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Ostrakit/Scanning/SecurityProbe.hpp"

namespace velmora::shared {
class CommandRunning;
}

namespace ostrakit {

// A security tool run once and its output parsed into one fact. Parsable output counts whatever the
// exit status; unparsable output with a failure status becomes SecurityProbeError with the tool's own
// message, with success status the parser's SecurityParseError.
class CommandSecurityProbe final : public SecurityProbe {
  public:
    using Parser = std::function<SecurityFacts(std::string_view output)>;

    static constexpr std::chrono::seconds timeout{15};

    CommandSecurityProbe(SecurityCheckKind kind, std::string executable, std::vector<std::string> arguments,
                         Parser parse, std::shared_ptr<const velmora::shared::CommandRunning> runner);

    std::vector<SecurityCheckKind> kinds() const override { return {kind_}; }
    // Throws the runner's CommandError, SecurityParseError, SecurityProbeError or
    // support::CancellationError.
    std::vector<SecurityFacts> probe(velmora::support::Date now, std::stop_token stop) const override;

    // The tool's name and its arguments, as error texts show the command ("csrutil status").
    std::string commandText() const;

  private:
    SecurityCheckKind kind_;
    std::string executable_;
    std::vector<std::string> arguments_;
    Parser parse_;
    std::shared_ptr<const velmora::shared::CommandRunning> runner_;
};

}  // namespace ostrakit
