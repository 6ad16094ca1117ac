#include "Ostrakit/AppMetadata/MetadataFiles.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "Ostrakit/Foundation/BundleLayout.hpp"
#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Ostrakit/Foundation/PathComponents.hpp"
#include "Ostrakit/Foundation/PathDisplay.hpp"
#include "Platform/BundleWalk.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/FileDescriptor.hpp"

namespace ostrakit {

using velmora::platform::BundleWalk;
using velmora::platform::SystemRoot;
using velmora::platform::WalkedBundle;
using velmora::support::FileDescriptor;
using velmora::support::PlistValue;

namespace {

bool entryExists(const SystemRoot& root, const std::string& path) {
    struct stat status {};
    return root.lstat(path, status);
}

}  // namespace

std::string MetadataFiles::resolvedPath(const SystemRoot& root, std::string_view path) {
    return root.realPath(path).value_or(std::string(path));
}

std::string MetadataFiles::displayPath(const SystemRoot& root, std::string_view path) {
    std::string home;
    try {
        home = root.homeDirectory();
    } catch (const std::exception&) {
        // Without a known user the path is shown in full.
    }
    return PathDisplay::abbreviated(path, home);
}

std::optional<std::string> MetadataFiles::wrappedApplicationRoot(const SystemRoot& root,
                                                                 std::string_view path) {
    const std::string base(path);
    if (entryExists(root, base + "/Contents")) {
        return std::nullopt;
    }
    if (entryExists(root, base + "/Wrapper") || entryExists(root, base + "/WrappedBundle")) {
        return base;
    }
    return std::nullopt;
}

namespace {

// The checks of isInspectableCode for a folder, in their order, over one way of looking at it (`Look`):
// whether "Contents" is a folder (links followed), whether an item is a regular file or absent
// (isRegularFileOrAbsent), the Info.plist's bytes (readRegularFile), which names the folder holds and
// the wrapper check. Folders are named relative to the bundle folder ("" for itself); every answer
// may be unknown, which makes the whole answer unknown.
template <class Look>
std::optional<bool> inspectableFolder(Look& look, std::string_view path) {
    const std::optional<bool> contentsIsFolder = look.contentsIsFolder();
    if (!contentsIsFolder) {
        return std::nullopt;
    }
    const std::string content = *contentsIsFolder ? "Contents" : "";
    for (const auto& [folder, name] :
         {std::pair{content, "Info.plist"},
          std::pair{BundleWalk::joined(content, "_CodeSignature"), "CodeResources"}}) {
        const std::optional<bool> regular = look.regularOrAbsent(folder, name);
        if (regular != true) {
            return regular;
        }
    }
    const std::optional<InfoPlistExecutable> executable = look.infoPlistExecutable(content);
    if (!executable) {
        return std::nullopt;
    }
    BundleLayout layout;
    layout.bundleName = std::string(lastPathComponentWithoutExtension(path));
    if (const auto name = layout.executableName(*executable)) {
        if (!layout.executablePath(*name)) {
            return false;
        }
        const std::optional<bool> regular =
            look.regularOrAbsent(content.empty() ? content : BundleWalk::joined(content, "MacOS"), *name);
        if (regular != true) {
            return regular;
        }
    }
    if (look.holds("Contents") || (!look.holds("Wrapper") && !look.holds("WrappedBundle"))) {
        return true;
    }
    return look.wrapperHasOnlyRegularEntries();
}

// Looks through the descriptors of the folder and the folders below it; an item reached through a
// link, or one that cannot be examined, is asked about through the root by its path.
class FolderLook {
  public:
    FolderLook(const SystemRoot& root, std::string_view path, const SystemRoot::Folder& folder)
        : root_(root), path_(path), bundle_(folder) {}

    std::optional<bool> contentsIsFolder() {
        struct stat status {};
        if (bundle_.lstat("Contents", status)) {
            holdsContents_ = true;
            if (S_ISDIR(status.st_mode)) {
                contents_ = openBelow(bundle_, "Contents");
                return contents_ ? std::optional<bool>(true) : std::nullopt;
            }
            if (!S_ISLNK(status.st_mode)) {
                return false;
            }
        } else if (errno == ENOENT) {
            holdsContents_ = false;
            return false;
        }
        // A link, or an entry that could not be examined: as the root sees it.
        return std::nullopt;
    }

