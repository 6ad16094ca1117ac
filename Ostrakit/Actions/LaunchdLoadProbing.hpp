#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "Ostrakit/Scanning/LaunchdServiceProbe.hpp"
#include "Ostrakit/Scanning/LaunchdSourceError.hpp"
#include "Shared/CommandRunning.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// launchctl failed to describe a service; its text is the scan's LaunchdSourceError text ("launchctl
// <arguments> fehlgeschlagen", then " (Exit <n>)" when the tool ran to its end, then ": <message>").
class LaunchdProbeError : public std::runtime_error {
  public:
    explicit LaunchdProbeError(const LaunchdSourceError& failure);

    const std::vector<std::string>& arguments() const { return arguments_; }
    std::optional<std::int32_t> exitCode() const { return exitCode_; }

  private:
    std::vector<std::string> arguments_;
    std::optional<std::int32_t> exitCode_;
};

// Whether launchd has a service loaded from a given property list, as the autostart actions ask it
// before they change a service in a user's domain.
class LaunchdLoadProbing {
  public:
    virtual ~LaunchdLoadProbing() = default;

    // true: loaded from that property list; false: not loaded; absent: the label is loaded from another
    // file, or launchd names none. Throws LaunchdProbeError or support::CancellationError.
    virtual std::optional<bool> isLoaded(const std::string& label, const std::string& domain,
                                         const std::string& plistPath, std::stop_token stop = {}) const = 0;
};

// The probe by "launchctl print <domain>/<label>", as the scan asks it (LaunchdServiceProbe::isLoaded):
// exit 113 is not loaded; exit 0 compares the service's "path = " line with the given path, both taken
// from the working folder when relative, standardised and with links resolved inside the system root;
// any other exit, and a failure of the runner, is a LaunchdProbeError.
class LaunchctlLoadProbe final : public LaunchdLoadProbing {
  public:
    LaunchctlLoadProbe(std::shared_ptr<const velmora::shared::CommandRunning> runner,
                       std::shared_ptr<const velmora::platform::SystemRoot> root);

    std::optional<bool> isLoaded(const std::string& label, const std::string& domain,
                                 const std::string& plistPath, std::stop_token stop = {}) const override;

  private:
    LaunchdServiceProbe probe_;
};

}  // namespace ostrakit
