/*
 * Maps Mac paths onto a host folder and resolves them so that every symbolic link is followed
 * inside that folder. Each lookup first tries linkFreePath, a single openat2 that refuses any
 * link, and falls back to canonical, a component-by-component walk with lstat and readlink whose
 * result hostPathOf turns into a host path. resolve, resolveParent, realPath, lstat, stat and
 * openFolder build on these two. Folder objects keep a descriptor and a pointer to their root and
 * ask the root again only when a name inside them is a link. consoleUser reads
 * .simulator/directory.json and keeps the result in a mutex-guarded cache that copies of the root
 * share.
 */
#include "Platform/SystemRoot.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/MacPathText.hpp"
#include "Support/FileIO.hpp"
#include "Support/JsonGate.hpp"

namespace velmora::platform {

namespace fs = std::filesystem;

namespace {

// Starts with '/' so that resolve takes it as a Mac path counted from the root; the size caps what
// readFile will load.
constexpr std::string_view directoryFile = "/.simulator/directory.json";
constexpr std::size_t maxDirectoryBytes = 4 * 1024 * 1024;

// Splits on '/' and drops empty components, so "//a/b/" gives {"a", "b"} and "/" gives {}. "." and
// ".." are kept for the walk to interpret.
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (end > start) {
            parts.emplace_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

// Inverse of components for a canonical path: {} gives "/", {"a", "b"} gives "/a/b".
std::string joined(const std::vector<std::string>& parts) {
    if (parts.empty()) {
        return "/";
    }
    std::string path;
    for (const auto& part : parts) {
        path += '/';
        path += part;
    }
    return path;
}

// openat2 (Linux 5.6) is missing in some sandboxes; once it has said so, it is not asked again.
std::atomic<bool> openat2Missing{false};

// RESOLVE_NO_SYMLINKS applies to every component, the last one included, so a link anywhere makes
// the call fail (ELOOP) and the caller walks instead. EPERM is also taken to mean the call is
// unavailable. After that, every later call fails at once with ENOSYS.
int openRefusingLinks(const char* hostPath, int flags) {
    if (openat2Missing.load(std::memory_order_relaxed)) {
        errno = ENOSYS;
        return -1;
    }
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, hostPath, &how, sizeof how);
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
        openat2Missing.store(true, std::memory_order_relaxed);
    }
    return static_cast<int>(fd);
}

// The path with empty components dropped; absent when it has a "." or ".." component or ends in
// '/' (where a link in the last place would mean its target folder), which only the walk handles.
std::optional<std::string> plainPath(std::string_view macPath) {
    // Callers have already checked the leading '/'. "/" and "" are refused by the size test.
    // "/a//b" becomes "/a/b", while "/a/./b" gives nullopt.
    if (macPath.size() < 2 || macPath.back() == '/') {
        return std::nullopt;
    }
    std::string plain;
    plain.reserve(macPath.size());
    // Skips the leading '/'; each later '/' ends one component.
    std::size_t start = 1;
    while (start <= macPath.size()) {
        std::size_t end = macPath.find('/', start);
        if (end == std::string_view::npos) {
            end = macPath.size();
        }
        const std::string_view part = macPath.substr(start, end - start);
        if (part == "." || part == "..") {
            return std::nullopt;
        }
        if (!part.empty()) {
            plain += '/';
            plain += part;
        }
        start = end + 1;
    }
    if (plain.empty()) {
        return std::nullopt;
    }
    return plain;
}

// The console user's name becomes the last component of "/Users/<name>", so it must be a single
// non-empty component.
bool isSafeName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Every failure while reading the console user ends here. Being [[noreturn]], it lets the callers
// below go on as if each check had passed.
[[noreturn]] void unknownUser(const std::string& detail) {
    throw SystemRootError(SystemRootError::Kind::consoleUserUnknown,
                          "Der angemeldete Benutzer des simulierten Macs ist unbekannt: " + detail);
}

// Used for the identity root. The name, home and real name come from the passwd entry of the real
// uid, and the real name is the GECOS field up to its first comma. Without an entry, $HOME is used
// when it is absolute (else "/"), and the name falls back to the numeric uid.
ConsoleUser hostUser() {
    ConsoleUser user;
    user.uid = ::getuid();
    user.gid = ::getgid();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may report no limit (-1), in which case 16384 bytes are used.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(user.uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        user.name = found->pw_name != nullptr ? found->pw_name : "";
        user.homeDirectory = found->pw_dir != nullptr ? found->pw_dir : "";
        user.realName = found->pw_gecos != nullptr ? found->pw_gecos : "";
        user.realName = user.realName.substr(0, user.realName.find(','));
    }
    if (user.homeDirectory.empty()) {
        const char* home = std::getenv("HOME");
        user.homeDirectory = home != nullptr && home[0] == '/' ? home : "/";
    }
    if (user.name.empty()) {
        user.name = std::to_string(user.uid);
    }
    return user;
}

// Accepts only non-negative integers that fit Id; -1, or 2^32 for a 32-bit uid_t, gives nullopt.
template <class Id>
std::optional<Id> idFrom(const nlohmann::json& value) {
    if (!value.is_number_integer()) {
        return std::nullopt;
    }
    auto number = value.get<std::int64_t>();
    if (number < 0 || static_cast<std::uint64_t>(number) > std::numeric_limits<Id>::max()) {
        return std::nullopt;
    }
    return static_cast<Id>(number);
}

}  // namespace

