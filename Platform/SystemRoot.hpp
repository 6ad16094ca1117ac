#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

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
// Links are resolved by walking the path one component at a time (lstat, readlink), which also serves
// paths whose last components do not exist yet. The walk checks the tree as it is at that moment; a
// reader opens the result with O_NOFOLLOW, so a link put in place afterwards is refused at the end.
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

    // The Mac path of a host path inside the root; absent when it lies outside.
    std::optional<std::string> macPath(const std::filesystem::path& hostPath) const;

    // The canonical Mac path of an existing item, as realpath(3) would give it on the Mac
    // ("/etc/hosts" → "/private/etc/hosts"). Absent when the item does not exist.
    std::optional<std::string> realPath(std::string_view macPath) const;

    // The console user, read from the root's .simulator/directory.json (the real user for the root
    // "/"). Throws SystemRootError when the root names none.
    ConsoleUser consoleUser() const;
    // "/Users/<name>", a Mac path.
    std::string homeDirectory() const;
    // "~" and "~/…" stand for the console user's home; other paths come back unchanged.
    std::string expandTilde(std::string_view path) const;

  private:
    std::optional<std::string> canonical(std::string_view macPath, bool followLast, bool mustExist) const;
    std::filesystem::path hostPathOf(const std::string& canonicalMacPath) const;

    std::filesystem::path hostRoot_;
    std::filesystem::path givenRoot_;  // as passed in, for macPath() of paths spelled that way
    bool identity_ = false;

    struct UserCache;
    std::shared_ptr<UserCache> userCache_;
};

}  // namespace velmora::platform
