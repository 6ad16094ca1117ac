#include "Ostrakit/Foundation/FileSizeCalculator.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fts.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Ostrakit/Foundation/ConcurrentQueue.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/FileDescriptor.hpp"

namespace ostrakit {

using velmora::support::ContinuousClock;
using velmora::support::ContinuousInstant;
using velmora::support::FileDescriptor;

namespace {

std::shared_ptr<const ContinuousClock> orSystemClock(std::shared_ptr<const ContinuousClock> clock) {
    return clock ? std::move(clock) : std::make_shared<const velmora::support::SystemContinuousClock>();
}

// openat2 (Linux 5.6) is missing in some sandboxes; once it has said so, it is not asked again.
std::atomic<bool> openat2Missing{false};

std::int64_t allocatedBytes(const struct stat& status) {
    // st_blocks counts 512-byte units on Linux as on the Mac, whatever the file system's block size.
    return static_cast<std::int64_t>(status.st_blocks) * 512;
}

// The names of the folders in a folder, NUL-separated, kept on the stack while they fit (as in
// nearly every bundle): a walk that allocates nothing costs the guard's worker no trip through the
// allocator.
class FolderNames {
  public:
    FolderNames() = default;
    FolderNames(const FolderNames&) = delete;
    FolderNames& operator=(const FolderNames&) = delete;

    void add(const char* name) {
        const std::size_t length = std::strlen(name) + 1;
        if (spilled_.empty() && used_ + length <= sizeof local_) {
            std::memcpy(local_ + used_, name, length);
            used_ += length;
            return;
        }
        if (spilled_.empty()) {
            spilled_.assign(local_, used_);
        }
        spilled_.append(name, length);
    }
    std::string_view all() const { return spilled_.empty() ? std::string_view(local_, used_) : spilled_; }

  private:
    char local_[480];
    std::size_t used_ = 0;
    std::string spilled_;
};

// One walk below a folder: every folder is listed once through its descriptor and every entry is
// examined with fstatat relative to it, so no path is walked again from the top and nothing is
// allocated per file. Links are never followed and folders on another device are not entered, as
// fts with FTS_PHYSICAL | FTS_XDEV would do; the results are the same.
struct AllocatedBytesWalk {
    AllocatedBytesWalk(FileSizeCalculator::Tally& tally, ContinuousInstant deadline,
                       const std::function<bool()>& isCancelled, const ContinuousClock& clock, dev_t device,
                       std::string_view hostPrefix, std::string_view startPath)
        : tally(tally),
          deadline(deadline),
          isCancelled(isCancelled),
          clock(clock),
          device(device),
          hostPrefix(hostPrefix),
          startPath(startPath) {}

    FileSizeCalculator::Tally& tally;
    const ContinuousInstant deadline;
    const std::function<bool()>& isCancelled;
    const ContinuousClock& clock;
    const dev_t device;
    std::uint64_t entries = 0;
    bool stopped = false;
    // The host path of the starting folder, in two parts, and the names of the folders entered below
    // it: the host path of a folder is put together only for the walk below maximumDepth.
    const std::string_view hostPrefix;
    const std::string_view startPath;
    static constexpr std::size_t bufferBytes = 32 * 1024;
    // One listing buffer for the whole walk: a folder is listed completely before the walk descends.
    // Left unfilled: getdents64 writes what is read, and filling 32 KiB would cost more than a small
    // bundle's walk takes to list it. On the stack with the walk (a guard thread's stack is 512 KiB and
    // kept warm): from the heap, a request this large makes the allocator first tidy up all its small
    // free chunks, once per call on a thread that has only just started.
    alignas(dirent64) char buffer[bufferBytes];
    // Each level holds its folder's descriptor while it walks below; deeper folders go to fts, which
    // holds none, so that no tree can exhaust the process's descriptors.
    static constexpr int maximumDepth = 64;
    std::string_view entered[maximumDepth];

    std::string hostPathOf(int depth, std::string_view name) const {
        std::string path;
        path.append(hostPrefix).append(startPath);
        for (int level = 0; level < depth; ++level) {
            path.append("/").append(entered[level]);
        }
        return path.append("/").append(name);
    }

    bool due() {
        if (++entries % FileSizeCalculator::checkInterval == 0 && (isCancelled() || clock.now() > deadline)) {
            stopped = true;
        }
        return stopped;
    }

