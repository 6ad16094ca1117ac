#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>

#include "Ostrakit/Foundation/FileIdentity.hpp"
#include "Ostrakit/Foundation/FileSize.hpp"
#include "Support/ContinuousClock.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

class BlockingCallGuard;
class ConcurrentQueue;

// What the details loader and the leftover scanners hold to learn how much space an item takes.
class FileSizeMeasuring {
  public:
    virtual ~FileSizeMeasuring() = default;

    // The allocated bytes of a Mac path; none when the size is unreadable or unknown. Blocks for up to
    // the time limit and cannot be cancelled.
    virtual std::optional<std::int64_t> measureBlocking(std::string_view path) const = 0;

    // The size, waited for on the process's file-size queue, so the caller's thread is free meanwhile.
    // A stop requested before the walk starts gives unknown without walking; one requested during the
    // walk gives unknown at the walk's next check.
    virtual std::future<FileSize> measure(std::string path, std::stop_token stop = {}) const = 0;
};

// Measures the space an item occupies on disk: the allocated blocks of a file, or of all regular files
// below a folder, each hard-linked file once, without leaving the item's volume. Every walk runs under
// a blocking-call guard with a time limit and checks its deadline and cancellation as it goes, so a
// large or hanging folder can stall neither a scan nor a screen.
class FileSizeCalculator final : public FileSizeMeasuring {
  public:
    // The walk: Mac path, deadline on the continuous clock, cancellation test → size. Runs on the
    // guard's thread and may outlive the measurement that started it, so it must own what it uses.
    using Counting =
        std::function<FileSize(const std::string& path, velmora::support::ContinuousInstant deadline,
                               const std::function<bool()>& isCancelled)>;

    static constexpr std::chrono::seconds applicationTimeout{60};
    static constexpr std::chrono::seconds leftoverTimeout{10};
    // Walks check cancellation and the clock at every this many entries, to keep the cost per entry low.
    static constexpr std::uint64_t checkInterval = 256;

    // Walks the root's files under the shared file-size guard, timed on `clock` (the system's
    // continuous clock when absent).
    FileSizeCalculator(std::shared_ptr<const velmora::platform::SystemRoot> root,
                       std::chrono::nanoseconds timeout,
                       std::shared_ptr<const velmora::support::ContinuousClock> clock = nullptr);
    FileSizeCalculator(std::chrono::nanoseconds timeout, std::shared_ptr<BlockingCallGuard> callGuard,
                       Counting counting,
                       std::shared_ptr<const velmora::support::ContinuousClock> clock = nullptr);

    std::chrono::nanoseconds timeout() const { return timeout_; }

    // The walk under the guard with a deadline of now + timeout; unknown when the guard refuses or
    // gives the walk up.
    FileSize size(std::string_view path, std::function<bool()> isCancelled) const;

    std::optional<std::int64_t> measureBlocking(std::string_view path) const override;
    std::future<FileSize> measure(std::string path, std::stop_token stop = {}) const override;

    // The standard walk (see Tally for what counts). The starting item is examined with lstat: a
    // regular file gives its allocated bytes, a link or special file 0, a folder the sum below it.
    // Entries are never followed through links and mount points are not entered.
    static FileSize countAllocatedBytes(const velmora::platform::SystemRoot& root, std::string_view path,
                                        velmora::support::ContinuousInstant deadline,
                                        const std::function<bool()>& isCancelled,
                                        const velmora::support::ContinuousClock& clock);

    // One folder walk's running sum, fed with each entry of the walk in turn (fts_info and status).
    class Tally {
      public:
        explicit Tally(dev_t startDevice) : startDevice_(startDevice) {}

        // Regular files on the starting folder's device count their allocated 512-byte blocks, a file
        // with several links only the first time; an unreadable folder, an error or an entry without
        // status marks the sum incomplete; everything else adds nothing.
        void add(int ftsInfo, const struct stat* status);
        // Unreadable when incomplete or when the walk itself ended with an error.
        FileSize result(bool walkFailed) const;

      private:
        dev_t startDevice_;
        std::int64_t total_ = 0;
        bool complete_ = true;
        std::unordered_set<FileIdentity> linkedFiles_;
    };

    // Concurrent, created on first use, lives as long as the process.
    static ConcurrentQueue& fileSizeQueue();

  private:
    std::chrono::nanoseconds timeout_;
    std::shared_ptr<BlockingCallGuard> callGuard_;
    // Shared with the walks under way, which may outlive this calculator; copying the pointer into
    // each walk costs no allocation, copying the function would.
    std::shared_ptr<const Counting> counting_;
    std::shared_ptr<const velmora::support::ContinuousClock> clock_;
};

}  // namespace ostrakit
