/*
 * Reads at most maxBytes from the start of a regular file. The path form opens and stats the file
 * and hands both to the descriptor form, which checks the type and calls read() until the buffer
 * is full, the file ends or a call fails.
 */
#include "Support/LeadingBytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velmora::support {

std::optional<std::string> readLeadingBytes(const std::filesystem::path& path, std::size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> result;
    struct stat status {};
    if (::fstat(fd, &status) == 0) {
        result = readLeadingBytes(fd, status, maxBytes);
    }
    ::close(fd);
    return result;
}

std::optional<std::string> readLeadingBytes(int fd, const struct stat& status, std::size_t maxBytes) {
    if (!S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    // Sized up front so read() fills it in place; the final resize trims it to what arrived, so
    // maxBytes 64 on a 10-byte file gives 10 bytes.
    std::string bytes(maxBytes, '\0');
    std::size_t filled = 0;
    while (filled < maxBytes) {
        const ssize_t count = ::read(fd, bytes.data() + filled, maxBytes - filled);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(count);
        // A regular file gives less than asked only at its end: no second call to learn it.
        if (count == 0 || filled < maxBytes) {
            break;
        }
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace velmora::support
