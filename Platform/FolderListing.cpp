#include "Platform/FolderListing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "Support/FileDescriptor.hpp"

namespace velmora::platform {

namespace {

// getdents64 straight into one buffer: opendir/readdir would add an fcntl, a descriptor of their own
// and an allocation for every folder, which is most of what listing a small folder costs.
bool readEntries(int fd, std::vector<FolderEntry>& entries) {
    // On the stack and uninitialised: a heap block of this size would be handed back to the allocator
    // for every folder, and a large folder just takes more calls.
    alignas(dirent64) char buffer[8192];
    for (;;) {
        const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        for (ssize_t offset = 0; offset < got;) {
            dirent64 entry;
            // The records are packed; copied out before use rather than read through a cast pointer.
            std::memcpy(&entry, buffer + offset, offsetof(dirent64, d_name));
            const char* name = buffer + offset + offsetof(dirent64, d_name);
            const std::string_view text(name, ::strnlen(name, entry.d_reclen - offsetof(dirent64, d_name)));
            if (text != "." && text != "..") {
                entries.push_back(FolderEntry{std::string(text), entry.d_type});
            }
            offset += entry.d_reclen;
        }
    }
}

}  // namespace

bool listFolder(int folderFd, std::vector<FolderEntry>& entries) {
    entries.clear();
    if (readEntries(folderFd, entries)) {
        return true;
    }
    if (errno != EBADF || !entries.empty()) {
        return false;
    }
    // An O_PATH descriptor cannot be read: the folder is opened for reading through it.
    const support::FileDescriptor readable(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return readable.valid() && readEntries(readable.get(), entries);
}

}  // namespace velmora::platform
