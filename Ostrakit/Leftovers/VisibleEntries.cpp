/*
 * Lists a folder's visible entry names through the SystemRoot's mapping of paths to the host, then
 * sorts them or narrows them to real subfolders. visibleEntries tells a missing or non-folder path
 * (empty) apart from a folder that cannot be read (absent). The two wrappers turn absent into an
 * empty list and add one to the caller's counter.
 */
#include "Ostrakit/Leftovers/VisibleEntries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/SystemRoot.hpp"
#include "Support/TextComparison.hpp"

namespace ostrakit {

using velmora::platform::SystemRoot;

namespace {

bool isRealFolder(const SystemRoot& root, std::string_view path) {
    // lstat does not follow links, so a link to a folder does not count as a folder.
    const auto host = root.resolveParent(path);
    struct stat status {};
    return host && ::lstat(host->c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::optional<std::vector<std::string>> visibleEntries(const SystemRoot& root, std::string_view folder) {
    const auto host = root.resolveParent(folder);
    struct stat status {};
    if (!host || ::lstat(host->c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return std::vector<std::string>{};
    }
    // O_NOFOLLOW: a link swapped in after the status was read is not listed in the folder's stead.
    const int descriptor = ::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    DIR* directory = ::fdopendir(descriptor);
    // If fdopendir fails, the descriptor is still owned here and must be closed. On success,
    // closedir closes it.
    if (directory == nullptr) {
        ::close(descriptor);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
        // This also drops "." and "..".
        if (entry->d_name[0] != '.') {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(directory);
    return names;
}

std::vector<std::string> sortedVisibleEntries(const SystemRoot& root, std::string_view folder,
                                              int& unreadableFolders) {
    auto names = visibleEntries(root, folder);
    if (!names) {
        ++unreadableFolders;
        return {};
    }
    velmora::support::sortByUnicodeScalars(*names);
    return std::move(*names);
}

std::vector<std::string> subfolders(const SystemRoot& root, std::string_view folder, int& unreadableFolders) {
    std::vector<std::string> folders;
    for (const std::string& name : sortedVisibleEntries(root, folder, unreadableFolders)) {
        // The path is built by plain concatenation, so a folder given with a trailing "/" yields
        // "//" in the path.
        std::string path = std::string(folder) + "/" + name;
        // Each entry is checked again with lstat, so links and entries that vanished since the
        // listing are left out.
        if (isRealFolder(root, path)) {
            folders.push_back(std::move(path));
        }
    }
    return folders;
}

}  // namespace ostrakit
