#include "Ostrakit/Monitoring/FSEventsWatcher.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "Platform/SystemRoot.hpp"

namespace ostrakit {

using velmora::support::AsyncStream;
using velmora::support::StreamBuffering;

namespace {

// Owns one running event stream and what its deliveries work on. The event stream goes first, so no
// delivery runs once the box is gone.
struct EventStreamHandle {
    std::shared_ptr<FSEventsWatcher::ContinuationBox> box;
    std::unique_ptr<velmora::platform::FileEventStream::Running> stream;

    ~EventStreamHandle() { stream.reset(); }
};

}  // namespace

FSEventsWatcher::ContinuationBox::ContinuationBox(std::shared_ptr<const velmora::platform::SystemRoot> root,
                                                  AsyncStream<std::string>::Continuation continuation, WatchScope scope)
    : root_(std::move(root)),
      continuation_(std::move(continuation)),
      scope_(std::move(scope)),
      stamps_([root = root_](const std::string& target) { return FileFingerprint::ofBundle(*root, target); },
              scope_.fileTargets()),
      appFolderStamps_(
          [root = root_](const std::string& target) { return AppFolderFingerprint::of(*root, target); },
          scope_.shallowTargets()) {}

std::optional<std::string> FSEventsWatcher::ContinuationBox::handleEvents(const std::vector<std::string>& paths) {
    std::set<std::string> fileCandidates;
    std::set<std::string> folderCandidates;
    for (const auto& path : paths) {
        for (auto& target : scope_.files(path)) {
            fileCandidates.insert(std::move(target));
        }
        for (auto& target : scope_.shallowTargets(path)) {
            folderCandidates.insert(std::move(target));
        }
    }
    std::optional<std::string> reported;
    if (!fileCandidates.empty()) {
        const auto changed = stamps_.changedTargets(fileCandidates);
        if (!changed.empty()) {
            reported = changed.front();
        }
    }
    // Also with a file result: both stamp maps stay current, so this change is not reported later.
    if (!folderCandidates.empty()) {
        const auto changed = appFolderStamps_.changedTargets(folderCandidates);
        if (!reported && !changed.empty()) {
            for (const auto& path : paths) {
                const auto touched = scope_.shallowTargets(path);
                if (std::find(touched.begin(), touched.end(), changed.front()) != touched.end()) {
                    reported = path;
                    break;
                }
            }
        }
    }
    if (!reported) {
        for (const auto& path : paths) {
            if (scope_.touchesDirectory(*root_, path)) {
                reported = path;
                break;
            }
        }
    }
    if (reported) {
        continuation_.yield(*reported);
    }
    return reported;
}

FSEventsWatcher::FSEventsWatcher(std::shared_ptr<const velmora::platform::SystemRoot> root,
                                 std::shared_ptr<velmora::platform::FileEventStream> events,
                                 std::chrono::nanoseconds latency)
    : root_(std::move(root)), events_(std::move(events)), latency_(latency) {}

AsyncStream<std::string> FSEventsWatcher::watch(const std::vector<std::string>& paths,
                                                const std::vector<std::string>& files,
                                                const std::vector<std::string>& shallowPaths) {
    auto [stream, continuation] = AsyncStream<std::string>::make(StreamBuffering::newest);
    WatchScope scope(*root_, paths, files, shallowPaths);
    const std::vector<std::string> roots = scope.roots();
    if (roots.empty()) {
        continuation.finish();
        return std::move(stream);
    }
    // Application folders matter only a few levels down; a large Mac holds thousands of folders below.
    std::vector<velmora::platform::FileEventStream::Root> watched;
    watched.reserve(roots.size());
    for (const auto& path : roots) {
        watched.push_back({path, scope.depthBelow(path)});
    }
    auto handle = std::make_shared<EventStreamHandle>();
    handle->box = std::make_shared<ContinuationBox>(root_, continuation, std::move(scope));
    handle->stream = events_->start(
        watched, latency_,
        [box = std::weak_ptr<ContinuationBox>(handle->box)](const std::vector<std::string>& delivered) {
            if (const auto current = box.lock()) {
                current->handleEvents(delivered);
            }
        });
    if (!handle->stream) {
        continuation.finish();
        return std::move(stream);
    }
    // The stream's end stops the event stream and releases the box; the handler owns the handle.
    continuation.onTermination([handle]() mutable { handle.reset(); });
    return std::move(stream);
}

}  // namespace ostrakit
