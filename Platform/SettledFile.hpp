#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

namespace velmora::platform {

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
