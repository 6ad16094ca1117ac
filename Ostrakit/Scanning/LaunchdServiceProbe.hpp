#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {
class SystemRoot;
}
namespace velmora::shared {
class CommandRunning;
}

namespace ostrakit {

// What /bin/launchctl says about launchd services, and the parsers of its three outputs. The parsers
// are pure: they cut the text at every line break (CR LF as one), ignore lines of no expected form and
// give nothing for output without the section they look for.
class LaunchdServiceProbe {
  public:
    static constexpr std::string_view launchctl = "/bin/launchctl";
    // launchctl's exit status for a service it does not know in the domain.
    static constexpr int exitServiceNotFound = 113;

    LaunchdServiceProbe(std::shared_ptr<const velmora::shared::CommandRunning> runner,
                        std::shared_ptr<const velmora::platform::SystemRoot> root);

    // Whether the service is loaded from `plistPath`: true when launchctl names that file (both paths
    // taken from the working folder when relative, with "." and ".." removed and links resolved), false
    // when it knows no such service (113), absent when it is loaded from another file or names none.
    // Throws LaunchdSourceError, with no exit status when the tool could not be run, or
    // support::CancellationError.
    std::optional<bool> isLoaded(const std::string& label, const std::string& domain,
                                 const std::string& plistPath, std::stop_token stop = {}) const;

    // The trimmed, non-empty lines between the first line that is exactly `header` (after trimming)
    // and the next "}" line or the end. Absent without the header; empty for "header" then "}".
    static std::optional<std::vector<std::string>> section(std::string_view header, std::string_view output);
    // `print-disabled`: label → disabled, from `"label" => disabled|enabled` (or the older true|false).
    static std::optional<std::map<std::string, bool>> disabledServices(std::string_view output);
    // `print <domain>`: the labels of its services section, the last of at most three blank-separated
    // fields (a label with blanks in it stays whole).
    static std::optional<std::set<std::string>> loadedServices(std::string_view output);
    // `print <domain>/<label>`: the rest of the first line that begins with one tab and "path = ".
    static std::optional<std::string> servicePath(std::string_view output);

  private:
    std::shared_ptr<const velmora::shared::CommandRunning> runner_;
    std::shared_ptr<const velmora::platform::SystemRoot> root_;
};

}  // namespace ostrakit
