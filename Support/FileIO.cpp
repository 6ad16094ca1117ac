/*
 * Reads, writes, cleans up and renames files on the host with plain POSIX calls, and reports
 * failures as FileAccessError with German messages that quote the path and describe the errno.
 * Reading refuses anything but a regular file within a byte cap, and it never follows a final
 * link. Writing goes through a temporary file in the target's folder that is flushed, renamed over
 * the target, and then made lasting by flushing the folder. The temporary names come from
 * temporaryPrefix and temporaryRandomLength, and removeStaleTemporaries matches exactly that
 * pattern, so the two must change together.
 */
#include "Support/FileIO.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "Support/FileDescriptor.hpp"
#include "Support/SystemErrorText.hpp"

namespace velmora::support {

namespace {

// Wraps the path in German low and high quotation marks for the messages.
std::string quoted(const std::filesystem::path& path) {
    return "„" + path.string() + "“";
}

std::string describe(int errorNumber) {
    return velmora::support::systemErrorDescription(errorNumber);
}

constexpr std::string_view temporaryMarker = ".tmp-";
// mkostemp's XXXXXX.
constexpr std::size_t temporaryRandomLength = 6;

// For "data/notes.json" this gives ".notes.json.tmp-", and mkostemp then fills in six characters,
// as in ".notes.json.tmp-Ab3xY9".
std::string temporaryPrefix(const std::filesystem::path& path) {
    return "." + path.filename().string() + std::string(temporaryMarker);
}

// Accepts only the exact length and ASCII letters or digits, so ".notes.json.tmp-old" or a name
// with a seventh character is left alone.
bool isTemporaryName(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || name.size() != prefix.size() + temporaryRandomLength) {
        return false;
    }
    for (const char c : name.substr(prefix.size())) {
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric) {
            return false;
        }
    }
    return true;
}

}  // namespace

// With AT_FDCWD a relative path resolves against the working directory, as plain open would.
std::string readFile(const std::filesystem::path& path, std::size_t maxBytes) {
    return readFileAt(AT_FDCWD, path, maxBytes);
}

std::string readFileAt(int directoryFd, const std::filesystem::path& path, std::size_t maxBytes,
                       struct stat* fileStatus) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, and O_NOFOLLOW makes a
    // final link fail with ELOOP, which is mapped below.
    FileDescriptor fd(
        ::openat(directoryFd, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        int error = errno;
        // ENOTDIR means that a middle part of the path is not a folder, which is reported as not
        // found too.
        if (error == ENOENT || error == ENOTDIR) {
            throw FileAccessError(FileAccessError::Kind::notFound,
                                  "Die Datei " + quoted(path) + " existiert nicht.", error);
        }
        if (error == ELOOP) {
            throw FileAccessError(FileAccessError::Kind::notRegularFile,
                                  "Die Datei " + quoted(path) + " ist ein symbolischer Link.", error);
        }
        throw FileAccessError(FileAccessError::Kind::readFailed,
                              "Die Datei " + quoted(path) + " kann nicht geöffnet werden: " + describe(error),
                              error);
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        int error = errno;
        throw FileAccessError(FileAccessError::Kind::readFailed,
                              "Die Datei " + quoted(path) + " kann nicht geprüft werden: " + describe(error),
                              error);
    }
    // Folders, devices, FIFOs and sockets are refused here, before any byte is read.
    if (!S_ISREG(status.st_mode)) {
        throw FileAccessError(FileAccessError::Kind::notRegularFile,
                              quoted(path) + " ist keine gewöhnliche Datei.");
    }
    // Refuses early by the stated size, so an oversized file is never read.
    if (static_cast<std::uintmax_t>(status.st_size) > maxBytes) {
        throw FileAccessError(
            FileAccessError::Kind::tooLarge,
            "Die Datei " + quoted(path) + " ist zu groß (" + std::to_string(status.st_size) + " Bytes).");
    }

    // The size from fstat is only a hint: the file may grow while we read, so the cap is enforced
    // on what actually arrives. Whatever lies beyond the hint is read through a small buffer rather
    // than by growing the string ahead, which would zero-fill memory for the end-of-file check.
    std::string content;
    content.resize(static_cast<std::size_t>(status.st_size));
    std::size_t filled = 0;
    char beyond[4096];
    for (;;) {
        // Reads go straight into the string until the size hint is filled, and after that into the
        // buffer. For example, with a hint of 10 bytes and a file that grew to 5000, the first
        // read fills the 10 bytes and the rest arrives in chunks of up to 4096 bytes, each checked
        // against the cap before it is appended.
        const bool withinHint = filled < content.size();
        char* target = withinHint ? content.data() + filled : beyond;
        const std::size_t room = withinHint ? content.size() - filled : sizeof beyond;
        ssize_t count = ::read(fd.get(), target, room);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            int error = errno;
            throw FileAccessError(
                FileAccessError::Kind::readFailed,
                "Die Datei " + quoted(path) + " kann nicht gelesen werden: " + describe(error), error);
        }
        // A read of zero bytes is end of file. If the file shrank since fstat, filled stays below
        // the hint and the resize below trims the string.
        if (count == 0) {
            break;
        }
        if (!withinHint) {
            if (filled + static_cast<std::size_t>(count) > maxBytes) {
                throw FileAccessError(FileAccessError::Kind::tooLarge,
                                      "Die Datei " + quoted(path) + " ist zu groß.");
            }
            content.append(beyond, static_cast<std::size_t>(count));
        }
        filled += static_cast<std::size_t>(count);
    }
    if (filled > maxBytes) {
        throw FileAccessError(FileAccessError::Kind::tooLarge, "Die Datei " + quoted(path) + " ist zu groß.");
    }
    content.resize(filled);
    // The status comes from before reading and describes the opened file, not whatever the name
    // refers to later.
    if (fileStatus != nullptr) {
        *fileStatus = status;
    }
    return content;
}

