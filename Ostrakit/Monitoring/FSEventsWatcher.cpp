/*
 * Filters the platform's raw folder events down to real changes by comparing fingerprints kept per
 * target. Each watch gets its own ContinuationBox: the event stream's thread calls handleEvents,
 * and the baselines' thread calls attached, readBegun and takeRead as the inventory's reads begin
 * and end. folderMutex_ keeps those two threads from comparing application folders at the same
 * time. The box lives in an EventStreamHandle that the returned stream's termination handler owns,
 * so dropping the stream stops the events and then frees the box.
 */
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

    // The stream is stopped in the body, before any member is destroyed, so no delivery can reach
    // a box that is going away.
    ~EventStreamHandle() { stream.reset(); }
};

}  // namespace

// root_ is declared before both stamp maps, so it is already set when their read functions copy
// it. File stamps are read at once; without readFoldersNow the folder map starts empty and
// takeRead fills it.
FSEventsWatcher::ContinuationBox::ContinuationBox(std::shared_ptr<const velmora::platform::SystemRoot> root,
                                                  AsyncStream<std::string>::Continuation continuation,
                                                  WatchScope scope, bool readFoldersNow)
    : root_(std::move(root)),
      continuation_(std::move(continuation)),
      scope_(std::move(scope)),
      stamps_([root = root_](const std::string& target) { return FileFingerprint::ofBundle(*root, target); },
              scope_.fileTargets()),
      appFolderStamps_(
          [root = root_](const std::string& target) { return AppFolderFingerprint::of(*root, target); },
          readFoldersNow ? scope_.shallowTargets() : std::vector<std::string>{}) {}

// Returns the first path whose touched folders include target; for paths [a, b] where only b lies
// in the folder, this yields b.
std::optional<std::string> FSEventsWatcher::ContinuationBox::pathTouching(
    const std::vector<std::string>& paths, const std::string& target) const {
    for (const auto& path : paths) {
        const auto touched = scope_.shallowTargets(path);
        if (std::find(touched.begin(), touched.end(), target) != touched.end()) {
            return path;
        }
    }
    return std::nullopt;
}

std::optional<std::string> FSEventsWatcher::ContinuationBox::handleEvents(const std::vector<std::string>& paths) {
    // Sets, so a target hit by several paths in one delivery is compared once.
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
        std::lock_guard lock(folderMutex_);
        std::set<std::string> comparable;
        for (const auto& target : folderCandidates) {
            // The read under way will set this folder's starting point, so it cannot be compared
            // yet. try_emplace keeps the path of the first event if the folder is already held.
            if (readsUnderWay_.load() > 0 && !appFolderStamps_.has(target)) {
                // The read under way brings the starting point this change is compared with.
                held_.try_emplace(target, pathTouching(paths, target).value_or(target));
            } else {
                comparable.insert(target);
            }
        }
        const auto changed =
            comparable.empty() ? std::vector<std::string>{} : appFolderStamps_.changedTargets(comparable);
        // A folder change is reported as the event path that touched it, and only when no file
        // change was found.
        if (!reported && !changed.empty()) {
            reported = pathTouching(paths, changed.front());
        }
    }
    // Only when no stamp changed does a plain event inside a watched folder count; the first such
    // path wins.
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

void FSEventsWatcher::ContinuationBox::attached(std::uint64_t since, int readsUnderWay) {
    std::lock_guard lock(folderMutex_);
    // since_ is the clock value from which a read's parts are trusted without reading them again.
    since_ = since;
    // Added, not set, so counts that readBegun made before the attach are kept.
    readsUnderWay_ += readsUnderWay;
}

void FSEventsWatcher::ContinuationBox::readBegun() {
    // No lock here: the atomic lets it count while a comparison holds folderMutex_.
    ++readsUnderWay_;
}

