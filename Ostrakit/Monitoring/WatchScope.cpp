/*
 * Turns configured folders, application folders and single files into watch entries, and for one
 * reported event folder answers which entries it concerns. resolve() pairs each place with the
 * real path of its nearest existing folder (root) and the place spelled below that root (target).
 * The constructor drops places it cannot use and keeps the header's group order. roots() and
 * depthBelow() tell the event source what to watch and how deep; files(),
 * shallowTargets(touchedBy) and touchesDirectory() map an event back to entries. Matching is
 * textual on Mac paths, and only existsAt and resolve reach the file system, through the
 * SystemRoot.
 */
#include "Ostrakit/Monitoring/WatchScope.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/Log.hpp"

namespace ostrakit {

namespace {

const velmora::support::Logger& logger() {
    static const velmora::support::Logger log(Ostrakit::subsystem(), "watcher");
    return log;
}

// A path the SystemRoot cannot map to the host counts as missing, as does any stat failure, a
// denied search permission included; stat follows links, so a dangling link is missing too.
bool existsAt(const velmora::platform::SystemRoot& root, std::string_view macPath) {
    const auto host = root.resolve(macPath);
    struct stat status {};
    return host && ::stat(host->c_str(), &status) == 0;
}

// Drops at most one trailing slash and never shortens "/": "/a/b/" becomes "/a/b", "/a//" becomes
// "/a/".
std::string normalised(std::string_view path) {
    std::string result(path);
    if (result.size() >= 2 && result.back() == '/') {
        result.pop_back();
    }
    return result;
}

// A strict descendant on a name boundary: "/a/b" is below "/a", but "/ab" and "/a/" are not, since
// the path must reach past the folder and a separating slash. Below "/", every absolute path
// except "/" counts.
bool isBelow(std::string_view path, std::string_view folder) {
    if (folder == "/") {
        return path.size() > 1 && path.front() == '/';
    }
    return path.size() > folder.size() + 1 && path.substr(0, folder.size()) == folder &&
           path[folder.size()] == '/';
}

// The number of names in `path` after `folder`, which it lies in.
int piecesBelow(std::string_view folder, std::string_view path) {
    if (path == folder) {
        return 0;
    }
    // Skips the folder and its separating slash, or only the leading slash for "/"; the path must
    // equal the folder or lie below it. Empty names between repeated slashes are not counted, so
    // "b//c" gives 2.
    const std::string_view rest = path.substr(folder == "/" ? 1 : folder.size() + 1);
    int pieces = 0;
    std::size_t start = 0;
    while (start <= rest.size()) {
        const auto slash = rest.find('/', start);
        const auto end = slash == std::string_view::npos ? rest.size() : slash;
        if (end > start) {
            ++pieces;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return pieces;
}

// "/a", a bare name and "/" all give "/"; "/a/b/" gives "/a/b".
std::string parentOf(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) {
        return "/";
    }
    return std::string(path.substr(0, slash));
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

std::optional<WatchScope::Entry> WatchScope::resolve(const velmora::platform::SystemRoot& root, std::string_view path,
                                                     bool isFile) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::filesystem::path standard = std::filesystem::path(std::string(path)).lexically_normal();
    std::string start = standard.string();
    if (start.size() > 1 && start.back() == '/') {
        start.pop_back();
    }
    std::vector<std::string> missing;
    // A file's own name always goes to the missing part, so its root is a folder even when the
    // file exists.
    if (isFile) {
        if (start == "/") {
            return std::nullopt;
        }
        missing.push_back(std::filesystem::path(start).filename().string());
        start = parentOf(start);
    }
    // "/" is taken to exist, so the walk stops there at the latest. For
    // "/Users/u/Library/LaunchAgents/a.plist" with no LaunchAgents folder, missing becomes
    // ["LaunchAgents", "a.plist"] and start "/Users/u/Library".
    while (start != "/" && !existsAt(root, start)) {
        missing.insert(missing.begin(), std::filesystem::path(start).filename().string());
        start = parentOf(start);
    }
    const auto real = root.realPath(start);
    if (!real) {
        return std::nullopt;
    }
    Entry entry{*real, *real, isFile, std::nullopt};
    for (const auto& component : missing) {
        entry.target = joined(entry.target, component);
    }
    return entry;
}

WatchScope::WatchScope(const velmora::platform::SystemRoot& root, const std::vector<std::string>& paths,
                       const std::vector<std::string>& files, const std::vector<std::string>& shallowPaths) {
    // Application folders are resolved first but appended after the plain folders, so entries keep
    // the order folders, application folders, files.
    std::vector<Entry> shallow;
    for (const auto& path : shallowPaths) {
        auto entry = resolve(root, path, false);
        if (!entry) {
            continue;
        }
        if (entry->root == "/") {
            logger().error("{}{}", rootRefusedText, path);
        } else if (entry->root == entry->target) {
            entry->maximumDepth = applicationFolderDepth;
            shallow.push_back(std::move(*entry));
        }
    }
    for (const auto& path : paths) {
        auto entry = resolve(root, path, false);
        if (!entry) {
            continue;
        }
        if (entry->root == "/") {
            logger().error("{}{}", rootRefusedText, path);
        } else {
            entries.push_back(std::move(*entry));
        }
    }
    entries.insert(entries.end(), shallow.begin(), shallow.end());
    for (const auto& path : files) {
        auto entry = resolve(root, path, true);
        if (!entry) {
            continue;
        }
        if (entry->root == "/") {
            logger().error("{}{}", rootRefusedText, path);
        } else {
            entries.push_back(std::move(*entry));
        }
    }
}

std::vector<std::string> WatchScope::roots() const {
    std::vector<std::string> result;
    for (const auto& entry : entries) {
        if (std::find(result.begin(), result.end(), entry.root) == result.end()) {
            result.push_back(entry.root);
        }
    }
    return result;
}

// A folder or file entry on this root means unlimited depth, so the answer is absent at once; a
// root with no entries also gives absent. Otherwise it is the names from root to target plus
// maximumDepth: an existing application folder has root equal to target, so 0 + 3 = 3.
std::optional<int> WatchScope::depthBelow(const std::string& root) const {
    std::optional<int> deepest;
    for (const auto& entry : entries) {
        if (entry.root != root) {
            continue;
        }
        if (!entry.maximumDepth) {
            return std::nullopt;
        }
        deepest = std::max(deepest.value_or(0), piecesBelow(entry.root, entry.target) + *entry.maximumDepth);
    }
    return deepest;
}

std::vector<std::string> WatchScope::fileTargets() const {
    return targetsWhere([](const Entry& entry) { return entry.isFile; });
}

std::vector<std::string> WatchScope::shallowTargets() const {
    return targetsWhere([](const Entry& entry) { return entry.maximumDepth.has_value(); });
}

// An event on any folder above a file's folder matches too: target "/a/b/c.plist" with event "/a"
// matches because "/a/b" lies below "/a".
std::vector<std::string> WatchScope::files(std::string_view touchedBy) const {
    const std::string p = normalised(touchedBy);
    std::vector<std::string> result;
    for (const auto& entry : entries) {
        if (!entry.isFile) {
            continue;
        }
        const std::string parent = parentOf(entry.target);
        if (parent == p || isBelow(parent, p)) {
            result.push_back(entry.target);
        }
    }
    return result;
}

std::vector<std::string> WatchScope::shallowTargets(std::string_view touchedBy) const {
    const std::string p = normalised(touchedBy);
    std::vector<std::string> result;
    for (const auto& entry : entries) {
        if (!entry.maximumDepth) {
            continue;
        }
        // Touched when the event is the target or above it, or inside it at most maximumDepth
        // names deep. With target "/Applications" and depth 3,
        // "/Applications/X.app/Contents/MacOS" (3 names) matches, and one level deeper does not.
        bool touched = p == entry.target || isBelow(entry.target, p);
        if (!touched && isBelow(p, entry.target)) {
            touched = piecesBelow(entry.target, p) <= *entry.maximumDepth;
        }
        if (touched) {
            result.push_back(entry.target);
        }
    }
    return result;
}

bool WatchScope::touchesDirectory(const velmora::platform::SystemRoot& root, std::string_view eventPath) const {
    const std::string p = normalised(eventPath);
    for (const auto& entry : entries) {
        if (entry.isFile || entry.maximumDepth) {
            continue;
        }
        if (p == entry.target || isBelow(p, entry.target)) {
            return true;
        }
        // The event must lie at or inside the root. Existence is checked on every such event, so
        // the answer changes as soon as the folder appears.
        if (isBelow(entry.target, p) && (p == entry.root || isBelow(p, entry.root)) &&
            !existsAt(root, entry.target)) {
            return true;
        }
    }
    return false;
}

}  // namespace ostrakit
