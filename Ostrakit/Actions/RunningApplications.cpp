/*
 * Tells whether an installed app runs, and asks matching running apps to quit, by reading the
 * workspace's list afresh on each call. A running app matches by case-folded bundle identifier, or
 * else by its standardised, lower-cased bundle path. The local standardized helper resolves "."
 * and ".." lexically.
 */
#include "Ostrakit/Actions/RunningApplications.hpp"

#include <vector>

#include "Support/TextUnicode.hpp"

namespace ostrakit {

namespace {

// What URL.standardized does to a file path: "." and ".." components resolved lexically.
std::string standardized(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The condition also lets the part after the last slash be read; empty parts from doubled or
    // trailing slashes are dropped.
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const std::string part =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // A ".." at the top is dropped: "/../Applications" yields "/Applications", and
        // "/Applications/./Foo.app/" yields "/Applications/Foo.app".
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    std::string result;
    for (const auto& part : parts) {
        result += "/" + part;
    }
    // An empty path, or one whose parts all cancel out, gives "/"; a relative "a/b" comes back as
    // "/a/b".
    return result.empty() ? "/" : result;
}

}  // namespace

WorkspaceRunningApplications::WorkspaceRunningApplications(
    std::shared_ptr<velmora::platform::Workspace> workspace)
    : workspace_(std::move(workspace)) {}

bool WorkspaceRunningApplications::matches(const velmora::platform::RunningApplication& running,
                                           const InstalledApp& app) {
    using velmora::support::caseFolded;
    // Different identifiers do not end the test; the path is still compared.
    if (running.bundleIdentifier && app.bundleID &&
        caseFolded(*running.bundleIdentifier) == caseFolded(*app.bundleID)) {
        return true;
    }
    if (running.bundlePath) {
        // Only the running path is standardised; the installed path is only lower-cased.
        return velmora::support::lowercased(standardized(*running.bundlePath)) ==
               velmora::support::lowercased(app.path);
    }
    return false;
}

bool WorkspaceRunningApplications::isRunning(const InstalledApp& app) const {
    for (const auto& running : workspace_->runningApplications()) {
        if (matches(running, app)) {
            return true;
        }
    }
    return false;
}

bool WorkspaceRunningApplications::terminate(const InstalledApp& app) const {
    bool any = false;
    for (const auto& running : workspace_->runningApplications()) {
        if (!matches(running, app)) {
            continue;
        }
        any = true;
        // Returns false at the first refusal, without asking the apps after it.
        if (!workspace_->terminate(running)) {
            return false;
        }
    }
    // False when nothing matched.
    return any;
}

}  // namespace ostrakit
