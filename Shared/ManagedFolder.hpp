#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "Support/FileDescriptor.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace velmora::shared {

// A folder whose files are checked and then changed as root, opened once and from then on reached only
// through that descriptor: what is checked by name and what is changed by name lie in the folder that
// was opened, whatever is renamed or linked over its path later. A folder that does not exist when the
// object is made is opened at its first use instead, and kept from then on.
//
// Thread-safe; copies of a backup store share one.
class ManagedFolder {
  public:
    // `path`: a Mac path, links resolved inside the root once, now.
    ManagedFolder(std::shared_ptr<const platform::SystemRoot> root, std::string path);
    ManagedFolder(const ManagedFolder&) = delete;
    ManagedFolder& operator=(const ManagedFolder&) = delete;

    const std::string& path() const { return path_; }

    // The open folder (read-only, so it can also be synced). Throws support::FileAccessError when it
    // cannot be opened.
    int descriptor() const;

    // A regular file of the folder, opened by name without following a link or blocking, and read on
    // that one descriptor; device and inode say which file it was.
    struct OpenedFile {
        std::string name;
        dev_t device = 0;
        ino_t inode = 0;
        std::string bytes;
    };
    // Throws support::FileAccessError.
    OpenedFile open(const std::string& name, std::size_t maxBytes) const;

    // Whether `name` in the folder still is that file (not following a link).
    bool stillHolds(const OpenedFile& file) const;

    // Makes the folder's entries durable after a rename or unlink. Failures are ignored: the change
    // itself has happened.
    void sync() const;

  private:
    std::shared_ptr<const platform::SystemRoot> root_;
    std::string path_;
    mutable std::mutex mutex_;
    mutable support::FileDescriptor fd_;
};

}  // namespace velmora::shared