    void walk(int folderFd, int depth) {
        // Entered once the listing is complete.
        FolderNames folders;
        for (;;) {
            const ssize_t got = ::getdents64(folderFd, buffer, bufferBytes);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                tally.add(FTS_DNR, nullptr);
                return;
            }
            if (got == 0) {
                break;
            }
            for (ssize_t offset = 0; offset < got;) {
                dirent64 entry;
                std::memcpy(&entry, buffer + offset, offsetof(dirent64, d_name));
                const char* name = buffer + offset + offsetof(dirent64, d_name);
                offset += entry.d_reclen;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
                    continue;
                }
                if (due()) {
                    return;
                }
                // Links, devices and the like add nothing; their type alone tells.
                if (entry.d_type != DT_REG && entry.d_type != DT_DIR && entry.d_type != DT_UNKNOWN) {
                    continue;
                }
                // A folder needs no status of its own: opening it tells whether it lies on another
                // device (see openInner), and it is opened anyway.
                if (entry.d_type == DT_DIR && !openat2Missing.load(std::memory_order_relaxed)) {
                    folders.add(name);
                    continue;
                }
                struct stat status {};
                if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                    tally.add(FTS_NS, nullptr);
                    continue;
                }
                if (S_ISREG(status.st_mode)) {
                    tally.add(FTS_F, &status);
                } else if (S_ISDIR(status.st_mode) && status.st_dev == device) {
                    folders.add(name);
                }
            }
        }
        const std::string_view names = folders.all();
        for (std::size_t start = 0; start < names.size() && !stopped;) {
            const char* name = names.data() + start;
            const std::size_t length = std::strlen(name);
            start += length + 1;
            if (depth + 1 >= maximumDepth) {
                struct stat status {};
                if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                    tally.add(FTS_NS, nullptr);
                } else if (S_ISDIR(status.st_mode) && status.st_dev == device) {
                    walkWithFts(hostPathOf(depth, std::string_view(name, length)));
                }
            } else {
                const FileDescriptor inner(openInner(folderFd, name));
                if (inner.valid()) {
                    entered[depth] = std::string_view(name, length);
                    walk(inner.get(), depth + 1);
                } else if (errno != EXDEV) {
                    examineUnopened(folderFd, name);
                }
            }
        }
    }

    // The folder at a name listed in the folder, opened for listing; -1 with errno set where that
    // fails, EXDEV for a folder on another device, which the walk does not enter. openat2 refuses to
    // cross a mount point, and only then is the device compared (a bind mount from the same device is
    // entered, as fts enters it); a folder on another device without a mount point (a btrfs
    // subvolume) is entered, but no file there counts (see Tally::add).
    int openInner(int folderFd, const char* name) const {
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        if (!openat2Missing.load(std::memory_order_relaxed)) {
            open_how how{};
            how.flags = flags;
            how.resolve = RESOLVE_NO_XDEV;
            const long fd = ::syscall(SYS_openat2, folderFd, name, &how, sizeof how);
            if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != EXDEV)) {
                return static_cast<int>(fd);
            }
            if (errno != EXDEV) {
                openat2Missing.store(true, std::memory_order_relaxed);
            }
        }
        // A mount point, or no openat2: the folder's device decides.
        struct stat status {};
        if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode) &&
            status.st_dev != device) {
            errno = EXDEV;
            return -1;
        }
        return ::openat(folderFd, name, flags);
    }

    // A listed folder that could not be opened: gone or unreadable makes the sum incomplete, as when
    // it is examined in the listing; one replaced meanwhile by a file counts as that file.
    void examineUnopened(int folderFd, const char* name) {
        struct stat status {};
        if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            tally.add(FTS_NS, nullptr);
        } else if (S_ISREG(status.st_mode)) {
            tally.add(FTS_F, &status);
        } else if (S_ISDIR(status.st_mode) && status.st_dev == device) {
            tally.add(FTS_DNR, nullptr);
        }
    }

    // The folder at hostPath and everything below it, the deep rest of a walk.
    void walkWithFts(std::string hostPath) {
        char* paths[] = {hostPath.data(), nullptr};
        FTS* fts = ::fts_open(paths, FTS_NOCHDIR | FTS_PHYSICAL | FTS_XDEV, nullptr);
        if (fts == nullptr) {
            tally.add(FTS_ERR, nullptr);
            return;
        }
        errno = 0;
        while (FTSENT* entry = ::fts_read(fts)) {
            if (due()) {
                break;
            }
            tally.add(entry->fts_info, entry->fts_statp);
        }
        if (!stopped && errno != 0) {
            tally.add(FTS_ERR, nullptr);
        }
        ::fts_close(fts);
    }
};

FileSize walkBelow(int folderFd, const struct stat& start, std::string_view hostPrefix, std::string_view startPath,
                   ContinuousInstant deadline, const std::function<bool()>& isCancelled,
                   const ContinuousClock& clock) {
    FileSizeCalculator::Tally tally(start.st_dev);
    AllocatedBytesWalk walk(tally, deadline, isCancelled, clock, start.st_dev, hostPrefix, startPath);
    if (folderFd >= 0) {
        walk.walk(folderFd, 0);
    } else {
        tally.add(FTS_DNR, nullptr);
    }
    return walk.stopped ? FileSize::unknown() : tally.result(false);
}

}  // namespace

