#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/Foundation/InfoPlistExecutable.hpp"
#include "Support/ContinuousClock.hpp"
#include "Support/FileDescriptor.hpp"
#include "Support/PlistValue.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// Where the key files of an application bundle lie, read with our own file calls instead of the
// system's bundle services, and the checks that keep every read of a bundle bounded: key files must be
// regular files, files are opened without blocking and read only up to a limit, and a bundle is
// searched for FIFOs, sockets and devices before the signature checks open its files.
//
// Knows the macOS layout (a "Contents" folder), the flat one, and wrapped iOS applications (an ".app"
// holding a "Wrapper" folder with the real application inside, or a "WrappedBundle").
//
// All paths are Mac paths, joined with "/" and neither normalised nor resolved; the disk is reached
// through the system root, whose links never lead out of it.
struct BundleLayout {
    std::string infoPlist;
    std::string executableDirectory;
    std::string resourcesDirectory;
    std::string codeResources;
    // The last path component without its extension.
    std::string bundleName;

    // Property lists are read up to this size.
    static constexpr std::size_t propertyListBytesLimit = 1'048'576;

    // The macOS layout when path + "/Contents" is a folder (links followed), else the flat layout with
    // executables and resources in the bundle folder itself.
    static BundleLayout ofBundle(const velmora::platform::SystemRoot& root, std::string_view bundlePath);
    // The same for a caller that already knows whether "Contents" is a folder.
    static BundleLayout ofBundle(std::string_view bundlePath, bool contentsIsFolder);

    // The path itself when it has a "Contents", "Wrapper" or "WrappedBundle" entry of any type.
    static std::optional<std::string> bundleRoot(const velmora::platform::SystemRoot& root,
                                                 std::string_view path);

    // The one ".app" folder (not a link to one) inside the "Wrapper" folder (not a link to one) of a
    // wrapped iOS application; none when there is no such folder or several.
    static std::optional<std::string> wrappedBundlePath(const velmora::platform::SystemRoot& root,
                                                        std::string_view appPath);

    // The names in the application's "Wrapper" folder, hidden ones included, in ascending byte order;
    // empty when it cannot be listed.
    static std::vector<std::string> sortedWrapperEntries(const velmora::platform::SystemRoot& root,
                                                         std::string_view appPath);

    // Whether the wrapper folders of a possibly wrapped iOS application hold only acceptable entries:
    // ".app" folders that pass hasRegularKeyFiles, regular files and folders.
    static bool wrapperHasOnlyRegularEntries(const velmora::platform::SystemRoot& root,
                                             std::string_view appPath);

    // True when a FIFO, socket or device lies in the folder, or a symbolic link in it leads to one;
    // false when none does or there is no folder to search; absent when the search gave up after
    // `symlinkLimit` links or at the time limit on `clock`. The walk follows no link; each link's
    // target is looked at once, inside the root.
    static std::optional<bool> scanForSpecialFiles(const velmora::platform::SystemRoot& root,
                                                   std::string_view path, std::size_t symlinkLimit,
                                                   std::chrono::nanoseconds timeLimit,
                                                   const velmora::support::ContinuousClock& clock);

    // "CFBundleExecutable" when it is a string (even an empty one), the bundle name when the key is
    // missing, none when it holds anything else.
    std::optional<std::string> executableName(const velmora::support::PlistValue::Dictionary& info) const;
    // The same from what the Info.plist says of its executable.
    std::optional<std::string> executableName(const InfoPlistExecutable& executable) const;

    // executableDirectory + "/" + name; none for a name that is empty, ".", ".." or contains "/", which
    // would lead elsewhere than the executable folder.
    std::optional<std::string> executablePath(std::string_view name) const;

    // Whether Info.plist, the code-signature resources and the main executable are each a regular
    // file or absent. An unreadable or malformed Info.plist counts as an empty one; an executable name
    // of the wrong type skips the executable check, one that is no plain name fails it.
    bool hasRegularKeyFiles(const velmora::platform::SystemRoot& root) const;

    friend bool operator==(const BundleLayout&, const BundleLayout&) = default;
};

// Whether a Mac path names a regular file (links followed) or nothing at all (ENOENT); any other failure
// to examine it is false.
bool isRegularFileOrAbsent(const velmora::platform::SystemRoot& root, std::string_view path);

// At most `maximumBytes` of a regular file (links followed), opened without blocking, so a FIFO or
// device named like a key file is neither waited on nor read. A longer file is cut at the limit; bytes
// read before a read error are kept. None when the item is no regular file, cannot be opened, nothing
// could be read, or the limit is 0.
std::optional<std::string> readRegularFile(const velmora::platform::SystemRoot& root, std::string_view path,
                                           std::size_t maximumBytes);
// The same for a file open for reading (without blocking).
std::optional<std::string> readRegularFile(int fd, std::size_t maximumBytes);
// The same where the caller has just taken the open file's status, which spares taking it again.
std::optional<std::string> readRegularFile(int fd, const struct stat& status, std::size_t maximumBytes);
// The item at a Mac path opened as readRegularFile opens it: for reading, without blocking, a final
// link refused after the root has resolved the way; invalid when it cannot be opened.
velmora::support::FileDescriptor openForReading(const velmora::platform::SystemRoot& root, std::string_view path);

}  // namespace ostrakit