// Held through a shared_ptr, so copies of a SystemRoot share one cache and one mutex, and the
// const consoleUser can still fill it.
struct SystemRoot::UserCache {
    std::mutex mutex;
    std::optional<ConsoleUser> user;
};

// givenRoot_ is the absolute, lexically normal spelling; if making it absolute fails, the path as
// passed is only normalised.
SystemRoot::SystemRoot(fs::path hostRoot) : userCache_(std::make_shared<UserCache>()) {
    std::error_code error;
    givenRoot_ = fs::absolute(hostRoot, error).lexically_normal();
    if (error) {
        givenRoot_ = hostRoot.lexically_normal();
    }
    // The root's own spelling may contain links (a temp folder under a linked /tmp); they are the
    // host's business and resolved once here, so that macPath() recognises what the walk produces.
    hostRoot_ = fs::weakly_canonical(givenRoot_, error);
    if (error) {
        hostRoot_ = givenRoot_;
    }
    // Drops a trailing '/' so that appending a Mac path, which starts with '/', gives no "//" and
    // the prefix test in macPath matches: "/tmp/mac/" becomes "/tmp/mac".
    if (hostRoot_.string().size() > 1 && hostRoot_.string().back() == '/') {
        hostRoot_ = hostRoot_.parent_path();
    }
    identity_ = hostRoot_ == fs::path("/");
}

// Plain concatenation, so the argument must already be canonical: root "/srv/mac" plus
// "/etc/hosts" gives "/srv/mac/etc/hosts". "/" maps to the root itself rather than to "/srv/mac/".
fs::path SystemRoot::hostPathOf(const std::string& canonicalMacPath) const {
    if (identity_) {
        return fs::path(canonicalMacPath);
    }
    if (canonicalMacPath == "/") {
        return hostRoot_;
    }
    return fs::path(hostRoot_.string() + canonicalMacPath);
}

// Malformed and non-plain paths report EINVAL, so callers that test for ENOENT do not take them
// for a missing item. On success the plain spelling is the canonical path, because openat2 proved
// that no link lies on the way.
std::optional<std::string> SystemRoot::linkFreePath(std::string_view macPath, int openFlags,
                                                    support::FileDescriptor& fd) const {
    if (macPath.empty() || macPath.front() != '/' || macPath.find('\0') != std::string_view::npos) {
        errno = EINVAL;
        return std::nullopt;
    }
    auto plain = plainPath(macPath);
    if (!plain) {
        errno = EINVAL;
        return std::nullopt;
    }
    // Spelled as a plain string: building a std::filesystem::path splits it into components, which
    // costs more than the system call.
    std::string host;
    if (!identity_) {
        host.reserve(hostRoot_.native().size() + plain->size());
        host.append(hostRoot_.native()).append(*plain);
    }
    // With the identity root, the plain Mac path is already the host path.
    const std::string& hostPath = identity_ ? *plain : host;
    fd.reset(openRefusingLinks(hostPath.c_str(), openFlags));
    if (!fd.valid()) {
        return std::nullopt;
    }
    return plain;
}