    std::optional<bool> regularOrAbsent(const std::string& folder, std::string_view name) {
        const SystemRoot::Folder* in = &bundle_;
        std::string_view rest = folder;
        if (!folder.empty() && contents_ && (folder == "Contents" || folder.starts_with("Contents/"))) {
            in = &*contents_;
            rest = rest.substr(std::min<std::size_t>(rest.size(), 9));
        }
        if (!isSingleName(name)) {
            return atPath(folder, name);
        }
        struct stat status {};
        if (!rest.empty()) {
            // The folders on the way and the item in one call that refuses every link: a missing
            // folder or item is absent, a file on the way is not (ENOTDIR), a link is followed by the
            // root.
            const FileDescriptor fd(openBeneath(*in, BundleWalk::joined(rest, name)));
            if (fd.valid()) {
                if (::fstat(fd.get(), &status) == 0 && !S_ISLNK(status.st_mode)) {
                    return S_ISREG(status.st_mode);
                }
            } else if (errno == ENOENT) {
                return true;
            } else if (errno == ENOTDIR) {
                return false;
            }
            return atPath(folder, name);
        }
        if (in->lstat(name, status)) {
            if (name == "Info.plist") {
                infoPlistStatus_ = status;
            }
            if (!S_ISLNK(status.st_mode)) {
                return S_ISREG(status.st_mode);
            }
        } else if (errno == ENOENT) {
            return true;
        }
        return atPath(folder, name);
    }

    std::optional<InfoPlistExecutable> infoPlistExecutable(const std::string& content) {
        const SystemRoot::Folder* in = content.empty() ? &bundle_ : contents_ ? &*contents_ : nullptr;
        // The check of the key files looked at this very Info.plist a moment ago.
        struct stat status {};
        const bool found = infoPlistStatus_ ? (status = *infoPlistStatus_, true)
                                            : in != nullptr && in->lstat("Info.plist", status);
        if (in != nullptr && found && S_ISREG(status.st_mode)) {
            if (auto known = InfoPlistExecutable::known(status)) {
                return known;
            }
            const FileDescriptor fd(in->openFile("Info.plist"));
            if (fd.valid()) {
                return InfoPlistExecutable::ofOpenFile(fd.get());
            }
        }
        return InfoPlistExecutable::ofFile(
            root_, BundleWalk::joined(path_, BundleWalk::joined(content, "Info.plist")));
    }

    bool holds(const char* name) {
        if (std::string_view(name) == "Contents" && holdsContents_) {
            return *holdsContents_;
        }
        struct stat status {};
        return bundle_.lstat(name, status);
    }

    std::optional<bool> wrapperHasOnlyRegularEntries() {
        return BundleLayout::wrapperHasOnlyRegularEntries(root_, path_);
    }

  private:
    // Only a look that can search the folder: it is neither listed nor read.
    static std::optional<SystemRoot::Folder> openBelow(const SystemRoot::Folder& folder,
                                                       std::string_view name) {
        return folder.openFolder(name);
    }

    static bool isSingleName(std::string_view name) {
        return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
               name.find('\0') == std::string_view::npos;
    }

    // The item at a relative path below the folder, itself (a final link is opened as the link), with no
    // link, "..", or magic link anywhere on the way; -1 with errno otherwise (ENOSYS without openat2).
    static int openBeneath(const SystemRoot::Folder& folder, const std::string& relative) {
        open_how how{};
        how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        return static_cast<int>(
            ::syscall(SYS_openat2, folder.descriptor(), relative.c_str(), &how, sizeof how));
    }

    bool atPath(const std::string& folder, std::string_view name) const {
        return isRegularFileOrAbsent(root_, BundleWalk::joined(path_, BundleWalk::joined(folder, name)));
    }

    const SystemRoot& root_;
    std::string path_;
    const SystemRoot::Folder& bundle_;
    std::optional<SystemRoot::Folder> contents_;
    std::optional<bool> holdsContents_;
    std::optional<struct stat> infoPlistStatus_;
};

// Looks at what a walk found; whatever it did not see for certain is unknown.
class WalkedLook {
  public:
    explicit WalkedLook(const WalkedBundle& walked) : walked_(walked) {}

    std::optional<bool> contentsIsFolder() const {
        if (!walked_.content || !walked_.isListed("")) {
            return std::nullopt;
        }
        return !walked_.content->empty();
    }

    std::optional<bool> regularOrAbsent(const std::string& folder, std::string_view name) const {
        std::string parent;
        std::string_view rest = folder;
        while (!rest.empty()) {
            const std::string_view part = rest.substr(0, rest.find('/'));
            rest.remove_prefix(std::min(rest.size(), part.size() + 1));
            if (!walked_.isListed(parent)) {
                return std::nullopt;
            }
            parent = BundleWalk::joined(parent, part);
            const auto type = walked_.typeAt(parent);
            if (!type) {
                return true;
            }
            if (*type != DT_DIR) {
                return *type == DT_LNK ? std::nullopt : std::optional<bool>(false);
            }
        }
        if (!walked_.isListed(parent)) {
            return std::nullopt;
        }
        // Names a look at the disk refuses (EINVAL, ENAMETOOLONG) are no absent files.
        if (name.find('\0') != std::string_view::npos || name.size() > NAME_MAX) {
            return false;
        }
        const auto type = walked_.typeAt(BundleWalk::joined(parent, name));
        if (!type) {
            return true;
        }
        if (*type == DT_LNK) {
            return std::nullopt;
        }
        return *type == DT_REG;
    }

