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
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        std::string bytes(maxBytes, '\0');
        std::size_t filled = 0;
        bool failed = false;
        while (filled < maxBytes) {
            const ssize_t count = ::read(fd, bytes.data() + filled, maxBytes - filled);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                failed = true;
                break;
            }
            if (count == 0) {
                break;
            }
            filled += static_cast<std::size_t>(count);
        }
        if (!failed) {
            bytes.resize(filled);
            result = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

}  // namespace velmora::support
