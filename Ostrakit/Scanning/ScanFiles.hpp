#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/FolderListing.hpp"
#include "Platform/SystemRoot.hpp"

namespace ostrakit {

// The few file-system calls the scan sources make on Mac paths, through the system root.
struct ScanFiles {
    // The names in a folder (links followed to it), without "." and "..", in the order listed; absent
    // when the folder cannot be listed.
    static std::optional<std::vector<std::string>> listFolder(const velmora::platform::SystemRoot& root,
                                                              std::string_view folder);
    // The entries of an open folder, each with its type as lstat would give it: the listing's d_type,
    // or an fstatat where the file system gives none (an entry gone by then is left out). False when
    // nothing could be listed; a listing cut short keeps what came first.
    static bool listTypedEntries(const velmora::platform::SystemRoot::Folder& folder,
                                 std::vector<velmora::platform::FolderEntry>& entries);
    // lstat of the item itself; a last component that is a link is not followed.
    static bool statItself(const velmora::platform::SystemRoot& root, std::string_view path, struct stat& status);
    // stat with every link followed.
    static bool statFollowing(const velmora::platform::SystemRoot& root, std::string_view path,
                              struct stat& status);
    // The destination text of a symbolic link, exactly as stored.
    static std::optional<std::string> linkDestination(const velmora::platform::SystemRoot& root,
                                                      std::string_view path);
    // The same for a link directly inside an open folder.
    static std::optional<std::string> linkDestination(const velmora::platform::SystemRoot::Folder& folder,
                                                      const std::string& name);
    // "~" alone and "~/…" stand for the home folder; anything else is returned unchanged.
    static std::string expandingTilde(std::string_view path, std::string_view home);
    // The last path component, trailing "/" ignored.
    static std::string lastComponent(std::string_view path);
};

}  // namespace ostrakit