// Ends one read. Each application folder still without a stamp is matched with the read of the
// same folder, and that read's view is compared with the folder as it now stands. Folders that
// already have a stamp are skipped, so only the first read sets a starting point. An abandoned
// read passes no folders and only ends the count.
std::optional<std::string> FSEventsWatcher::ContinuationBox::takeRead(
    const std::vector<AppFolderRead>& folders) {
    std::lock_guard lock(folderMutex_);
    // Counted down first, so the check below sees whether this was the last read.
    --readsUnderWay_;
    std::optional<std::string> reported;
    for (const auto& target : scope_.shallowTargets()) {
        if (appFolderStamps_.has(target)) {
            continue;
        }
        const auto read = std::find_if(folders.begin(), folders.end(), [&](const AppFolderRead& folder) {
            // The read's folder is resolved to its real path before it is compared with the
            // target.
            return root_->realPath(folder.folder) == target;
        });
        if (read == folders.end()) {
            continue;
        }
        const auto seen = AppFolderFingerprint::seenBy(*read);
        // A read that names no part for some entry gives no view; the folder stays without a
        // stamp.
        if (!seen) {
            continue;
        }
        // After a change since the watch started the folder is read as it stands; else only the parts
        // the scan read before the watch started are read again.
        const auto held = held_.find(target);
        AppFolderFingerprint current = held != held_.end()
                                           ? AppFolderFingerprint::of(*root_, target)
                                           : AppFolderFingerprint::of(*root_, target, *read, since_);
        // What differs from the scan's view is what the scan missed.
        if (!(current == *seen) && !reported) {
            // A held folder is reported with the event path that touched it, otherwise with the
            // folder itself.
            reported = held != held_.end() ? held->second : target;
        }
        if (held != held_.end()) {
            // Erased here, so settleHeldLocked does not compare it a second time.
            held_.erase(held);
        }
        appFolderStamps_.set(target, std::move(current));
    }
    // Once the last read has ended, folders that are still held got a starting point from no read,
    // so they are settled now.
    if (readsUnderWay_.load() == 0) {
        const auto settled = settleHeldLocked();
        if (!reported) {
            reported = settled;
        }
    }
    if (reported) {
        continuation_.yield(*reported);
    }
    return reported;
}

// Compares every held folder and returns the event path held for the first one that changed; held_
// is emptied either way.
std::optional<std::string> FSEventsWatcher::ContinuationBox::settleHeldLocked() {
    if (held_.empty()) {
        return std::nullopt;
    }
    std::set<std::string> targets;
    for (const auto& [target, path] : held_) {
        targets.insert(target);
    }
    const auto changed = appFolderStamps_.changedTargets(targets);
    std::optional<std::string> reported;
    if (!changed.empty()) {
        // changed holds only targets taken from held_, so at() finds each of them.
        reported = held_.at(changed.front());
    }
    held_.clear();
    return reported;
}

FSEventsWatcher::FSEventsWatcher(std::shared_ptr<const velmora::platform::SystemRoot> root,
                                 std::shared_ptr<velmora::platform::FileEventStream> events,
                                 std::chrono::nanoseconds latency,
                                 std::shared_ptr<AppFolderBaselines> baselines)
    : root_(std::move(root)),
      events_(std::move(events)),
      latency_(latency),
      baselines_(std::move(baselines)) {}

// Builds the scope and starts one event stream over its roots, each limited to its depth. It then
// ties the event stream's life to the returned stream.
AsyncStream<std::string> FSEventsWatcher::watch(const std::vector<std::string>& paths,
                                                const std::vector<std::string>& files,
                                                const std::vector<std::string>& shallowPaths) {
    auto [stream, continuation] = AsyncStream<std::string>::make(StreamBuffering::newest);
    WatchScope scope(*root_, paths, files, shallowPaths);
    const std::vector<std::string> roots = scope.roots();
    // Nothing to watch: the stream ends at once rather than staying open with no events.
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
    // Without baselines the box reads the folders' starting points now; with them, it waits for
    // reads.
    handle->box = std::make_shared<ContinuationBox>(root_, continuation, std::move(scope), !baselines_);
    handle->stream = events_->start(
        watched, latency_,
        [box = std::weak_ptr<ContinuationBox>(handle->box)](const std::vector<std::string>& delivered) {
            if (const auto current = box.lock()) {
                current->handleEvents(delivered);
            }
        });
    // The event stream did not start: the handle and its box are dropped here and never attached.
    if (!handle->stream) {
        continuation.finish();
        return std::move(stream);
    }
    // Only now: a part read from here on, the running stream sees change.
    if (baselines_) {
        baselines_->attach(handle->box);
    }
    // The stream's end stops the event stream and releases the box; the handler owns the handle.
    continuation.onTermination([handle]() mutable { handle.reset(); });
    return std::move(stream);
}

}  // namespace ostrakit
