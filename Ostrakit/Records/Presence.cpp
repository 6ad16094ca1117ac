#include "Ostrakit/Records/Presence.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "Platform/SystemRoot.hpp"

namespace ostrakit {

Presence checkPresence(const velmora::platform::SystemRoot& root, std::string_view path) {
    if (path.empty()) {
        return Presence::missing;
    }
    const auto hostPath = root.resolve(path);
    if (!hostPath) {
        // Relative, a NUL byte, or a loop of links (the system's ELOOP).
        return Presence::unknown;
    }
    struct stat status {};
    if (::stat(hostPath->c_str(), &status) == 0) {
        return Presence::present;
    }
    return errno == ENOENT || errno == ENOTDIR ? Presence::missing : Presence::unknown;
}

}  // namespace ostrakit
