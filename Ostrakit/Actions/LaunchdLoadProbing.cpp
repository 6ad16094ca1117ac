/*
 * Wraps the launchd load probe so that its LaunchdSourceError leaves as a LaunchdProbeError with
 * the same message, arguments and exit code. Callers can then catch it without the scanning error
 * type.
 */
#include "Ostrakit/Actions/LaunchdLoadProbing.hpp"

#include "Ostrakit/Scanning/LaunchdSourceError.hpp"

namespace ostrakit {

LaunchdProbeError::LaunchdProbeError(const LaunchdSourceError& failure)
    : std::runtime_error(failure.what()), arguments_(failure.arguments()), exitCode_(failure.exitCode()) {}

LaunchctlLoadProbe::LaunchctlLoadProbe(std::shared_ptr<const velmora::shared::CommandRunning> runner,
                                       std::shared_ptr<const velmora::platform::SystemRoot> root)
    : probe_(std::move(runner), std::move(root)) {}

std::optional<bool> LaunchctlLoadProbe::isLoaded(const std::string& label, const std::string& domain,
                                                 const std::string& plistPath, std::stop_token stop) const {
    try {
        // The probe's answer, absent included, is returned unchanged; only LaunchdSourceError is
        // converted.
        return probe_.isLoaded(label, domain, plistPath, std::move(stop));
    } catch (const LaunchdSourceError& error) {
        throw LaunchdProbeError(error);
    }
}

}  // namespace ostrakit