// The canonical Mac path with links resolved inside the root. followLast decides whether a link in
// the last place is followed, and mustExist whether missing components fail or are kept as
// written.
std::optional<std::string> SystemRoot::canonical(std::string_view macPath, bool followLast,
                                                 bool mustExist) const {
    if (macPath.empty() || macPath.front() != '/' || macPath.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    {
        // The common case in one system call: no link anywhere on the way, the last one left alone
        // (O_NOFOLLOW opens a link itself) unless it has to be followed.
        support::FileDescriptor fd;
        if (auto plain = linkFreePath(macPath, O_PATH | O_NOFOLLOW, fd)) {
            struct stat status {};
            // The last component was opened itself. If it is a link and has to be followed, the
            // walk below takes over.
            if (!followLast || (::fstat(fd.get(), &status) == 0 && !S_ISLNK(status.st_mode))) {
                return plain;
            }
        } else if (errno == ENOENT) {
            // openat2 met no link before the first component that does not exist, so the walk would
            // keep this very path, the missing part as written (a link on the way fails with ELOOP).
            return mustExist ? std::nullopt : plainPath(macPath);
        }
    }
    // Pending components, the next one at the back.
    std::vector<std::string> pending = components(macPath);
    // Reversed so that pop_back yields the next component; link targets pushed onto the back are
    // then taken before whatever remained.
    std::reverse(pending.begin(), pending.end());
    // The "." placed at the front is popped last, so the real last component is not last and a
    // link there is followed even when followLast is false.
    if (macPath.back() == '/' && !pending.empty()) {
        // "link/" means the folder the link points to, as on any POSIX system.
        pending.insert(pending.begin(), ".");
    }

    std::vector<std::string> resolved;
    // From this index on, resolved components were not found on disk and are kept as written. A ".."
    // that climbs back above it resumes the checked walk: the lexical part never hides a link.
    constexpr std::size_t checked = std::numeric_limits<std::size_t>::max();
    std::size_t missingFrom = checked;
    // Counts links followed along the whole walk, across nested targets.
    int links = 0;

    while (!pending.empty()) {
        std::string part = std::move(pending.back());
        pending.pop_back();
        if (part == ".") {
            continue;
        }
        // ".." on an empty list stays at the root, which is how ".." stops there.
        if (part == "..") {
            if (!resolved.empty()) {
                resolved.pop_back();
            }
            // "/a/missing/../b": missing is at index 1, so ".." shrinks resolved to size 1, which
            // is at most 1, and "b" is checked on disk again.
            if (missingFrom != checked && resolved.size() <= missingFrom) {
                missingFrom = checked;
            }
            continue;
        }
        if (missingFrom != checked) {
            resolved.push_back(std::move(part));
            continue;
        }

        resolved.push_back(part);
        // Each prefix is looked up on the host with lstat, so a link is seen before anything below
        // it is touched.
        const fs::path host = hostPathOf(joined(resolved));
        struct stat status {};
        // Any lstat failure counts as missing here, not only ENOENT.
        if (::lstat(host.c_str(), &status) != 0) {
            if (mustExist) {
                return std::nullopt;
            }
            missingFrom = resolved.size() - 1;
            continue;
        }
        const bool last = pending.empty();
        if (S_ISLNK(status.st_mode) && (!last || followLast)) {
            // More than 40 links on one walk ends it with nullopt, which also stops loops.
            if (++links > maxSymbolicLinks) {
                return std::nullopt;
            }
            std::error_code error;
            fs::path target = fs::read_symlink(host, error);
            if (error) {
                return std::nullopt;
            }
            // The link's own component is removed, so a relative target counts from the folder
            // holding the link. An absolute target restarts from the root, not from the host's
            // "/".
            resolved.pop_back();
            const std::string targetText = target.string();
            if (!targetText.empty() && targetText.front() == '/') {
                resolved.clear();
            }
            std::vector<std::string> targetParts = components(targetText);
            // Link "/a/l" pointing to "../b", with the walk at "/a/l/c": after l, resolved is {a}
            // and pending pops b, then "..", then c, giving "/b/c".
            pending.insert(pending.end(), targetParts.rbegin(), targetParts.rend());
            continue;
        }
        // "/etc/hosts/x" where hosts is a file: x and anything after it are kept as written.
        if (!last && !S_ISDIR(status.st_mode) && !S_ISLNK(status.st_mode)) {
            // Something below a file: no such item, but the name is still a place inside the root.
            if (mustExist) {
                return std::nullopt;
            }
            // Marks from the next component on, so the file itself stays checked, and a later ".."
            // back to it resumes checking.
            missingFrom = resolved.size();
        }
    }
    return joined(resolved);
}

// followLast set and mustExist clear: the result may name something yet to be created.
std::optional<fs::path> SystemRoot::resolve(std::string_view macPath) const {
    auto path = canonical(macPath, true, false);
    if (!path) {
        return std::nullopt;
    }
    return hostPathOf(*path);
}

// The last component stays unresolved, so a link there names the link itself.
std::optional<fs::path> SystemRoot::resolveParent(std::string_view macPath) const {
    auto path = canonical(macPath, false, false);
    if (!path) {
        return std::nullopt;
    }
    return hostPathOf(*path);
}

// With status, the fast path yields the stat from the very descriptor that proved the path
// link-free. Without status, it goes straight to the walk with mustExist set.
std::optional<std::string> SystemRoot::realPath(std::string_view macPath, struct stat* status) const {
    if (status != nullptr) {
        support::FileDescriptor fd;
        if (auto plain = linkFreePath(macPath, O_PATH | O_NOFOLLOW, fd)) {
            if (::fstat(fd.get(), status) == 0 && !S_ISLNK(status->st_mode)) {
                return plain;
            }
        }
    }
    auto path = canonical(macPath, true, true);
    // The walk's result is stat'ed once more. If that fails, no path is returned even though the
    // walk found one.
    if (path && status != nullptr && !stat(*path, *status)) {
        return std::nullopt;
    }
    return path;
}

bool SystemRoot::lstat(std::string_view macPath, struct stat& status) const {
    support::FileDescriptor fd;
    if (linkFreePath(macPath, O_PATH | O_NOFOLLOW, fd)) {
        return ::fstat(fd.get(), &status) == 0;
    }
    // errno is still ENOENT from openat2.
    if (errno == ENOENT) {
        // No link before the first missing component: the walk would end at the same gap.
        return false;
    }
    const auto host = resolveParent(macPath);
    // canonical fails here on too many links, on an unreadable link or on a malformed path, and
    // each is reported as ELOOP.
    if (!host) {
        errno = ELOOP;
        return false;
    }
    // lstat on the host path, so a link in the last place is described itself.
    return ::lstat(host->c_str(), &status) == 0;
}

bool SystemRoot::stat(std::string_view macPath, struct stat& status) const {
    support::FileDescriptor fd;
    // Only a link in the last place goes on to the walk, which follows it inside the root. A
    // non-link is answered from the fast path.
    if (linkFreePath(macPath, O_PATH | O_NOFOLLOW, fd)) {
        if (::fstat(fd.get(), &status) != 0) {
            return false;
        }
        if (!S_ISLNK(status.st_mode)) {
            return true;
        }
    } else if (errno == ENOENT) {
        return false;
    }
    const auto host = resolve(macPath);
    if (!host) {
        errno = ELOOP;
        return false;
    }
    return ::stat(host->c_str(), &status) == 0;
}

std::optional<SystemRoot::Folder> SystemRoot::openFolder(std::string_view macPath, bool toList) const {
    // Opened for reading where permitted, so that walks can list it without opening it again; a
    // folder we may only search is opened for lookups alone.
    support::FileDescriptor fd;
    // With toList false, both tries use O_PATH, and the second runs only after EACCES.
    const int firstAccess = toList ? O_RDONLY : O_PATH;
    for (const int access : {firstAccess, O_PATH}) {
        if (auto plain = linkFreePath(macPath, access | O_DIRECTORY, fd)) {
            return Folder(*this, std::move(fd), std::move(*plain));
        }
        // A link, a missing item or an unavailable openat2 ends the fast path, and the walk
        // decides.
        if (errno != EACCES) {
            break;
        }
    }
    auto path = canonical(macPath, true, true);
    if (!path) {
        return std::nullopt;
    }
    // The last component was checked to be no link a moment ago; O_NOFOLLOW refuses one put there since.
    const std::string host = hostPathOf(*path).native();
    // The same read-then-search fallback on the walked path.
    for (const int access : {firstAccess, O_PATH}) {
        fd.reset(::open(host.c_str(), access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.valid() || errno != EACCES) {
            break;
        }
    }
    if (!fd.valid()) {
        return std::nullopt;
    }
    return Folder(*this, std::move(fd), std::move(*path));
}

// A single try with O_RDONLY and no fallback for EACCES or links; every failure gives nullopt.
std::optional<SystemRoot::Folder> SystemRoot::openLinkFreeFolder(std::string_view macPath) const {
    support::FileDescriptor fd;
    if (auto plain = linkFreePath(macPath, O_RDONLY | O_DIRECTORY, fd)) {
        return Folder(*this, std::move(fd), std::move(*plain));
    }
    return std::nullopt;
}

namespace {

// Absolute, and every component non-empty and neither "." nor ".."; "" passes too.
bool isPlainlySpelled(std::string_view path) {
    if (path.empty()) {
        return true;
    }
    if (path.front() != '/' || path.back() == '/' || path.find('\0') != std::string_view::npos) {
        return false;
    }
    for (std::size_t start = 1; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

int SystemRoot::openLinkFree(std::string_view macPath, std::string_view tail, int flags) const {
    // size < 2 refuses "/" and "", both of which the spelling check alone would let through.
    if (macPath.size() < 2 || !isPlainlySpelled(macPath) || !isPlainlySpelled(tail)) {
        errno = EINVAL;
        return -1;
    }
    const std::string_view prefix = identity_ ? std::string_view() : std::string_view(hostRoot_.native());
    char host[PATH_MAX];
    // ">=" leaves a byte for the terminating NUL.
    if (prefix.size() + macPath.size() + tail.size() >= sizeof host) {
        errno = EINVAL;
        return -1;
    }
    char* end = std::copy(prefix.begin(), prefix.end(), host);
    end = std::copy(macPath.begin(), macPath.end(), end);
    end = std::copy(tail.begin(), tail.end(), end);
    *end = '\0';
    return openRefusingLinks(host, flags);
}

namespace {

// The same rule as isSafeName, applied to a string_view.
bool isSingleName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

// "/" plus "x" gives "/x", not "//x"; "/a" plus "x" gives "/a/x".
std::string SystemRoot::Folder::macPathOf(std::string_view name) const {
    std::string path = macPath_ == "/" ? std::string() : macPath_;
    path += '/';
    path += name;
    return path;
}

bool SystemRoot::Folder::lstat(std::string_view name, struct stat& status) const {
    if (!isSingleName(name)) {
        errno = EINVAL;
        return false;
    }
    // Relative to the descriptor, so the folder's own path is not looked up again.
    return ::fstatat(fd_.get(), std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SystemRoot::Folder::stat(std::string_view name, struct stat& status) const {
    if (!lstat(name, status)) {
        return false;
    }
    // A link is answered by the root through its full Mac path, which follows it inside the root.
    return !S_ISLNK(status.st_mode) || root_->stat(macPathOf(name), status);
}

std::optional<SystemRoot::Folder> SystemRoot::Folder::openFolder(std::string_view name) const {
    if (!isSingleName(name)) {
        errno = EINVAL;
        return std::nullopt;
    }
    const std::string text(name);
    // Read access first, and search-only O_PATH after EACCES.
    for (const int access : {O_RDONLY, O_PATH}) {
        support::FileDescriptor fd(
            ::openat(fd_.get(), text.c_str(), access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.valid()) {
            return Folder(*root_, std::move(fd), macPathOf(name));
        }
        if (errno != EACCES) {
            break;
        }
    }
    // O_NOFOLLOW fails on a link with ELOOP, or ENOTDIR next to O_DIRECTORY: the root follows it.
    struct stat status {};
    // Only when the name is really a link does the root resolve it; other failures give nullopt.
    if ((errno == ELOOP || errno == ENOTDIR) && lstat(name, status) && S_ISLNK(status.st_mode)) {
        return root_->openFolder(macPathOf(name));
    }
    return std::nullopt;
}

int SystemRoot::Folder::openFile(std::string_view name) const {
    if (!isSingleName(name)) {
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK keeps open from waiting on a FIFO, and O_NOCTTY keeps a terminal from becoming
    // the controlling one.
    return ::openat(fd_.get(), std::string(name).c_str(),
                    O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
}

std::optional<std::string> SystemRoot::macPath(const fs::path& hostPath) const {
    const std::string& text = hostPath.native();
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::string normal = hostPath.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    if (identity_) {
        return normal;
    }
    // hostRoot_ is tried before givenRoot_. The prefix must be followed by '/', so "/srv/mac2/x"
    // does not match the root "/srv/mac", while "/srv/mac/etc" gives "/etc".
    for (const fs::path& root : {hostRoot_, givenRoot_}) {
        const std::string& prefix = root.native();
        if (normal == prefix) {
            return "/";
        }
        if (normal.size() > prefix.size() && normal.compare(0, prefix.size(), prefix) == 0 &&
            normal[prefix.size()] == '/') {
            return normal.substr(prefix.size());
        }
    }
    return std::nullopt;
}

ConsoleUser SystemRoot::consoleUser() const {
    // The lock is held through the file read, so concurrent first calls read the file once. Only
    // success is cached, so a failure is tried again next time.
    std::lock_guard lock(userCache_->mutex);
    if (userCache_->user) {
        return *userCache_->user;
    }
    if (identity_) {
        userCache_->user = hostUser();
        return *userCache_->user;
    }

    std::string text;
    try {
        auto path = resolve(directoryFile);
        if (!path) {
            unknownUser("Das Benutzerverzeichnis ist nicht erreichbar.");
        }
        // A FileAccessError becomes SystemRootError, its message passed through withMacPaths.
        text = support::readFile(*path, maxDirectoryBytes);
    } catch (const support::FileAccessError& error) {
        unknownUser(withMacPaths(*this, error.what()));
    }
    // A parse failure gives a discarded value instead of throwing.
    const auto directory = support::parseOutsideJsonOrDiscarded<nlohmann::json>(text);
    if (directory.is_discarded() || !directory.is_object()) {
        unknownUser("Das Benutzerverzeichnis ist beschädigt.");
    }
    auto nameField = directory.find("consoleUser");
    if (nameField == directory.end() || !nameField->is_string() ||
        !isSafeName(nameField->get<std::string>())) {
        unknownUser("Kein gültiger Benutzername eingetragen.");
    }
    const std::string name = nameField->get<std::string>();
    auto users = directory.find("users");
    if (users == directory.end() || !users->is_array()) {
        unknownUser("Keine Benutzerliste eingetragen.");
    }
    for (const auto& entry : *users) {
        // Non-objects and other names are skipped; the first entry with the console user's name
        // wins.
        if (!entry.is_object() || entry.value("name", nlohmann::json()) != name) {
            continue;
        }
        auto uid = idFrom<uid_t>(entry.value("uid", nlohmann::json()));
        if (!uid) {
            unknownUser("Für „" + name + "“ ist keine gültige Benutzernummer eingetragen.");
        }
        ConsoleUser user;
        user.name = name;
        user.uid = *uid;
        // An absent or invalid gid becomes 20.
        user.gid = idFrom<gid_t>(entry.value("gid", nlohmann::json(20))).value_or(20);
        // The default home is replaced only by an absolute "home" string without NUL.
        user.homeDirectory = "/Users/" + name;
        if (auto home = entry.find("home"); home != entry.end() && home->is_string()) {
            const auto& homeText = home->get_ref<const std::string&>();
            if (!homeText.empty() && homeText.front() == '/' && homeText.find('\0') == std::string::npos) {
                user.homeDirectory = homeText;
            }
        }
        if (auto realName = entry.find("realName"); realName != entry.end() && realName->is_string()) {
            user.realName = realName->get<std::string>();
        }
        userCache_->user = user;
        return user;
    }
    // Reached when no entry carries the name.
    unknownUser("„" + name + "“ fehlt in der Benutzerliste.");
}

std::string SystemRoot::homeDirectory() const {
    return consoleUser().homeDirectory;
}

// "~anna" and "x~" come back unchanged. "~/x" with home "/Users/anna/" becomes "/Users/anna/x",
// the home's trailing '/' dropped to avoid "//". Both expanding forms can throw SystemRootError
// through homeDirectory.
std::string SystemRoot::expandTilde(std::string_view path) const {
    if (path == "~") {
        return homeDirectory();
    }
    if (path.size() >= 2 && path[0] == '~' && path[1] == '/') {
        std::string home = homeDirectory();
        if (home.size() > 1 && home.back() == '/') {
            home.pop_back();
        }
        return home + std::string(path.substr(1));
    }
    return std::string(path);
}

}  // namespace velmora::platform
