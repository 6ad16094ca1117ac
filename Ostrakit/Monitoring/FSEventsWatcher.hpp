#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Ostrakit/Foundation/FileFingerprint.hpp"
#include "Ostrakit/Monitoring/AppFolderBaselines.hpp"
#include "Ostrakit/Monitoring/AppFolderFingerprint.hpp"
#include "Ostrakit/Monitoring/FileSystemWatching.hpp"
#include "Ostrakit/Monitoring/PathStamps.hpp"
#include "Ostrakit/Monitoring/WatchScope.hpp"
#include "Platform/FileEventStream.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// The file-system watcher: the platform's event stream over the roots of the watched places, its raw
// folder events filtered down to real changes. A watched file counts only when its fingerprint
// changed, an application folder only when its applications or their fingerprints did; a watched
// folder counts for any change in it. Each delivery of the event stream yields at most one path: the
// changed file's target, else the event path that touched the changed application folder, else the
// first event path inside a watched folder. The returned stream holds only the newest path not read.
//
// An application folder's starting point is read when the watch starts, or, given the inventory's
// reads (AppFolderBaselines), taken from the first scan that reads the folder after the event stream
// runs, or from the last one handed over before it ran; the parts a scan read before the stream ran
// are read again. No change is lost either way: a change before
// a part was read is in the scan's result; a change after it comes as an event, which is compared
// with that starting point (held until it arrives while a read is under way); a change to a part read
// before the stream ran shows when that part is read again, and is reported then with the folder's
// path. A change seen while no starting point is known and no read is under way counts as a change.
class FSEventsWatcher final : public FileSystemWatching {
  public:
    static constexpr std::chrono::milliseconds standardLatency{500};

    // What one delivery works on; reached from the event stream's thread, and from the baselines'
    // thread with a read.
    class ContinuationBox final : public AppFolderBaselines::Watch {
      public:
        // With `readFoldersNow`, the application folders' starting points are read here; else they come
        // from reads.
        ContinuationBox(std::shared_ptr<const velmora::platform::SystemRoot> root,
                        velmora::support::AsyncStream<std::string>::Continuation continuation,
                        WatchScope scope, bool readFoldersNow = true);

        // The path yielded for one delivery, if any.
        std::optional<std::string> handleEvents(const std::vector<std::string>& paths);

        // The path yielded for a read, if any.
        std::optional<std::string> takeRead(const std::vector<AppFolderRead>& folders);

        void attached(std::uint64_t since, int readsUnderWay) override;
        void readBegun() override;
        void readFinished(const std::vector<AppFolderRead>& folders) override { takeRead(folders); }
        // An abandoned read brings no parts: what waited for it is compared as it stands.
        void readAbandoned() override { takeRead({}); }

      private:
        // The first of `paths` that touches the application folder.
        std::optional<std::string> pathTouching(const std::vector<std::string>& paths,
                                                const std::string& target) const;
        // With folderMutex_ held, once no read is under way: the held folders that no read gave a starting
        // point are compared now, and count as changed.
        std::optional<std::string> settleHeldLocked();

        std::shared_ptr<const velmora::platform::SystemRoot> root_;
        velmora::support::AsyncStream<std::string>::Continuation continuation_;
        WatchScope scope_;
        PathStamps<std::optional<FileFingerprint>> stamps_;
        PathStamps<AppFolderFingerprint> appFolderStamps_;

        // Guards the application folders' comparisons and what follows.
        std::mutex folderMutex_;
        std::uint64_t since_ = 0;
        // Changed only under folderMutex_ but for readBegun, which only counts up.
        std::atomic<int> readsUnderWay_{0};
        // Folders without a starting point changed while a read was under way, with the first event path
        // that touched each.
        std::map<std::string, std::string> held_;
    };

    // With `baselines`, application folders take their starting points from the inventory's reads.
    FSEventsWatcher(std::shared_ptr<const velmora::platform::SystemRoot> root,
                    std::shared_ptr<velmora::platform::FileEventStream> events,
                    std::chrono::nanoseconds latency,
                    std::shared_ptr<AppFolderBaselines> baselines = nullptr);

    std::chrono::nanoseconds latency() const { return latency_; }

    using FileSystemWatching::watch;
    // Ends at once when nothing can be watched or the event stream does not start.
    velmora::support::AsyncStream<std::string> watch(const std::vector<std::string>& paths,
                                                     const std::vector<std::string>& files,
                                                     const std::vector<std::string>& shallowPaths) override;

  private:
    std::shared_ptr<const velmora::platform::SystemRoot> root_;
    std::shared_ptr<velmora::platform::FileEventStream> events_;
    std::chrono::nanoseconds latency_;
    std::shared_ptr<AppFolderBaselines> baselines_;
};

}  // namespace ostrakit
