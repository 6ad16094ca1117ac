#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>

namespace velmora::platform {

// What tells one version of a file from another: its identity (device, inode), size, and modification
// and change times. The change time moves with every write and cannot be set back by the file's owner,
// as the modification time can. It tells versions apart for certain only once the file has settled
// (isSettledFile).
struct FileVersion {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    static FileVersion of(const struct stat& info) {
        return {info.st_dev,          info.st_ino,         info.st_size,        info.st_mtim.tv_sec,
                info.st_mtim.tv_nsec, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
    }

    friend auto operator<=>(const FileVersion&, const FileVersion&) = default;
};

struct FileVersionHash {
    std::size_t operator()(const FileVersion& version) const {
        std::size_t hash = std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(version.inode));
        for (const std::int64_t part :
             {static_cast<std::int64_t>(version.device), static_cast<std::int64_t>(version.size),
              version.modifiedNanoseconds, version.changedSeconds, version.changedNanoseconds}) {
            hash = hash * 1'000'003 ^ std::hash<std::int64_t>{}(part);
        }
        return hash;
    }
};

// Whether a file's identity, size and time stamps tell it apart from any later rewrite, so that a parse
// of it may be kept under them. Time stamps are coarse (a few milliseconds, or whole seconds on some
// file systems), and a rewrite within that time may reuse the inode number of the file it replaced at
// the same size. Once its last change (ctime, which every rewrite moves forward, whatever it does to
// the mtime) lies further back than one tick of that clock, any later rewrite stamps a different time.
inline bool isSettledFile(const struct stat& info) {
    // Well beyond one tick of the clock that stamps files, or beyond two whole seconds where the file
    // system keeps whole seconds only.
    constexpr std::int64_t settleNanoseconds = 100'000'000;
    constexpr std::int64_t coarseSettleNanoseconds = 2'000'000'000;
    const auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const bool wholeSeconds = info.st_mtim.tv_nsec == 0 && info.st_ctim.tv_nsec == 0;
    const std::int64_t lastChange = std::max(nanoseconds(info.st_mtim), nanoseconds(info.st_ctim));
    return nanoseconds(now) - lastChange > (wholeSeconds ? coarseSettleNanoseconds : settleNanoseconds);
}

}  // namespace velmora::platform
