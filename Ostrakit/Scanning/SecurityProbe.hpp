#pragma once

#include <cstdint>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "Ostrakit/Records/SecurityCheckKind.hpp"
#include "Ostrakit/Records/SecurityFacts.hpp"
#include "Support/Date.hpp"

namespace ostrakit {

// One source of security facts: a tool whose output is parsed, or the software-update preferences.
// Called from the posture source's threads, all probes at once.
class SecurityProbe {
  public:
    virtual ~SecurityProbe() = default;

    // The kinds it reports; a failed probe reports each of them as unknown.
    virtual std::vector<SecurityCheckKind> kinds() const = 0;
    // One value per fact found. Throws on failure (the text becomes the checks' detail), or
    // support::CancellationError.
    virtual std::vector<SecurityFacts> probe(velmora::support::Date now, std::stop_token stop) const = 0;
};

// Output or a preferences file that could not be understood.
//   unexpectedOutput: "Unerwartete Ausgabe von <command>: „<first 80 characters of the trimmed output>“",
//                     "(leer)" in place of the quote for empty output
//   unreadablePreferences: "<path> ist nicht lesbar oder keine Property-Liste"
class SecurityParseError : public std::runtime_error {
  public:
    enum class Kind { unexpectedOutput, unreadablePreferences };

    static SecurityParseError unexpectedOutput(std::string command, std::string output);
    static SecurityParseError unreadablePreferences(std::string path);

    Kind kind() const { return kind_; }
    // The command of unexpectedOutput, the path of unreadablePreferences.
    const std::string& subject() const { return subject_; }
    const std::string& output() const { return output_; }

    bool operator==(const SecurityParseError& other) const {
        return kind_ == other.kind_ && subject_ == other.subject_ && output_ == other.output_;
    }

  private:
    SecurityParseError(Kind kind, std::string subject, std::string output, const std::string& text)
        : std::runtime_error(text), kind_(kind), subject_(std::move(subject)), output_(std::move(output)) {}

    Kind kind_;
    std::string subject_;
    std::string output_;
};

// A tool that exited with a failure and printed nothing we could read.
//   "<command> fehlgeschlagen (Exit <code>)", then ": <detail>" when there is one.
class SecurityProbeError : public std::runtime_error {
  public:
    static SecurityProbeError commandFailed(std::string command, std::int32_t exitCode, std::string detail);

    const std::string& command() const { return command_; }
    std::int32_t exitCode() const { return exitCode_; }
    const std::string& detail() const { return detail_; }

    bool operator==(const SecurityProbeError& other) const {
        return command_ == other.command_ && exitCode_ == other.exitCode_ && detail_ == other.detail_;
    }

  private:
    SecurityProbeError(std::string command, std::int32_t exitCode, std::string detail, const std::string& text)
        : std::runtime_error(text), command_(std::move(command)), exitCode_(exitCode), detail_(std::move(detail)) {}

    std::string command_;
    std::int32_t exitCode_;
    std::string detail_;
};

}  // namespace ostrakit
