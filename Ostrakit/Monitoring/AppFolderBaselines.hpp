#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Ostrakit/Scanning/AppFolderReadObserver.hpp"

namespace velmora::support {
class SerialExecutor;
}

namespace ostrakit {

// Hands what the inventory read of the application folders to the running watches of those folders,
// so that a watch takes its starting point from the scan instead of reading every bundle once more
// beside it.
//
// A watch attaches once its event stream runs; the moment it attached is its start on the hub's clock.
// Each part a scan read carries the moment taken right before it was read: a part read at or after a
// watch's start was read while that watch already saw every later change, so it is a sound starting
// point for it; an earlier part is not, and the watch reads that part again itself. Watches also hear
// how many reads are under way, so that a change seen before any starting point is known can wait for
// the read that brings one. A watch that attaches after a read was handed over gets the last one at
// once (all of it read before the watch started): what changed since that scan read it then shows.
//
// Finished and abandoned reads reach the watches on the hub's own thread (or through `run`), never on
// the scanning thread: a watch may have a few parts to read again.
class AppFolderBaselines final : public AppFolderReadObserver,
                                 public std::enable_shared_from_this<AppFolderBaselines> {
  public:
    // The side of a watch the hub talks to.
    class Watch {
      public:
        virtual ~Watch() = default;
        // Under the hub's lock, so counts and starts stay in step with the reads.
        virtual void attached(std::uint64_t since, int readsUnderWay) = 0;
        virtual void readBegun() = 0;
        // Through `run`.
        virtual void readFinished(const std::vector<AppFolderRead>& folders) = 0;
        virtual void readAbandoned() = 0;
    };

    using Run = std::function<void(std::function<void()>)>;

    // Without `run`, on a thread of the hub's own at background priority. Create with std::make_shared.
    explicit AppFolderBaselines(Run run = {});
    ~AppFolderBaselines() override;
    AppFolderBaselines(const AppFolderBaselines&) = delete;
    AppFolderBaselines& operator=(const AppFolderBaselines&) = delete;

    // Call once the watch's event stream runs. The watch is held weakly.
    void attach(const std::shared_ptr<Watch>& watch);

    std::unique_ptr<Read> readBegins() override;

  private:
    class ScanRead;

    std::uint64_t now() const { return clock_.load(); }
    // A read ends: handed over (`folders`) or abandoned (none).
    void end(std::shared_ptr<const std::vector<AppFolderRead>> folders);

    std::atomic<std::uint64_t> clock_{0};
    std::mutex mutex_;
    int readsUnderWay_ = 0;
    std::shared_ptr<const std::vector<AppFolderRead>> lastRead_;
    std::vector<std::weak_ptr<Watch>> watches_;
    std::unique_ptr<velmora::support::SerialExecutor> executor_;
    Run run_;
};

}  // namespace ostrakit