    std::optional<InfoPlistExecutable> infoPlistExecutable(const std::string& content) const {
        const auto type = walked_.typeAt(BundleWalk::joined(content, "Info.plist"));
        if (!type) {
            return InfoPlistExecutable{};
        }
        if (*type != DT_REG || !walked_.infoPlistBytes) {
            return std::nullopt;
        }
        // readRegularFile gives nothing for an empty file. The walk's digest is that of the bytes it kept.
        if (walked_.infoPlistBytes->empty()) {
            return InfoPlistExecutable{};
        }
        if (walked_.infoPlistDigest) {
            return InfoPlistExecutable::ofBytes(*walked_.infoPlistBytes, *walked_.infoPlistDigest);
        }
        return InfoPlistExecutable::ofBytes(walked_.infoPlistBytes);
    }

    bool holds(const char* name) const { return walked_.typeAt(name).has_value(); }

    std::optional<bool> wrapperHasOnlyRegularEntries() const { return std::nullopt; }

  private:
    const WalkedBundle& walked_;
};

// Host paths near the system's limit would make some looks at the disk fail otherwise than by absence,
// where a look relative to a folder succeeds.
bool nearPathLimit(const SystemRoot& root, std::string_view canonicalPath) {
    constexpr std::size_t longestKeyFileSuffix = 16 + NAME_MAX;  // "/Contents/MacOS/" and a name
    return root.hostRoot().native().size() + canonicalPath.size() + longestKeyFileSuffix >= PATH_MAX;
}

}  // namespace

bool MetadataFiles::isInspectableCode(const SystemRoot& root, std::string_view path) {
    return isInspectableCode(root, path, root.openFolder(path, false));
}

bool MetadataFiles::isInspectableCode(const SystemRoot& root, std::string_view path,
                                      const std::optional<SystemRoot::Folder>& folder) {
    if (folder && !nearPathLimit(root, folder->macPath())) {
        FolderLook look(root, path, *folder);
        if (const auto inspectable = inspectableFolder(look, path)) {
            return *inspectable;
        }
    }
    struct stat status {};
    if (!root.stat(path, status)) {
        return false;
    }
    if (S_ISREG(status.st_mode)) {
        return true;
    }
    if (!S_ISDIR(status.st_mode) || !BundleLayout::ofBundle(root, path).hasRegularKeyFiles(root)) {
        return false;
    }
    return !wrappedApplicationRoot(root, path) || BundleLayout::wrapperHasOnlyRegularEntries(root, path);
}

std::optional<bool> MetadataFiles::isInspectableCode(const SystemRoot& root, std::string_view path,
                                                     const WalkedBundle& walked) {
    static_assert(BundleWalk::infoPlistBytesLimit == BundleLayout::propertyListBytesLimit);
    if (nearPathLimit(root, walked.bundlePath)) {
        return std::nullopt;
    }
    WalkedLook look(walked);
    return inspectableFolder(look, path);
}

std::optional<bool> MetadataFiles::isInspectableReadBundle(const SystemRoot& root,
                                                           std::string_view canonicalPath) {
    return nearPathLimit(root, canonicalPath) ? std::nullopt : std::optional<bool>(true);
}

std::optional<PlistValue::Dictionary> MetadataFiles::readInfoDictionary(const SystemRoot& root,
                                                                        std::string_view path) {
    const FileDescriptor fd = openForReading(root, path);
    struct stat before {};
    if (!fd.valid() || ::fstat(fd.get(), &before) != 0) {
        return std::nullopt;
    }
    const auto bytes = readRegularFile(fd.get(), before, BundleLayout::propertyListBytesLimit);
    if (!bytes) {
        return std::nullopt;
    }
    // As PlistValue::parseAnyFormat parses; the signing inspection that usually follows asks the same
    // file for its executable, which is remembered on the way.
    auto value = PlistValue::tryParse(*bytes);
    InfoPlistExecutable::remember(fd.get(), before, InfoPlistExecutable::ofParsed(value));
    if (!value) {
        value = PlistValue::parseAnyFormat(*bytes);
    }
    if (!value || !value->isDictionary()) {
        return std::nullopt;
    }
    return std::move(*value->dictionary());
}

velmora::support::Logger MetadataFiles::logger(const char* category) {
    return velmora::support::Logger(Ostrakit::subsystem(), category);
}

}  // namespace ostrakit
