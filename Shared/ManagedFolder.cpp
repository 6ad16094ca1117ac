/*
 * Opens a managed folder once and reaches its files only through that descriptor, so names are
 * looked up in the folder that was opened. The constructor tries to open it early, and
 * descriptor() opens it on first use if that failed. open() reads one named entry and records its
 * device and inode. stillHolds() later compares the entry under that name against them, and sync()
 * flushes the folder's entries after a rename or unlink.
 */
#include "Shared/ManagedFolder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/SystemRoot.hpp"
#include "Support/FileIO.hpp"
#include "Support/SystemErrorText.hpp"

namespace velmora::shared {

using support::FileAccessError;

ManagedFolder::ManagedFolder(std::shared_ptr<const platform::SystemRoot> root, std::string path)
    : root_(std::move(root)), path_(std::move(path)) {
    try {
        // A folder that cannot be opened now is not an error; descriptor() keeps fd_ empty and
        // tries again at the next call.
        descriptor();
    } catch (const FileAccessError&) {
        // Not there yet: the first use tries again.
    }
}

int ManagedFolder::descriptor() const {
    // Serialises the lazy open, so concurrent first users end up with one descriptor instead of
    // each opening their own.
    std::lock_guard lock(mutex_);
    if (!fd_.valid()) {
        // Resolving inside the root can fail, for example on a link that leads outside; that
        // failure is reported as not found.
        const auto host = root_->resolve(path_);
        if (!host) {
            throw FileAccessError(FileAccessError::Kind::notFound,
                                  "Der Ordner " + path_ + " existiert nicht.", ENOENT);
        }
        // The walk above resolved every link inside the root; one put in place since is refused.
        support::FileDescriptor fd(::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid()) {
            // errno is saved before building the message, since the string work may overwrite it.
            const int error = errno;
            throw FileAccessError(
                error == ENOENT ? FileAccessError::Kind::notFound : FileAccessError::Kind::readFailed,
                "Der Ordner " + path_ +
                    " kann nicht geöffnet werden: " + support::systemErrorDescription(error),
                error);
        }
        // Stored only on success, so later calls reuse it and a failed attempt leaves the folder
        // unopened.
        fd_ = std::move(fd);
    }
    return fd_.get();
}

ManagedFolder::OpenedFile ManagedFolder::open(const std::string& name, std::size_t maxBytes) const {
    // One component only: a name with a slash would reach into another folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        throw FileAccessError(FileAccessError::Kind::notFound,
                              "Die Datei " + name + " liegt nicht in " + path_ + ".", EINVAL);
    }
    // Zeroed so device and inode stay 0 if the read does not fill them in.
    struct stat status {};
    OpenedFile file;
    // The stat comes from the same descriptor the bytes were read on, so the identity belongs to
    // the file that was read.
    file.bytes = support::readFileAt(descriptor(), name, maxBytes, &status);
    file.name = name;
    file.device = status.st_dev;
    file.inode = status.st_ino;
    return file;
}

// True only for a regular file with the recorded device and inode; a missing name, a link or a
// replaced file gives false.
bool ManagedFolder::stillHolds(const OpenedFile& file) const {
    struct stat status {};
    return ::fstatat(descriptor(), file.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode) && status.st_dev == file.device && status.st_ino == file.inode;
}

void ManagedFolder::sync() const {
    // descriptor() throws when the folder cannot be opened; that case is ignored like a failing
    // fsync.
    try {
        ::fsync(descriptor());
    } catch (const FileAccessError&) {
    }
}

}  // namespace velmora::shared
