#include "Ostrakit/Foundation/FileSizeCalculator.hpp"

#include <fts.h>

#include <cerrno>
#include <string>

#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Ostrakit/Foundation/ConcurrentQueue.hpp"
#include "Platform/SystemRoot.hpp"

namespace ostrakit {

using velmora::support::ContinuousClock;
using velmora::support::ContinuousInstant;

namespace {

std::shared_ptr<const ContinuousClock> orSystemClock(std::shared_ptr<const ContinuousClock> clock) {
    return clock ? std::move(clock) : std::make_shared<const velmora::support::SystemContinuousClock>();
}

std::int64_t allocatedBytes(const struct stat& status) {
    // st_blocks counts 512-byte units on Linux as on the Mac, whatever the file system's block size.
    return static_cast<std::int64_t>(status.st_blocks) * 512;
}

}  // namespace

FileSizeCalculator::FileSizeCalculator(std::shared_ptr<const velmora::platform::SystemRoot> root,
                                       std::chrono::nanoseconds timeout,
                                       std::shared_ptr<const ContinuousClock> clock)
    : timeout_(timeout),
      callGuard_(BlockingCallGuard::sharedFileSizeGuard()),
      clock_(orSystemClock(std::move(clock))) {
    counting_ = [root = std::move(root), clock = clock_](const std::string& path, ContinuousInstant deadline,
                                                         const std::function<bool()>& isCancelled) {
        return countAllocatedBytes(*root, path, deadline, isCancelled, *clock);
    };
}

FileSizeCalculator::FileSizeCalculator(std::chrono::nanoseconds timeout,
                                       std::shared_ptr<BlockingCallGuard> callGuard, Counting counting,
                                       std::shared_ptr<const ContinuousClock> clock)
    : timeout_(timeout),
      callGuard_(std::move(callGuard)),
      counting_(std::move(counting)),
      clock_(orSystemClock(std::move(clock))) {}

FileSize FileSizeCalculator::size(std::string_view path, std::function<bool()> isCancelled) const {
    const ContinuousInstant deadline = clock_->now() + timeout_;
    auto result = callGuard_->run(
        timeout_, [counting = counting_, path = std::string(path), deadline,
                   isCancelled = std::move(isCancelled)] { return counting(path, deadline, isCancelled); });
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
    const auto host = root.resolveParent(path);
    struct stat start {};
    if (!host || ::lstat(host->c_str(), &start) != 0) {
        return FileSize::unknown();
    }
    if (S_ISREG(start.st_mode)) {
        return FileSize::ofBytes(allocatedBytes(start));
    }
    if (!S_ISDIR(start.st_mode)) {
        return FileSize::ofBytes(0);
    }

    std::string cPath = host->native();
    char* paths[] = {cPath.data(), nullptr};
    FTS* walk = ::fts_open(paths, FTS_NOCHDIR | FTS_PHYSICAL | FTS_XDEV, nullptr);
    if (walk == nullptr) {
        return FileSize::unknown();
    }
    Tally tally(start.st_dev);
    std::uint64_t entries = 0;
    errno = 0;
    FileSize result = FileSize::unknown();
    for (;;) {
        FTSENT* entry = ::fts_read(walk);
        if (entry == nullptr) {
            result = tally.result(errno != 0);
            break;
        }
        if (++entries % checkInterval == 0 && (isCancelled() || clock.now() > deadline)) {
            break;
        }
        tally.add(entry->fts_info, entry->fts_statp);
    }
    ::fts_close(walk);
    return result;
}

}  // namespace ostrakit
