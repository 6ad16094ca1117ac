#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Ostrakit/Foundation/FileFingerprint.hpp"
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
class FSEventsWatcher final : public FileSystemWatching {
  public:
    static constexpr std::chrono::milliseconds standardLatency{500};

    // What one delivery works on; reached from the event stream's thread only.
    class ContinuationBox {
      public:
        ContinuationBox(std::shared_ptr<const velmora::platform::SystemRoot> root,
                        velmora::support::AsyncStream<std::string>::Continuation continuation, WatchScope scope);

        // The path yielded for one delivery, if any.
        std::optional<std::string> handleEvents(const std::vector<std::string>& paths);

      private:
        std::shared_ptr<const velmora::platform::SystemRoot> root_;
        velmora::support::AsyncStream<std::string>::Continuation continuation_;
        WatchScope scope_;
        PathStamps<std::optional<FileFingerprint>> stamps_;
        PathStamps<AppFolderFingerprint> appFolderStamps_;
    };

    FSEventsWatcher(std::shared_ptr<const velmora::platform::SystemRoot> root,
                    std::shared_ptr<velmora::platform::FileEventStream> events, std::chrono::nanoseconds latency);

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
};

}  // namespace ostrakit
