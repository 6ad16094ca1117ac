#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// Device, inode and kind of a file-system item as lstat reports it: tells whether a path still names the
// same item it named before (nothing was swapped in under the same name).
//
// The device number is kept whole: Linux device numbers are 64 bits wide, and cutting them to the
// Mac's 32 would let items of two different devices look alike.
struct FileIdentity {
    enum class Kind { regularFile, directory, symbolicLink, other };

    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    Kind type = Kind::other;

    // lstat of a Mac path through the root: a final symbolic link is the item itself. Absent when the
    // item cannot be examined.
    static std::optional<FileIdentity> atPath(const velmora::platform::SystemRoot& root,
                                              std::string_view macPath);
    static FileIdentity of(const struct stat& status);

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::FileIdentity> {
    std::size_t operator()(const ostrakit::FileIdentity& value) const;
};
