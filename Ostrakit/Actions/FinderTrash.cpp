/*
 * Moves leftover files to the Trash with one Finder delete event, then decides each item's outcome
 * by looking at the disk rather than relying on the event's reply. Every exchange with the Finder,
 * including the refusal checks that run inside the path callback, runs on one process-wide serial
 * queue. trash drops duplicate paths and lets the callback split candidates into refused ones
 * (kept in Refusals) and paths to send. Afterwards it maps each distinct path to blocked, trashed,
 * recreated or remaining. Status and error codes become German user texts.
 */
#include "Ostrakit/Actions/FinderTrash.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "Platform/VolumeStatistics.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Support/SerialExecutor.hpp"
#include "Support/SystemErrorText.hpp"

namespace ostrakit {

using velmora::platform::FinderEvents;

namespace {

// The one queue for all exchanges with the Finder ("de.quenlid.Velmora.finder-events"), made on first use
// and kept for the life of the process.
velmora::support::SerialExecutor& finderQueue() {
    // A function-local static, so it is built on the first call and its construction is
    // thread-safe.
    static velmora::support::SerialExecutor queue;
    return queue;
}

// Reasons collected for one trash call, written on the Finder queue and read by the call afterwards.
class Refusals {
  public:
    // insert_or_assign keeps only the last reason given for a path.
    void set(const std::string& path, std::string reason) {
        std::lock_guard lock(mutex_);
        reasons_.insert_or_assign(path, std::move(reason));
    }
    // Returns a copy, so the caller reads the map without holding the lock.
    std::map<std::string, std::string> copy() const {
        std::lock_guard lock(mutex_);
        return reasons_;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> reasons_;
};

}  // namespace

AppleEventFinderSender::AppleEventFinderSender(std::shared_ptr<FinderEvents> finder)
    : finder_(std::move(finder)) {}

std::int32_t AppleEventFinderSender::permissionStatus() {
    // submit(...).get() blocks the calling thread until the queue has run the check.
    return finderQueue().submit([this] { return finder_->permissionStatus(); }).get();
}

std::optional<std::int64_t> AppleEventFinderSender::deleteItems(
    std::chrono::seconds timeout, const std::function<std::vector<std::string>()>& paths) {
    return finderQueue()
        .submit([this, timeout, &paths]() -> std::optional<std::int64_t> {
            // paths() runs on the queue, so the blocking and volume checks happen in the same
            // serialized step as the event. Capturing paths by reference relies on get() waiting
            // within this call.
            const auto items = paths();
            if (items.empty()) {
                // With nothing left to send, no event goes out and the answer counts as no error.
                return std::nullopt;
            }
            return finder_->moveToTrash(items, timeout);
        })
        .get();
}

LocalVolumeTrashCheck::LocalVolumeTrashCheck(std::shared_ptr<const velmora::platform::SystemRoot> root)
    : root_(std::move(root)) {}

std::optional<std::string> LocalVolumeTrashCheck::trashRefusal(std::string_view path) const {
    using velmora::platform::VolumeStatistics;
    // The first reason that applies wins: a volume that can't be read, then a non-local one, then
    // a read-only one.
    const auto flags = VolumeStatistics::mountFlags(*root_, path);
    if (!flags) {
        return "Volume nicht prüfbar";
    }
    if ((*flags & VolumeStatistics::localFlag) == 0) {
        return "Liegt auf einem Volume ohne Papierkorb (z. B. Netzlaufwerk)";
    }
    if ((*flags & VolumeStatistics::readOnlyFlag) != 0) {
        return "Liegt auf einem schreibgeschützten Volume";
    }
    return std::nullopt;
}

FinderTrash::FinderTrash(std::shared_ptr<FinderEventSending> sender,
                         std::shared_ptr<TrashVolumeChecking> volumes,
                         std::shared_ptr<const velmora::platform::SystemRoot> root)
    : sender_(std::move(sender)), volumes_(std::move(volumes)), root_(std::move(root)) {}

std::shared_ptr<FinderTrash> FinderTrash::standard(
    std::shared_ptr<const velmora::platform::SystemRoot> root) {
    auto finder = std::make_shared<velmora::platform::SimulatedFinder>(
        root, std::string(velmora::shared::VelmoraIdentity::appBundleIdentifier));
    return std::make_shared<FinderTrash>(std::make_shared<AppleEventFinderSender>(std::move(finder)),
                                         std::make_shared<LocalVolumeTrashCheck>(root), root);
}

// Any status other than the three known ones gives unavailable, with the code in the text.
TrashPermission FinderTrash::permissionFor(std::int32_t status) {
    switch (status) {
        case FinderEvents::noErr:
            return TrashPermission::granted();
        case FinderEvents::notPermitted:
            return TrashPermission::denied();
        case FinderEvents::procNotFound:
            return TrashPermission::unavailable("Der Finder läuft nicht.");
        default:
            return TrashPermission::unavailable("Automation-Freigabe für den Finder nicht prüfbar (Fehler " +
                                                std::to_string(status) + ").");
    }
}

std::string FinderTrash::failureText(std::int64_t code) {
    switch (code) {
        case FinderEvents::notPermitted:
            return "Keine Automation-Freigabe für den Finder";
        case FinderEvents::timeout:
            return "Finder antwortet nicht – Löschen läuft evtl. weiter";
        case FinderEvents::procNotFound:
            return "Der Finder läuft nicht.";
        case FinderEvents::userCanceled:
            return "Abgebrochen (z. B. Passwortabfrage)";
        default:
            return "Finder-Fehler " + std::to_string(code);
    }
}

TrashPermission FinderTrash::permission() {
    return permissionFor(sender_->permissionStatus());
}

TrashItemOutcome FinderTrash::outcomeAfterEvent(const LeftoverCandidate& candidate,
                                                const std::optional<std::string>& failure) const {
    // The event's failure text, when there is one, replaces stillPresentText for items still on
    // disk.
    const std::string remainingText = failure.value_or(stillPresentText);
    // lstat on the resolved path looks at the item itself, not at what a symbolic link there
    // points to.
    const auto host = root_->resolveParent(candidate.path);
    if (!host) {
        return TrashItemOutcome::remaining("Nicht prüfbar, ob noch vorhanden: Der Pfad ist nicht auflösbar.");
    }
    struct stat status {};
    if (::lstat(host->c_str(), &status) != 0) {
        const int code = errno;
        // Only these two errors prove absence: ENOENT for a missing name, ENOTDIR when a parent is
        // no longer a directory.
        if (code == ENOENT || code == ENOTDIR) {
            return TrashItemOutcome::trashed();
        }
        return TrashItemOutcome::remaining("Nicht prüfbar, ob noch vorhanden: " +
                                           std::string(velmora::support::systemErrorDescription(code)) +
                                           " (Fehler " + std::to_string(code) + ")");
    }
    // Without a recorded identity, a present item can't be told apart from a recreated one, so it
    // counts as remaining.
    if (!candidate.identity) {
        return TrashItemOutcome::remaining(remainingText);
    }
    // Same path but a different device or inode means the original is gone and a new item has
    // taken its name.
    if (static_cast<std::uint64_t>(status.st_dev) != candidate.identity->device ||
        static_cast<std::uint64_t>(status.st_ino) != candidate.identity->inode) {
        return TrashItemOutcome::recreated();
    }
    return TrashItemOutcome::remaining(remainingText);
}

TrashReport FinderTrash::trash(const std::vector<LeftoverCandidate>& candidates,
                               const BlockingReason& blockingReason) {
    // Keeps the first candidate for each path, in input order: two candidates for "/a" leave one.
    std::vector<LeftoverCandidate> distinct;
    std::set<std::string> seen;
    for (const auto& candidate : candidates) {
        if (seen.insert(candidate.path).second) {
            distinct.push_back(candidate);
        }
    }
    TrashReport report;
    if (distinct.empty()) {
        return report;
    }

    Refusals refusals;
    const auto code = sender_->deleteItems(deleteTimeout, [&] {
        std::vector<std::string> paths;
        for (const auto& candidate : distinct) {
            // The caller's blocking reason is checked first; the volume check runs only when it
            // gives none.
            auto reason = blockingReason ? blockingReason(candidate) : std::nullopt;
            if (!reason) {
                reason = volumes_->trashRefusal(candidate.path);
            }
            if (reason) {
                refusals.set(candidate.path, std::move(*reason));
            } else {
                paths.push_back(candidate.path);
            }
        }
        return paths;
    });
    // The event's failure code becomes report.failure, which is then the remaining text of every
    // item still found on disk.
    if (code) {
        report.failure = failureText(*code);
    }

    // deleteItems has returned, so every refusal the callback recorded is in place before it is
    // read.
    const auto reasons = refusals.copy();
    for (const auto& candidate : distinct) {
        const auto refused = reasons.find(candidate.path);
        report.outcomes.emplace(candidate.path, refused != reasons.end()
                                                    ? TrashItemOutcome::blocked(refused->second)
                                                    : outcomeAfterEvent(candidate, report.failure));
    }
    return report;
}

}  // namespace ostrakit
