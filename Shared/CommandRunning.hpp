#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace velmora::shared {

// What one run of a tool gave back. Both texts are exactly what the tool wrote (UTF-8, ill-formed
// bytes as U+FFFD), untrimmed. The fields cannot be called stdout/stderr: those are macros of <cstdio>.
struct CommandResult {
    // The exit status of a normal exit, the signal number of a child ended by a signal: the runner does
    // not tell the two apart, as the Mac's process object does not.
    std::int32_t exitCode = 0;
    std::string standardOutput;
    std::string standardError;

    bool operator==(const CommandResult&) const = default;
};

class CommandError : public std::runtime_error {
  public:
    enum class Kind { launchFailed, timedOut };

    // "<executable> konnte nicht gestartet werden: <reason>"
    static CommandError launchFailed(std::string executable, std::string reason);
    // "<executable> lieferte nach <seconds, German> kein Ergebnis"
    static CommandError timedOut(std::string executable, double seconds);

    Kind kind() const { return kind_; }
    // As the caller gave it (a Mac path).
    const std::string& executable() const { return executable_; }
    // launchFailed only.
    const std::string& reason() const { return reason_; }
    // timedOut only: the run's time limit.
    double seconds() const { return seconds_; }

    bool operator==(const CommandError& other) const {
        return kind_ == other.kind_ && executable_ == other.executable_ && reason_ == other.reason_ &&
               seconds_ == other.seconds_;
    }

  private:
    CommandError(Kind kind, std::string executable, std::string reason, double seconds, std::string text)
        : std::runtime_error(std::move(text)),
          kind_(kind),
          executable_(std::move(executable)),
          reason_(std::move(reason)),
          seconds_(seconds) {}

    Kind kind_;
    std::string executable_;
    std::string reason_;
    double seconds_;
};

// Runs a system tool: no shell, nothing on standard input, both outputs collected in full. A non-zero
// exit status is a result, not a failure; the caller decides what it means.
//
// Implementations are called from many threads at once and implement execute(); callers use run().
class CommandRunning {
  public:
    static constexpr std::chrono::nanoseconds defaultTimeout = std::chrono::seconds(30);

    virtual ~CommandRunning() = default;

    // Blocks until the tool has ended. `executable` is a Mac path. Throws CommandError (launch failed,
    // time limit passed) or support::CancellationError when `stop` was requested during the run; in both
    // of the latter cases the tool has been ended before the call returns.
    CommandResult run(const std::string& executable, const std::vector<std::string>& arguments,
                      std::chrono::nanoseconds timeout, std::stop_token stop = {}) const {
        return execute(executable, arguments, timeout, std::move(stop));
    }

    // With the standard limit of 30 s.
    CommandResult run(const std::string& executable, const std::vector<std::string>& arguments,
                      std::stop_token stop = {}) const {
        return execute(executable, arguments, defaultTimeout, std::move(stop));
    }

  protected:
    virtual CommandResult execute(const std::string& executable, const std::vector<std::string>& arguments,
                                  std::chrono::nanoseconds timeout, std::stop_token stop) const = 0;
};

}  // namespace velmora::shared
