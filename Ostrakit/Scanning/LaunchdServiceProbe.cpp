/*
 * Asks launchctl whether a job is loaded from a given property list, and parses the text launchctl
 * prints. The parsers first find a named brace section in the output, then read its lines.
 * isLoaded compares the path launchctl reports with the expected one only after both are made
 * absolute, standardized and, where possible, resolved through the system root.
 */
#include "Ostrakit/Scanning/LaunchdServiceProbe.hpp"

#include <filesystem>

#include "Ostrakit/Scanning/LaunchdSourceError.hpp"
#include "Platform/SystemRoot.hpp"
#include "Shared/CommandRunning.hpp"
#include "Shared/DisplayMessage.hpp"
#include "Shared/PrivilegedOperationPolicy.hpp"
#include "Shared/ToolText.hpp"
#include "Support/CancellationError.hpp"

namespace ostrakit {

namespace {

using velmora::shared::ToolText;

// The process's working folder as a Mac path; absent when it lies outside the system root.
std::optional<std::string> workingFolder(const velmora::platform::SystemRoot& root) {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    // A failed current_path is treated the same as a folder with no Mac path.
    return error ? std::nullopt : root.macPath(current);
}

// A relative path counts from the working folder, as a file URL made from it would; absent when that
// folder has no Mac path.
std::optional<std::string> comparable(const velmora::platform::SystemRoot& root, std::string_view path) {
    std::string absolute(path);
    if (!path.starts_with('/')) {
        const auto folder = workingFolder(root);
        if (!folder) {
            return std::nullopt;
        }
        // With the working folder "/Users/a", "job.plist" becomes "/Users/a/job.plist" before it
        // is standardized.
        absolute = *folder + "/" + absolute;
    }
    std::string plain = velmora::shared::PrivilegedOperationPolicy::standardized(absolute);
    // A path that cannot be resolved, such as a file that no longer exists, is still compared in
    // its standardized form.
    return root.realPath(plain).value_or(std::move(plain));
}

}  // namespace

LaunchdServiceProbe::LaunchdServiceProbe(std::shared_ptr<const velmora::shared::CommandRunning> runner,
                                         std::shared_ptr<const velmora::platform::SystemRoot> root)
    : runner_(std::move(runner)), root_(std::move(root)) {}

std::optional<bool> LaunchdServiceProbe::isLoaded(const std::string& label, const std::string& domain,
                                                  const std::string& plistPath, std::stop_token stop) const {
    const std::vector<std::string> arguments{"print", domain + "/" + label};
    velmora::shared::CommandResult result;
    try {
        result = runner_->run(std::string(launchctl), arguments, stop);
    } catch (const velmora::support::CancellationError&) {
        // Cancellation passes through unchanged, so callers can tell it apart from a launchctl
        // failure.
        throw;
    } catch (const std::exception& error) {
        // No exit status here marks a launch that never produced a result.
        throw LaunchdSourceError::launchctlFailed(domain, arguments, std::nullopt,
                                                  velmora::shared::displayMessage(error));
    }
    if (result.exitCode == exitServiceNotFound) {
        return false;
    }
    if (result.exitCode != 0) {
        throw LaunchdSourceError::launchctlFailed(
            domain, arguments, result.exitCode, std::string(ToolText::trimWhitespace(result.standardError)));
    }
    const auto path = servicePath(result.standardOutput);
    if (!path) {
        return std::nullopt;
    }
    const auto named = comparable(*root_, *path);
    // named must hold a value, so two paths that both fail to resolve do not count as equal.
    if (named && named == comparable(*root_, plistPath)) {
        return true;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> LaunchdServiceProbe::section(std::string_view header,
                                                                     std::string_view output) {
    const auto lines = ToolText::splitLines(output);
    std::size_t index = 0;
    // Lines are trimmed before the comparison, so indentation in front of the header is allowed.
    while (index < lines.size() && ToolText::trimBlanks(lines[index]) != header) {
        ++index;
    }
    if (index == lines.size()) {
        return std::nullopt;
    }
    std::vector<std::string> body;
    for (++index; index < lines.size(); ++index) {
        const std::string_view line = ToolText::trimBlanks(lines[index]);
        // The first "}" line ends the section, so a nested block closing inside the body ends it
        // there too.
        if (line == "}") {
            break;
        }
        if (!line.empty()) {
            body.emplace_back(line);
        }
    }
    return body;
}

std::optional<std::map<std::string, bool>> LaunchdServiceProbe::disabledServices(std::string_view output) {
    const auto lines = section("disabled services = {", output);
    if (!lines) {
        return std::nullopt;
    }
    std::map<std::string, bool> services;
    for (const std::string& line : *lines) {
        const std::size_t arrow = line.find("=>");
        // A line missing a label or a value on either side of "=>" is skipped.
        if (arrow == std::string::npos || arrow == 0 || arrow + 2 == line.size()) {
            continue;
        }
        std::string_view label = ToolText::trimBlanks(std::string_view(line).substr(0, arrow));
        while (label.starts_with('"')) {
            label.remove_prefix(1);
        }
        while (label.ends_with('"')) {
            label.remove_suffix(1);
        }
        const std::string_view value = ToolText::trimBlanks(std::string_view(line).substr(arrow + 2));
        if (value == "disabled" || value == "true") {
            // When a label appears twice, the later line decides.
            services[std::string(label)] = true;
        } else if (value == "enabled" || value == "false") {
            services[std::string(label)] = false;
        }
    }
    return services;
}

std::optional<std::set<std::string>> LaunchdServiceProbe::loadedServices(std::string_view output) {
    const auto lines = section("services = {", output);
    if (!lines) {
        return std::nullopt;
    }
    std::set<std::string> labels;
    for (const std::string& line : *lines) {
        // Up to two leading fields (pid and status) split off at runs of blanks; the rest is the label.
        std::string_view rest = line;
        std::string_view last;
        // "123\t0\tcom.example.job" gives "com.example.job"; "- 0 a b" gives "a b"; a line with a
        // single field, such as "foo", gives "foo" through last.
        for (int field = 0; field < 2 && !rest.empty(); ++field) {
            std::size_t at = 0;
            while (at < rest.size() && ToolText::blankLengthAtStart(rest.substr(at)) == 0) {
                ++at;
            }
            last = rest.substr(0, at);
            rest = rest.substr(at);
            while (std::size_t blank = ToolText::blankLengthAtStart(rest)) {
                rest.remove_prefix(blank);
            }
        }
        // The empty-rest case covers lines with only one or two fields, where the label is the
        // last field read.
        const std::string_view label = ToolText::trimBlanks(rest.empty() ? last : rest);
        if (!label.empty()) {
            labels.emplace(label);
        }
    }
    return labels;
}

std::optional<std::string> LaunchdServiceProbe::servicePath(std::string_view output) {
    constexpr std::string_view prefix = "\tpath = ";
    for (const std::string_view line : ToolText::splitLines(output)) {
        // Requiring exactly one leading tab skips "path = " lines nested deeper in the output,
        // which start with two tabs.
        if (line.starts_with(prefix)) {
            const std::string_view path = ToolText::trimBlanks(line.substr(prefix.size()));
            if (path.empty()) {
                // An empty first path line ends the search; later path lines are not consulted.
                return std::nullopt;
            }
            return std::string(path);
        }
    }
    return std::nullopt;
}

}  // namespace ostrakit
