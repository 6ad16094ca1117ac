/*
 * Reports each installed app that carries a symlink target as one low finding keyed by the app's
 * path. The target is shortened against the home folder, and the message differs by whether the
 * target lies under /Applications or the home's Applications folder. evaluate reads the home
 * folder at most once per call, and only when a linked app exists. isInsideAppFolders reads it
 * again and resolves both roots through AppleComponent on every call.
 */
#include "Ostrakit/Monitoring/SymlinkedAppRule.hpp"

#include <optional>
#include <string>
#include <utility>

#include "Ostrakit/Foundation/PathDisplay.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/IsolatedText.hpp"

namespace ostrakit {

namespace {

// Without a console user there is no home folder: its paths are shown as they are and its
// Applications folder is no root.
std::optional<std::string> homeOf(const velmora::platform::SystemRoot& root) {
    // Only a SystemRootError becomes no home; any other exception passes through to the caller.
    try {
        return root.homeDirectory();
    } catch (const velmora::platform::SystemRootError&) {
        return std::nullopt;
    }
}

}  // namespace

SymlinkedAppRule::SymlinkedAppRule(std::shared_ptr<const velmora::platform::SystemRoot> root)
    : root_(root), apple_(std::move(root)) {}

bool SymlinkedAppRule::isInsideAppFolders(std::string_view target) const {
    // /Applications is always tried first; the home root is added only when homeOf yields a path.
    std::vector<std::string> roots{"/Applications"};
    if (const auto home = homeOf(*root_)) {
        roots.push_back(*home + "/Applications");
    }
    for (const std::string& folder : roots) {
        const auto canonical = apple_.canonicalPath(folder);
        // A root that cannot be resolved is skipped, so with neither one resolved every target
        // counts as outside.
        if (!canonical) {
            continue;
        }
        // The trailing slash keeps a sibling such as /Applications2 from matching, and the root
        // itself with nothing after it does not count.
        if (target.starts_with(*canonical + "/")) {
            return true;
        }
    }
    return false;
}

std::vector<RiskFinding> SymlinkedAppRule::evaluate(const Snapshot& snapshot) const {
    std::vector<RiskFinding> findings;
    std::optional<std::string> home;
    bool homeRead = false;
    for (const InstalledApp& app : snapshot.installedApps) {
        if (!app.symlinkTarget) {
            continue;
        }
        // Read lazily, so a snapshot without linked apps never asks the root for a home.
        if (!homeRead) {
            home = homeOf(*root_);
            homeRead = true;
        }
        const std::string shown =
            velmora::support::isolatedText(PathDisplay::abbreviated(*app.symlinkTarget, home.value_or("")));
        // Both the shortened target and the app's name go through isolatedText before they are
        // joined.
        const std::string text = isInsideAppFolders(*app.symlinkTarget)
                                     ? "verweist auf " + shown
                                     : "verweist auf eine App außerhalb der App-Ordner: " + shown;
        findings.push_back({RiskFinding::Rule::symlinkedApp, RiskFinding::Severity::low, app.path,
                            velmora::support::isolatedText(app.name) + " " + text});
    }
    return findings;
}

}  // namespace ostrakit
