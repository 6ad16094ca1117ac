#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Support/FileDescriptor.hpp"

namespace velmora::platform {

class SystemRootError : public std::runtime_error {
  public:
    enum class Kind {
        // .simulator/directory.json is missing, unreadable or names no console user.
        consoleUserUnknown,
    };

    SystemRootError(Kind kind, std::string message) : std::runtime_error(std::move(message)), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// The one user logged in at the Mac's console, whom the system presents as "the current user".
struct ConsoleUser {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string homeDirectory;  // a Mac path, "/Users/<name>"
    std::string realName;

    friend bool operator==(const ConsoleUser&, const ConsoleUser&) = default;
};

// Where a Mac lives on this host: every Mac path ("/Library/LaunchAgents", "/Users/anna/…") is mapped
// into a folder (the system root), and symbolic links are followed *inside* that folder: an absolute
// link target counts from the root, ".." stops at the root. So nothing reached through the root lies
// outside it, whatever links the folder holds. With the root "/" the mapping is the identity and the
// current user is the real one.
//
// A path without links, "." or ".." (nearly every path) is confirmed by one openat2 that refuses every
// link on the way; any other path is resolved by walking it one component at a time (lstat, readlink),
// which also serves paths whose last components do not exist yet. Either way the tree is checked as it
// is at that moment; a reader opens the result with O_NOFOLLOW, so a link put in place afterwards is
// refused at the end. Items inside one folder are best reached through a Folder: the folder is
// resolved once and everything in it is asked about relative to its descriptor.
//
// A Mac path is absolute and contains no NUL byte; anything else maps to nothing.
class SystemRoot {
  public:
    static constexpr int maxSymbolicLinks = 40;

    explicit SystemRoot(std::filesystem::path hostRoot);

    const std::filesystem::path& hostRoot() const { return hostRoot_; }
    bool isIdentity() const { return identity_; }

    // The host path for a Mac path, every link on the way resolved inside the root, the last one
    // included. Components that do not exist are kept as written, so the result also names files yet
    // to be created. Absent for a relative path, a NUL byte or more than 40 links (a loop).
    std::optional<std::filesystem::path> resolve(std::string_view macPath) const;

    // Like resolve, but a link in the last component is left alone: for lstat, readlink, unlink or
    // rename of the link itself.
    std::optional<std::filesystem::path> resolveParent(std::string_view macPath) const;

    // lstat/stat of the item at a Mac path, links on the way resolved inside the root; false with errno
    // set when there is none (ENOENT, ENOTDIR, or ELOOP for a path the root cannot map).
    bool lstat(std::string_view macPath, struct stat& status) const;
    bool stat(std::string_view macPath, struct stat& status) const;

    // A folder inside the root, opened once (for reading, or O_PATH where only searching is allowed)
    // with every link on its way resolved inside the root. Items directly in it are reached through its
    // descriptor with no link followed, so they stay inside the root whatever the folder's path does
    // meanwhile. A Folder must not outlive the SystemRoot that opened it. Every name is a single component
    // (no
    // '/', not "." or ".."); anything else fails with EINVAL.
    class Folder {
      public:
        int descriptor() const { return fd_.get(); }
        // The canonical Mac path of the folder.
        const std::string& macPath() const { return macPath_; }
        // Where that path lies on the host, for tools that take a path.
        std::filesystem::path hostPath() const { return root_->hostPathOf(macPath_); }
        // lstat of a name directly inside the folder; false with errno set when there is none.
        bool lstat(std::string_view name, struct stat& status) const;
        // stat of a name inside the folder; a link there is followed inside the root.
        bool stat(std::string_view name, struct stat& status) const;
        // The folder at a name inside this one; a link there is followed inside the root.
        std::optional<Folder> openFolder(std::string_view name) const;
        // The regular file at a name inside the folder, opened for reading without blocking; a link
        // there is refused (ELOOP), as support::readFile refuses one. -1 with errno set on failure.
        int openFile(std::string_view name) const;

      private:
        friend class SystemRoot;
        Folder(const SystemRoot& root, support::FileDescriptor fd, std::string macPath)
            : root_(&root), fd_(std::move(fd)), macPath_(std::move(macPath)) {}
        std::string macPathOf(std::string_view name) const;
        const SystemRoot* root_;
        support::FileDescriptor fd_;
        std::string macPath_;
    };
    // Absent when nothing (or no folder) is at the path. `toList` false opens it for lookups alone
    // (O_PATH), which is lighter when nothing in it is listed or read.
    std::optional<Folder> openFolder(std::string_view macPath, bool toList = true) const;
    // The folder opened for reading in one system call, but only where no link, "." or ".." lies on
    // the path, the last component included; absent otherwise and for the root itself, and nothing
    // else is tried. For callers that have a way of their own for every other path.
    std::optional<Folder> openLinkFreeFolder(std::string_view macPath) const;

    // The item at `macPath` followed by `tail` ("" or more components, each after a '/'), opened with
    // `flags` in one system call and without allocating, where both are spelled plainly (absolute, no
    // empty component, no ".", "..", trailing '/' or NUL; the path not "/") and no link lies on the way, the last
    // component included; the canonical Mac path is then the path as given. The descriptor, or -1 with
    // errno set: ELOOP for a link on the way, ENOENT or ENOTDIR as open gives them, EINVAL for a path
    // not spelled plainly or too long, and others (ENOSYS where the system cannot refuse links). For
    // the hottest lookups, whose callers have a way of their own for every other path.
    int openLinkFree(std::string_view macPath, std::string_view tail, int flags) const;

    // The Mac path of a host path inside the root; absent when it lies outside.
    std::optional<std::string> macPath(const std::filesystem::path& hostPath) const;

    // The canonical Mac path of an existing item, as realpath(3) would give it on the Mac
    // ("/etc/hosts" → "/private/etc/hosts"). Absent when the item does not exist. With `status`, the
    // item's stat comes along (links followed), saving a second resolution.
    std::optional<std::string> realPath(std::string_view macPath, struct stat* status = nullptr) const;

    // The console user, read from the root's .simulator/directory.json (the real user for the root
    // "/"). Throws SystemRootError when the root names none.
    ConsoleUser consoleUser() const;
    // "/Users/<name>", a Mac path.
    std::string homeDirectory() const;
    // "~" and "~/…" stand for the console user's home; other paths come back unchanged.
    std::string expandTilde(std::string_view path) const;

  private:
    // The path made canonical by one openat2 that refuses links; absent when the path has links, "."
    // or ".." or does not exist, and for the root "/" itself. `fd` receives the opened descriptor.
    std::optional<std::string> linkFreePath(std::string_view macPath, int openFlags,
                                            support::FileDescriptor& fd) const;
    std::optional<std::string> canonical(std::string_view macPath, bool followLast, bool mustExist) const;
    std::filesystem::path hostPathOf(const std::string& canonicalMacPath) const;

    std::filesystem::path hostRoot_;
    std::filesystem::path givenRoot_;  // as passed in, for macPath() of paths spelled that way
    bool identity_ = false;

    struct UserCache;
    std::shared_ptr<UserCache> userCache_;
};

}  // namespace velmora::platform
