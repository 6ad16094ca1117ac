/*
 * Runs the directory listing, stat and readlink calls of the scan sources on Mac paths. Each path
 * is first turned into a host path through the SystemRoot, and any failure, whether in that
 * resolving or in the system call, comes back as an absent value or false rather than an error.
 * The last two functions work on path text alone and touch no file.
 */
#include "Ostrakit/Scanning/ScanFiles.hpp"

#include <dirent.h>
#include <unistd.h>

#include <sys/stat.h>

#include <array>
#include <vector>

#include "Platform/SystemRoot.hpp"

namespace ostrakit {

std::optional<std::vector<std::string>> ScanFiles::listFolder(const velmora::platform::SystemRoot& root,
                                                              std::string_view folder) {
    const auto host = root.resolve(folder);
    if (!host) {
        return std::nullopt;
    }
    DIR* directory = ::opendir(host->c_str());
    if (directory == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, so a listing broken off midway still
    // returns the names read so far.
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    ::closedir(directory);
    return names;
}

bool ScanFiles::listTypedEntries(const velmora::platform::SystemRoot::Folder& folder,
                                 std::vector<velmora::platform::FolderEntry>& entries) {
    // Only a failed listing that produced no entry at all counts as failure; a partial one goes on
    // to be typed.
    if (!velmora::platform::listFolder(folder.descriptor(), entries) && entries.empty()) {
        return false;
    }
    std::erase_if(entries, [&folder](velmora::platform::FolderEntry& entry) {
        if (entry.type != DT_UNKNOWN) {
            return false;
        }
        // Entries whose type the file system left unknown are stat'ed without following links. An
        // entry that vanished since the listing is dropped; otherwise IFTODT turns its mode into
        // the DT_ value readdir would have given.
        struct stat status {};
        if (!folder.lstat(entry.name, status)) {
            return true;
        }
        entry.type = static_cast<unsigned char>(IFTODT(status.st_mode));
        return false;
    });
    return true;
}

bool ScanFiles::statItself(const velmora::platform::SystemRoot& root, std::string_view path,
                           struct stat& status) {
    // resolveParent leaves the last component to lstat, so a link there is described itself, not
    // its destination.
    const auto host = root.resolveParent(path);
    return host && ::lstat(host->c_str(), &status) == 0;
}

bool ScanFiles::statFollowing(const velmora::platform::SystemRoot& root, std::string_view path,
                              struct stat& status) {
    const auto host = root.resolve(path);
    return host && ::stat(host->c_str(), &status) == 0;
}

std::optional<std::string> ScanFiles::linkDestination(const velmora::platform::SystemRoot& root,
                                                      std::string_view path) {
    const auto host = root.resolveParent(path);
    if (!host) {
        return std::nullopt;
    }
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlink(host->c_str(), buffer.data(), buffer.size());
    // readlink adds no terminator and silently truncates, so a length that fills the whole buffer
    // may be cut and is refused, as is an empty or failed read.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return std::nullopt;
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::optional<std::string> ScanFiles::linkDestination(const velmora::platform::SystemRoot::Folder& folder,
                                                      const std::string& name) {
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlinkat(folder.descriptor(), name.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return std::nullopt;
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::string ScanFiles::expandingTilde(std::string_view path, std::string_view home) {
    // Example: "~/Library" with home "/Users/a" gives "/Users/a/Library"; "~other/x" is returned
    // unchanged.
    if (path == "~") {
        return std::string(home);
    }
    if (path.starts_with("~/")) {
        return std::string(home) + std::string(path.substr(1));
    }
    return std::string(path);
}

std::string ScanFiles::lastComponent(std::string_view path) {
    // Example: "/a/b/" loses its slash and yields "b"; "/" and "///" end as "/" and are returned
    // whole; a path without a slash comes back as it is.
    while (path.size() > 1 && path.ends_with('/')) {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || path == "/") {
        return std::string(path);
    }
    return std::string(path.substr(slash + 1));
}

}  // namespace ostrakit
