#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::support {

class FileAccessError : public std::runtime_error {
  public:
    enum class Kind {
        notFound,
        // A folder, device, FIFO, socket, or a symbolic link where a file was expected.
        notRegularFile,
        tooLarge,
        readFailed,
        writeFailed,
    };

    FileAccessError(Kind kind, std::string message, int errorNumber = 0)
        : std::runtime_error(std::move(message)), kind_(kind), errorNumber_(errorNumber) {}
    Kind kind() const { return kind_; }
    // errno of the failing call, 0 when the refusal was ours.
    int errorNumber() const { return errorNumber_; }

  private:
    Kind kind_;
    int errorNumber_;
};

// Reads a whole regular file on a host path, at most maxBytes of it.
// Opened without following a final symbolic link and without blocking, and checked with fstat
// afterwards, so a FIFO or device planted where a file should be can neither hang nor feed us
// endlessly. Callers resolve links first (SystemRoot does); a link left at the end is refused.
// Throws FileAccessError.
std::string readFile(const std::filesystem::path& path, std::size_t maxBytes);
// The same for the entry `name` of an open folder (or a path relative to it; AT_FDCWD makes it
// readFile), never following a final link. `status`, when given, receives what fstat said of the file that was read, so a caller can
// later tell whether a name still refers to it. Messages name `name`.
std::string readFileAt(int directoryFd, const std::filesystem::path& name, std::size_t maxBytes,
                       struct stat* status = nullptr);

// Writes every byte to a descriptor, retrying short writes and interruptions. Returns 0, or the errno
// of the write that failed (a write that makes no progress counts as EIO).
int writeAll(int fd, std::string_view bytes);

// Replaces the file at a host path in one step: a temporary file in the same folder, flushed to
// disk, then renamed over the target, so a reader sees either the old or the new content and a crash
// leaves no half-written file. The folder must exist. A link at the target is replaced, not followed.
// Throws FileAccessError (writeFailed).
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

// Removes what writeFileAtomically calls for this path that were cut short left behind: regular
// files named ".<file name>.tmp-" plus six letters or digits, in the target's folder, and nothing else.
// Only for a path that no other writer can be writing at the same time. Returns how many went; a file
// that cannot be removed stays.
int removeStaleTemporaries(const std::filesystem::path& path);

// Renames `from` in one open folder to `to` in another (or the same) without ever replacing what `to`
// names: 0, or the errno (EEXIST when it is taken). Where the file system cannot do that in one call, a
// hard link is made and the old name removed, which refuses an existing target all the same.
int renameNoReplace(int fromFolder, const std::string& from, int toFolder, const std::string& to);

}  // namespace velmora::support