// Returns the errno instead of throwing, so each caller chooses its own handling. A zero-byte
// write would otherwise repeat forever, so it ends the loop with EIO.
int writeAll(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return errno;
        }
        if (count == 0) {
            return EIO;
        }
        written += static_cast<std::size_t>(count);
    }
    return 0;
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    auto fail = [&](const std::string& what, int error) {
        throw FileAccessError(
            FileAccessError::Kind::writeFailed,
            "Die Datei " + quoted(path) + " kann nicht geschrieben werden (" + what + "): " + describe(error),
            error);
    };

    std::filesystem::path folder = path.parent_path();
    // The parent of a bare name such as "notes.json" is empty, so the temporary goes into the
    // working directory, on the same file system as the target, which the rename needs.
    if (folder.empty()) {
        folder = ".";
    }
    std::string pattern =
        (folder / (temporaryPrefix(path) + std::string(temporaryRandomLength, 'X'))).string();
    // mkostemp replaces the six X in place inside pattern's buffer and creates the file with mode
    // 0600.
    FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        fail("temporäre Datei", errno);
    }
    const std::string temporary = pattern;
    auto failAndClean = [&](const std::string& what, int error) {
        ::unlink(temporary.c_str());
        fail(what, error);
    };

    // fchmod is not subject to the umask, so the file ends up with exactly the requested mode.
    if (::fchmod(fd.get(), mode) != 0) {
        failAndClean("Rechte", errno);
    }
    if (const int error = writeAll(fd.get(), bytes); error != 0) {
        failAndClean("Schreiben", error);
    }
    // Flushed before the rename, so the target name never points at data that is not yet on disk.
    if (::fsync(fd.get()) != 0) {
        failAndClean("Sichern", errno);
    }
    // release keeps the destructor from closing the descriptor a second time, and the result of
    // this close is checked because a write error can surface only here.
    if (::close(fd.release()) != 0) {
        failAndClean("Schließen", errno);
    }
    // The rename replaces the target in one step. Where the target is a symbolic link, the link
    // itself is replaced.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        failAndClean("Umbenennen", errno);
    }
    // The rename itself lives in the folder; without this a power loss may bring the old name back.
    FileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failed flush of the folder is not reported, because the new content is already in place
    // under the name.
    if (folderFd.get() >= 0) {
        ::fsync(folderFd.get());
    }
}

// Returns 0 when the folder cannot be opened or listed, just as when there is nothing to remove.
int removeStaleTemporaries(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        return 0;
    }
    // On success fdopendir takes over folderFd and closedir closes it; on failure the descriptor
    // is closed by hand.
    DIR* listing = ::fdopendir(folderFd);
    if (listing == nullptr) {
        ::close(folderFd);
        return 0;
    }
    const std::string prefix = temporaryPrefix(path);
    // Names are gathered first, because POSIX leaves it unspecified what readdir returns for
    // entries removed while the listing is open.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(listing)) {
        if (isTemporaryName(entry->d_name, prefix)) {
            stale.emplace_back(entry->d_name);
        }
    }
    int removed = 0;
    for (const std::string& name : stale) {
        struct stat status {};
        // AT_SYMLINK_NOFOLLOW ensures that a link or a folder whose name happens to match is never
        // removed.
        if (::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
            ::unlinkat(folderFd, name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    ::closedir(listing);
    return removed;
}

// With RENAME_NOREPLACE the call fails with EEXIST when the target already exists.
int renameNoReplace(int fromFolder, const std::string& from, int toFolder, const std::string& to) {
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // EINVAL comes from a file system that lacks the flag and ENOSYS from a kernel without
    // renameat2; only these two fall back to linkat, and every other error is returned as it is.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // linkat fails with EEXIST for an existing target, which keeps the no-replace rule. The old
    // name is removed only once the new one exists, and the result of that removal is not checked.
    if (::linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) != 0) {
        return errno;
    }
    ::unlinkat(fromFolder, from.c_str(), 0);
    return 0;
}

}  // namespace velmora::support