FileSizeCalculator::FileSizeCalculator(std::shared_ptr<const velmora::platform::SystemRoot> root,
                                       std::chrono::nanoseconds timeout,
                                       std::shared_ptr<const ContinuousClock> clock)
    : timeout_(timeout),
      callGuard_(BlockingCallGuard::sharedFileSizeGuard()),
      clock_(orSystemClock(std::move(clock))) {
    counting_ = std::make_shared<const Counting>(
        [root = std::move(root), clock = clock_](const std::string& path, ContinuousInstant deadline,
                                                 const std::function<bool()>& isCancelled) {
            return countAllocatedBytes(*root, path, deadline, isCancelled, *clock);
        });
}

FileSizeCalculator::FileSizeCalculator(std::chrono::nanoseconds timeout,
                                       std::shared_ptr<BlockingCallGuard> callGuard, Counting counting,
                                       std::shared_ptr<const ContinuousClock> clock)
    : timeout_(timeout),
      callGuard_(std::move(callGuard)),
      counting_(std::make_shared<const Counting>(std::move(counting))),
      clock_(orSystemClock(std::move(clock))) {}

FileSize FileSizeCalculator::size(std::string_view path, std::function<bool()> isCancelled) const {
    const ContinuousInstant deadline = clock_->now() + timeout_;
    auto result = callGuard_->run(
        timeout_, [counting = counting_, path = std::string(path), deadline,
                   isCancelled = std::move(isCancelled)] { return (*counting)(path, deadline, isCancelled); });
    return result.value_or(FileSize::unknown());
}

std::optional<std::int64_t> FileSizeCalculator::measureBlocking(std::string_view path) const {
    return size(path, [] { return false; }).bytes();
}

std::future<FileSize> FileSizeCalculator::measure(std::string path, std::stop_token stop) const {
    auto promise = std::make_shared<std::promise<FileSize>>();
    auto future = promise->get_future();
    if (stop.stop_requested()) {
        promise->set_value(FileSize::unknown());
        return future;
    }
    // A copy of the calculator: the queue may get to the item after the caller has let go of this one.
    const bool queued = fileSizeQueue().submit([calculator = *this, path = std::move(path), stop, promise] {
        promise->set_value(calculator.size(path, [stop] { return stop.stop_requested(); }));
    });
    if (!queued) {
        promise->set_value(FileSize::unknown());
    }
    return future;
}

ConcurrentQueue& FileSizeCalculator::fileSizeQueue() {
    // Never destroyed: measurements may still be waiting on it while the process exits.
    static auto* queue = new ConcurrentQueue("de.quenlid.Velmora.file-size", 8);
    return *queue;
}

void FileSizeCalculator::Tally::add(int ftsInfo, const struct stat* status) {
    switch (ftsInfo) {
        case FTS_DNR:
        case FTS_ERR:
        case FTS_NS:
            complete_ = false;
            return;
        case FTS_F:
            break;
        default:
            return;
    }
    if (status == nullptr || status->st_dev != startDevice_) {
        return;
    }
    if (status->st_nlink >= 2 && !linkedFiles_.insert(FileIdentity::of(*status)).second) {
        return;
    }
    total_ += allocatedBytes(*status);
}

FileSize FileSizeCalculator::Tally::result(bool walkFailed) const {
    if (!complete_ || walkFailed) {
        return FileSize::unreadable();
    }
    return FileSize::ofBytes(total_);
}

FileSize FileSizeCalculator::countAllocatedBytes(const velmora::platform::SystemRoot& root,
                                                 std::string_view path, ContinuousInstant deadline,
                                                 const std::function<bool()>& isCancelled,
                                                 const ContinuousClock& clock) {
    // A folder without links on its way (nearly every one) is opened and examined in two calls, with
    // nothing allocated.
    struct stat start {};
    if (const FileDescriptor folder(root.openLinkFree(path, "", O_RDONLY | O_DIRECTORY));
        folder.valid() && ::fstat(folder.get(), &start) == 0) {
        const std::string_view prefix = root.isIdentity() ? std::string_view() : root.hostRoot().native();
        return walkBelow(folder.get(), start, prefix, path, deadline, isCancelled, clock);
    }
    const auto host = root.resolveParent(path);
    if (!host || ::lstat(host->c_str(), &start) != 0) {
        return FileSize::unknown();
    }
    if (S_ISREG(start.st_mode)) {
        return FileSize::ofBytes(allocatedBytes(start));
    }
    if (!S_ISDIR(start.st_mode)) {
        return FileSize::ofBytes(0);
    }
    const FileDescriptor folder(::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return walkBelow(folder.get(), start, host->native(), "", deadline, isCancelled, clock);
}

}  // namespace ostrakit
