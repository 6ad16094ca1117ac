/*
 * Locates a bundle's key files by joining paths and examines them through the system root:
 * statFollowing and statItself choose between following a final link or not, and the layout and
 * wrapper checks build on them. The wrapper checks list "Wrapper" once, sorted, so their answers
 * never depend on directory order. Reading goes through openForReading, which tries a link-free
 * open and falls back to the root's resolved host path, then readRegularFile, which refuses
 * anything but a regular file and stops at a byte limit. scanForSpecialFiles hands the folder to a
 * BundleWalk and maps its three outcomes to true, false or absent.
 */
#include "Ostrakit/Foundation/BundleLayout.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Ostrakit/Foundation/PathComponents.hpp"
#include "Platform/BundleWalk.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/FileDescriptor.hpp"

namespace ostrakit {

using velmora::platform::BundleWalk;
using velmora::platform::SystemRoot;
using velmora::support::FileDescriptor;
using velmora::support::PlistValue;

namespace {

// stat with every link followed inside the root; errno tells why not. A path the root cannot map
// (relative, a NUL byte, a link loop) fails with ELOOP or EINVAL, never ENOENT.
bool statFollowing(const SystemRoot& root, std::string_view path, struct stat& status) {
    // Checked here so that isRegularFileOrAbsent, which reads ENOENT as absent, never takes a
    // relative or NUL-bearing path for a missing file.
    if (path.find('\0') != std::string_view::npos || !path.starts_with('/')) {
        errno = EINVAL;
        return false;
    }
    return root.stat(path, status);
}

// lstat: a link in the last component is the item itself.
bool statItself(const SystemRoot& root, std::string_view path, struct stat& status) {
    return root.lstat(path, status);
}

// Uses lstat, so a dangling link still counts as present; bundleRoot thus accepts a "Contents"
// that is a broken link.
bool exists(const SystemRoot& root, std::string_view path) {
    struct stat status {};
    return statItself(root, path, status);
}

std::string joined(std::string_view path, std::string_view name) {
    std::string result(path);
    result += '/';
    result += name;
    return result;
}

}  // namespace

// "/Contents" is appended as is: "/A.app/" gives "/A.app//Contents", whose mapping is left to the
// root.
BundleLayout BundleLayout::ofBundle(const SystemRoot& root, std::string_view bundlePath) {
    struct stat status {};
    return ofBundle(bundlePath,
                    statFollowing(root, std::string(bundlePath) + "/Contents", status) && S_ISDIR(status.st_mode));
}

BundleLayout BundleLayout::ofBundle(std::string_view bundlePath, bool contentsIsFolder) {
    const std::string bundle(bundlePath);
    BundleLayout layout;
    layout.bundleName = std::string(lastPathComponentWithoutExtension(bundlePath));
    if (contentsIsFolder) {
        layout.infoPlist = bundle + "/Contents/Info.plist";
        layout.executableDirectory = bundle + "/Contents/MacOS";
        layout.resourcesDirectory = bundle + "/Contents/Resources";
        layout.codeResources = bundle + "/Contents/_CodeSignature/CodeResources";
    } else {
        layout.infoPlist = bundle + "/Info.plist";
        layout.executableDirectory = bundle;
        layout.resourcesDirectory = bundle;
        layout.codeResources = bundle + "/_CodeSignature/CodeResources";
    }
    return layout;
}

std::optional<std::string> BundleLayout::bundleRoot(const SystemRoot& root, std::string_view path) {
    // Markers are tried in order and the first present one ends the search; the entry's type is
    // not looked at.
    for (const char* marker : {"Contents", "Wrapper", "WrappedBundle"}) {
        if (exists(root, joined(path, marker))) {
            return std::string(path);
        }
    }
    return std::nullopt;
}

std::vector<std::string> BundleLayout::sortedWrapperEntries(const SystemRoot& root,
                                                            std::string_view appPath) {
    std::vector<std::string> names;
    // Listed through the host path the root resolves, so links on the way are followed inside the
    // root; wrappedBundlePath checks with lstat beforehand that "Wrapper" itself is a real folder.
    const auto host = root.resolve(joined(appPath, "Wrapper"));
    if (!host) {
        return names;
    }
    DIR* folder = ::opendir(host->c_str());
    if (folder == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    ::closedir(folder);
    // Sorting makes callers that stop at a first or second match give the same answer whatever
    // order readdir used.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> BundleLayout::wrappedBundlePath(const SystemRoot& root, std::string_view appPath) {
    const std::string wrapper = joined(appPath, "Wrapper");
    struct stat status {};
    if (!statItself(root, wrapper, status) || !S_ISDIR(status.st_mode)) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    for (const auto& name : sortedWrapperEntries(root, appPath)) {
        const std::string entry = joined(wrapper, name);
        // Entries are examined with lstat, so a link named "x.app" is skipped; "A.app" and
        // "notes.txt" give ".../Wrapper/A.app", while two real ".app" folders give none.
        if (!name.ends_with(".app") || !statItself(root, entry, status) || !S_ISDIR(status.st_mode)) {
            continue;
        }
        if (found) {
            return std::nullopt;
        }
        found = entry;
    }
    return found;
}

bool BundleLayout::wrapperHasOnlyRegularEntries(const SystemRoot& root, std::string_view appPath) {
    const std::string wrapper = joined(appPath, "Wrapper");
    struct stat status {};
    // A "Wrapper" present but no folder, even through links, fails; an absent one passes on to the
    // "WrappedBundle" check.
    if (exists(root, wrapper)) {
        if (!statFollowing(root, wrapper, status) || !S_ISDIR(status.st_mode)) {
            return false;
        }
        for (const auto& name : sortedWrapperEntries(root, appPath)) {
            const std::string entry = joined(wrapper, name);
            // An entry that cannot be examined, such as one removed since the listing, is skipped
            // rather than failing the check.
            if (!statFollowing(root, entry, status)) {
                continue;
            }
            if (name.ends_with(".app")) {
                if (!S_ISDIR(status.st_mode) || !ofBundle(root, entry).hasRegularKeyFiles(root)) {
                    return false;
                }
            } else if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
                return false;
            }
        }
    }
    const std::string wrapped = joined(appPath, "WrappedBundle");
    if (exists(root, wrapped)) {
        // A "WrappedBundle" that exists but cannot be followed, such as a dangling link, counts as
        // acceptable.
        if (!statFollowing(root, wrapped, status)) {
            return true;
        }
        return S_ISDIR(status.st_mode) && ofBundle(root, wrapped).hasRegularKeyFiles(root);
    }
    return true;
}

std::optional<bool> BundleLayout::scanForSpecialFiles(const SystemRoot& root, std::string_view path,
                                                      std::size_t symlinkLimit,
                                                      std::chrono::nanoseconds timeLimit,
                                                      const velmora::support::ContinuousClock& clock) {
    const auto folder = root.openFolder(path);
    // A folder that cannot be opened counts as no folder to search, so the answer is false, not
    // absent.
    if (!folder) {
        return false;
    }
    // gaveUp alone breaks out of the switch and yields none.
    switch (BundleWalk(root, symlinkLimit, timeLimit, clock).run(*folder)) {
        case BundleWalk::Outcome::clean:
            return false;
        case BundleWalk::Outcome::specialFile:
            return true;
        case BundleWalk::Outcome::gaveUp:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> BundleLayout::executableName(const PlistValue::Dictionary& info) const {
    return executableName(InfoPlistExecutable::ofDictionary(info));
}

std::optional<std::string> BundleLayout::executableName(const InfoPlistExecutable& executable) const {
    // missing falls back to the name taken from the bundle path; otherType breaks out and yields
    // none.
    switch (executable.entry) {
        case InfoPlistExecutable::Entry::missing:
            return bundleName;
        case InfoPlistExecutable::Entry::text:
            return executable.name;
        case InfoPlistExecutable::Entry::otherType:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> BundleLayout::executablePath(std::string_view name) const {
    // The name must be one plain component, so the joined path stays directly inside
    // executableDirectory.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    return joined(executableDirectory, name);
}

bool BundleLayout::hasRegularKeyFiles(const SystemRoot& root) const {
    if (!isRegularFileOrAbsent(root, infoPlist) || !isRegularFileOrAbsent(root, codeResources)) {
        return false;
    }
    const auto name = executableName(InfoPlistExecutable::ofFile(root, infoPlist));
    // An executable name of another type skips the executable check, so the key files pass on the
    // first two alone.
    if (!name) {
        return true;
    }
    const auto path = executablePath(*name);
    return path && isRegularFileOrAbsent(root, *path);
}

bool isRegularFileOrAbsent(const SystemRoot& root, std::string_view path) {
    struct stat status {};
    // statFollowing leaves errno set on failure, so only ENOENT counts as absent; EINVAL, ELOOP or
    // EACCES give false.
    if (statFollowing(root, path, status)) {
        return S_ISREG(status.st_mode);
    }
    return errno == ENOENT;
}

FileDescriptor openForReading(const SystemRoot& root, std::string_view path) {
    // A path with no link anywhere on the way opens in one call, on the very file the walk below
    // would reach; a link, an unusual spelling or any refusal leaves it to the walk.
    if (FileDescriptor fd(root.openLinkFree(path, "", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW)); fd.valid()) {
        return fd;
    }
    // resolve maps the Mac path to a host path with every link resolved; none means the root
    // cannot map it.
    const auto host = root.resolve(path);
    if (!host) {
        return FileDescriptor();
    }
    // The root has resolved every link already; one that appears at the end since then is refused.
    return FileDescriptor(::open(host->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
}

std::optional<std::string> readRegularFile(const SystemRoot& root, std::string_view path,
                                           std::size_t maximumBytes) {
    const FileDescriptor fd = openForReading(root, path);
    if (!fd.valid()) {
        return std::nullopt;
    }
    return readRegularFile(fd.get(), maximumBytes);
}

std::optional<std::string> readRegularFile(int fd, std::size_t maximumBytes) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return std::nullopt;
    }
    return readRegularFile(fd, status, maximumBytes);
}

std::optional<std::string> readRegularFile(int fd, const struct stat& status, std::size_t maximumBytes) {
    // A limit of 0 returns none before any read, so an empty result never stands for nothing
    // asked.
    if (!S_ISREG(status.st_mode) || maximumBytes == 0) {
        return std::nullopt;
    }
    // Sized by what fstat says, not by the limit: a 1 MiB limit must not zero-fill 1 MiB for a small
    // file. What arrives beyond the size (a file that grew) comes through a small buffer, asked for in
    // the same call: a regular file gives less than asked only at its end, so a file read whole needs
    // no second call to find that end.
    std::string bytes(std::min<std::size_t>(static_cast<std::size_t>(status.st_size), maximumBytes), '\0');
    std::size_t filled = 0;
    char beyond[4096];
    while (filled < maximumBytes) {
        const std::size_t withinRoom = bytes.size() - filled;
        // What the limit still allows past the presized part, at most 4096: 4096 for a 300-byte
        // file under 1 MiB, 0 when the limit equals the size, which cuts the file there.
        const std::size_t beyondRoom = std::min(sizeof beyond, maximumBytes - bytes.size());
        iovec parts[2];
        int partCount = 0;
        if (withinRoom > 0) {
            parts[partCount++] = iovec{bytes.data() + filled, withinRoom};
        }
        if (beyondRoom > 0) {
            parts[partCount++] = iovec{beyond, beyondRoom};
        }
        // readv fills the parts in order, so bytes reach `beyond` only once the presized string is
        // full.
        const ssize_t count = ::readv(fd, parts, partCount);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A read error or end of file stops the loop, keeping what was read before it.
        if (count <= 0) {
            break;
        }
        const auto read = static_cast<std::size_t>(count);
        // Only the overflow is appended; since the string grows by it, filled equals bytes.size()
        // afterwards, the next round has no withinRoom, and beyondRoom shrinks toward the limit.
        if (read > withinRoom) {
            bytes.append(beyond, read - withinRoom);
        }
        filled += read;
        // A short read marks the end: a 300-byte file asked for 300 + 4096 bytes returns 300 and
        // needs one call.
        if (read < withinRoom + beyondRoom) {
            break;
        }
    }
    // An empty regular file, or a failing first read, gives none.
    if (filled == 0) {
        return std::nullopt;
    }
    // Trims the zero bytes left when the file has shrunk below its fstat size.
    bytes.resize(filled);
    return bytes;
}

}  // namespace ostrakit
