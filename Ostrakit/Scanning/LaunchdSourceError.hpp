#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrakit {

// A launchctl run of the launchd source that failed or printed what we cannot read. Its text:
// "launchctl <arguments> fehlgeschlagen", then " (Exit <code>)" when the tool ran to its end, then
// ": <message>" when there is one.
class LaunchdSourceError : public std::runtime_error {
  public:
    static LaunchdSourceError launchctlFailed(std::string domain, std::vector<std::string> arguments,
                                              std::optional<std::int32_t> exitCode, std::string message);

    const std::string& domain() const { return domain_; }
    const std::vector<std::string>& arguments() const { return arguments_; }
    // Absent when the tool could not be run to its end.
    const std::optional<std::int32_t>& exitCode() const { return exitCode_; }
    const std::string& message() const { return message_; }

    bool operator==(const LaunchdSourceError& other) const {
        return domain_ == other.domain_ && arguments_ == other.arguments_ && exitCode_ == other.exitCode_ &&
               message_ == other.message_;
    }

  private:
    LaunchdSourceError(std::string domain, std::vector<std::string> arguments,
                       std::optional<std::int32_t> exitCode, std::string message, const std::string& text)
        : std::runtime_error(text),
          domain_(std::move(domain)),
          arguments_(std::move(arguments)),
          exitCode_(exitCode),
          message_(std::move(message)) {}

    std::string domain_;
    std::vector<std::string> arguments_;
    std::optional<std::int32_t> exitCode_;
    std::string message_;
};

}  // namespace ostrakit
