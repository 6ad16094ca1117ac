/*
 * Takes the device, inode and kind from an lstat result and hashes the three together. The result
 * comes either from a Mac path resolved through the root or from a status the caller already
 * holds.
 */
#include "Ostrakit/Foundation/FileIdentity.hpp"

#include "Platform/SystemRoot.hpp"
#include "Support/Hasher.hpp"

namespace ostrakit {

std::optional<FileIdentity> FileIdentity::atPath(const velmora::platform::SystemRoot& root,
                                                 std::string_view macPath) {
    const auto host = root.resolveParent(macPath);
    struct stat status {};
    // An unresolvable path and a failed lstat both give absent.
    if (!host || ::lstat(host->c_str(), &status) != 0) {
        return std::nullopt;
    }
    return of(status);
}

FileIdentity FileIdentity::of(const struct stat& status) {
    // Anything other than a regular file, folder or link, such as a device or socket, stays other.
    Kind type = Kind::other;
    if (S_ISREG(status.st_mode)) {
        type = Kind::regularFile;
    } else if (S_ISDIR(status.st_mode)) {
        type = Kind::directory;
    } else if (S_ISLNK(status.st_mode)) {
        type = Kind::symbolicLink;
    }
    // Both numbers are widened to 64 bits before being stored.
    return FileIdentity{.device = static_cast<std::uint64_t>(status.st_dev),
                        .inode = static_cast<std::uint64_t>(status.st_ino),
                        .type = type};
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::FileIdentity>::operator()(const ostrakit::FileIdentity& value) const {
    return velmora::support::Hasher{}
        .add(value.device)
        .add(value.inode)
        .add(static_cast<int>(value.type))
        .value();
}
