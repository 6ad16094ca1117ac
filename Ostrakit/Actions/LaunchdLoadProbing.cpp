#include "Ostrakit/Actions/LaunchdLoadProbing.hpp"

#include "Platform/SystemRoot.hpp"
#include "Shared/DisplayMessage.hpp"
#include "Shared/PrivilegedOperationPolicy.hpp"
#include "Shared/ToolText.hpp"
#include "Support/CancellationError.hpp"

namespace ostrakit {

using velmora::shared::ToolText;

namespace {

std::string probeErrorText(const std::vector<std::string>& arguments, std::optional<std::int32_t> exitCode,
                           const std::string& message) {
    std::string text = "launchctl";
    for (const std::string& argument : arguments) {
        text += ' ';
        text += argument;
    }
    text += " fehlgeschlagen";
    if (exitCode) {
        text += " (Exit " + std::to_string(*exitCode) + ")";
    }
    if (!message.empty()) {
        text += ": " + message;
    }
    return text;
}

}  // namespace

LaunchdProbeError::LaunchdProbeError(std::vector<std::string> arguments, std::optional<std::int32_t> exitCode,
                                     const std::string& message)
    : std::runtime_error(probeErrorText(arguments, exitCode, message)),
      arguments_(std::move(arguments)),
      exitCode_(exitCode) {}

LaunchctlLoadProbe::LaunchctlLoadProbe(std::shared_ptr<const velmora::shared::CommandRunning> runner,
                                       std::shared_ptr<const velmora::platform::SystemRoot> root)
    : runner_(std::move(runner)), root_(std::move(root)) {}

std::optional<std::string> LaunchctlLoadProbe::servicePath(const std::string& output) {
    constexpr std::string_view marker = "\tpath = ";
    for (const std::string_view line : ToolText::splitLines(output)) {
        if (line.starts_with(marker)) {
            const std::string_view path = ToolText::trimBlanks(line.substr(marker.size()));
            if (path.empty()) {
                return std::nullopt;
            }
            return std::string(path);
        }
    }
    return std::nullopt;
}

std::string LaunchctlLoadProbe::comparable(const std::string& path) const {
    const std::string standardized = velmora::shared::PrivilegedOperationPolicy::standardized(path);
    return root_->realPath(standardized).value_or(standardized);
}

std::optional<bool> LaunchctlLoadProbe::isLoaded(const std::string& label, const std::string& domain,
                                                 const std::string& plistPath, std::stop_token stop) const {
    const std::vector<std::string> arguments{"print", domain + "/" + label};
    velmora::shared::CommandResult result;
    try {
        result = runner_->run(launchctl, arguments, std::move(stop));
    } catch (const velmora::support::CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        throw LaunchdProbeError(arguments, std::nullopt, velmora::shared::displayMessage(error));
    }
    if (result.exitCode == exitNotLoaded) {
        return false;
    }
    if (result.exitCode != 0) {
        throw LaunchdProbeError(arguments, result.exitCode,
                                std::string(ToolText::trimWhitespace(result.standardError)));
    }
    const auto path = servicePath(result.standardOutput);
    if (!path || !path->starts_with('/')) {
        return std::nullopt;
    }
    if (comparable(*path) == comparable(plistPath)) {
        return true;
    }
    return std::nullopt;
}

}  // namespace ostrakit
