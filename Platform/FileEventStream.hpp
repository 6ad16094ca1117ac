#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

class SystemRoot;

// The platform's file-system event stream: folders in (Mac paths of existing folders, watched with
// everything below them), batches of changed folders out. A batch holds the Mac paths of the folders
// whose entries changed (a folder that appeared or vanished also counts as a change of itself), each
// once, in the order first seen. The first change after a quiet time of `latency` is delivered at
// once; later ones are gathered until `latency` after the previous delivery. Only changes after
// start() count. Batches come one at a time from one thread of the stream. When the stream lost
// events, the batch names every root.
class FileEventStream {
  public:
    using Callback = std::function<void(const std::vector<std::string>& paths)>;

    // One watched folder: with `maximumDepth`, folders more than that many levels below it are not
    // watched, and changes inside them are not reported.
    struct Root {
        std::string path;
        std::optional<int> maximumDepth;

        friend bool operator==(const Root&, const Root&) = default;
    };

    // A running stream. Destroying it stops the deliveries: none follows once the destructor has
    // returned (from within a delivery, none follows that delivery).
    class Running {
      public:
        virtual ~Running() = default;
    };

    virtual ~FileEventStream() = default;

    // Absent when the stream cannot start.
    virtual std::unique_ptr<Running> start(const std::vector<Root>& roots, std::chrono::nanoseconds latency,
                                           Callback callback) = 0;
    // Every root watched to any depth.
    std::unique_ptr<Running> start(const std::vector<std::string>& roots, std::chrono::nanoseconds latency,
                                   Callback callback);
};

// inotify, one watch per folder: the roots and every folder below them (down to a root's maximum
// depth), a watch added for each folder as it appears; symbolic links are never followed, neither into
// folders nor as the folder watched.
class InotifyFileEventStream final : public FileEventStream {
  public:
    explicit InotifyFileEventStream(std::shared_ptr<const SystemRoot> root);

    using FileEventStream::start;
    std::unique_ptr<Running> start(const std::vector<Root>& roots, std::chrono::nanoseconds latency,
                                   Callback callback) override;

  private:
    std::shared_ptr<const SystemRoot> root_;
};

}  // namespace velmora::platform
