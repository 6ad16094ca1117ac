#include "Platform/FolderListing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace velmora::platform {

bool listFolder(int folderFd, std::vector<FolderEntry>& entries) {
    entries.clear();
    // A descriptor of its own: closedir closes what fdopendir was given, and an O_PATH one cannot be read.
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) {
        return false;
    }
    DIR* folder = ::fdopendir(listFd);
    if (folder == nullptr) {
        ::close(listFd);
        return false;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            entries.push_back(FolderEntry{std::string(name), entry->d_type});
        }
    }
    const bool complete = errno == 0;
    ::closedir(folder);
    return complete;
}

}  // namespace velmora::platform
