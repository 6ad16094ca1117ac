#include "Platform/FileEventStream.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "Platform/SystemRoot.hpp"
#include "Support/ContinuousClock.hpp"
#include "Support/FileDescriptor.hpp"
#include "Support/Log.hpp"
#include "Support/SystemErrorText.hpp"
#include "Support/WorkerTurn.hpp"

namespace velmora::platform {

namespace {

const support::Logger& logger() {
    static const support::Logger log("de.quenlid.Velmora", "watcher");
    return log;
}

constexpr std::uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

std::string childPath(const std::string& folder, const char* name) {
    return folder == "/" ? "/" + std::string(name) : folder + "/" + name;
}

// How many levels `path` lies below `folder`; absent when it does not lie in it.
std::optional<int> levelsBelow(const std::string& folder, const std::string& path) {
    if (path == folder) {
        return 0;
    }
    const std::string prefix = folder == "/" ? folder : folder + "/";
    if (!path.starts_with(prefix)) {
        return std::nullopt;
    }
    const std::string_view rest = std::string_view(path).substr(prefix.size());
    return static_cast<int>(std::count(rest.begin(), rest.end(), '/')) + 1;
}

// The loop's state, shared by the loop's thread and the handle, so that a stream stopped from within its
// own delivery can let the thread finish on its own.
class InotifyLoop {
  public:
    InotifyLoop(std::shared_ptr<const SystemRoot> root, std::vector<FileEventStream::Root> roots,
                   std::chrono::nanoseconds latency, FileEventStream::Callback callback)
        : root_(std::move(root)), roots_(std::move(roots)), latency_(latency), callback_(std::move(callback)) {}

    bool open() {
        inotify_ = support::FileDescriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        wake_ = support::FileDescriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        if (!inotify_.valid() || !wake_.valid()) {
            return false;
        }
        for (const auto& macRoot : roots_) {
            addTree(macRoot.path, macRoot.maximumDepth);
        }
        if (folders_.empty()) {
            return false;
        }
        return true;
    }

    void requestStop() {
        stopping_.store(true);
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
    }

  private:
    // How many levels below `macFolder` its roots still want watched: absent for any depth, below zero
    // when no root wants it.
    std::optional<int> depthLeft(const std::string& macFolder) const {
        std::optional<int> left = -1;
        for (const auto& macRoot : roots_) {
            const auto levels = levelsBelow(macRoot.path, macFolder);
            if (!levels) {
                continue;
            }
            if (!macRoot.maximumDepth) {
                return std::nullopt;
            }
            left = std::max(*left, *macRoot.maximumDepth - *levels);
        }
        return left;
    }

    // Watches `macFolder` and every folder below it down to `depth` levels (any depth when absent),
    // links left alone.
    void addTree(const std::string& macFolder, std::optional<int> depth) {
        if (depth && *depth < 0) {
            return;
        }
        struct Pending {
            std::string folder;
            std::optional<int> left;
            // Known for a folder found in a listing: its parent's host path and its name, no link on
            // the way, so it needs no resolving of its own (a large Mac has thousands of them).
            std::optional<std::filesystem::path> host;
        };
        std::vector<Pending> pending{{macFolder, depth, std::nullopt}};
        while (!pending.empty()) {
            Pending next = std::move(pending.back());
            pending.pop_back();
            const std::string& folder = next.folder;
            const std::optional<int>& left = next.left;
            const auto host = next.host ? std::move(next.host) : root_->resolveParent(folder);
            if (!host) {
                continue;
            }
            const int wd = ::inotify_add_watch(inotify_.get(), host->c_str(), watchMask);
            if (wd < 0) {
                if (errno == ENOSPC && !reportedWatchLimit_) {
                    reportedWatchLimit_ = true;
                    logger().error("Ordner nicht vollständig beobachtet, die Grenze der Beobachtungen ist erreicht: {}",
                                   folder);
                }
                continue;
            }
            folders_[wd] = folder;
            if (left && *left == 0) {
                continue;
            }
            DIR* listing = ::opendir(host->c_str());
            if (listing == nullptr) {
                continue;
            }
            while (const dirent* item = ::readdir(listing)) {
                if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) {
                    continue;
                }
                bool isFolder = item->d_type == DT_DIR;
                if (item->d_type == DT_UNKNOWN) {
                    struct stat status {};
                    isFolder = ::fstatat(::dirfd(listing), item->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                               S_ISDIR(status.st_mode);
                }
                if (isFolder) {
                    pending.push_back({childPath(folder, item->d_name),
                                       left ? std::optional<int>(*left - 1) : std::nullopt, *host / item->d_name});
                }
            }
            ::closedir(listing);
        }
    }

    void note(const std::string& path) {
        if (seen_.insert(path).second) {
            batch_.push_back(path);
        }
    }

    // Reads what is there; false when the stream cannot go on.
    bool readEvents() {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = ::read(inotify_.get(), buffer, sizeof buffer);
            if (length < 0) {
                return errno == EAGAIN || errno == EINTR;
            }
            if (length == 0) {
                return false;
            }
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                handle(*event);
            }
        }
    }

    void handle(const inotify_event& event) {
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
            // Events were lost, folders created meanwhile may lack their watch: every root changed.
            for (const auto& macRoot : roots_) {
                addTree(macRoot.path, macRoot.maximumDepth);
                note(macRoot.path);
            }
            return;
        }
        const auto folder = folders_.find(event.wd);
        if (folder == folders_.end()) {
            return;
        }
        if ((event.mask & IN_IGNORED) != 0) {
            folders_.erase(folder);
            return;
        }
        const std::string path = folder->second;
        note(path);
        if ((event.mask & IN_ISDIR) != 0 && (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0 && event.len > 0) {
            // What was created inside before the watch was in place is only seen as the new folder.
            const std::string created = childPath(path, event.name);
            const auto left = depthLeft(created);
            // One below a root's depth is only an entry of its folder, noted above.
            if (!left || *left >= 0) {
                addTree(created, left);
                note(created);
            }
        }
    }

    void deliver() {
        std::vector<std::string> batch = std::move(batch_);
        batch_.clear();
        seen_.clear();
        lastDelivery_ = clock_.now();
        if (!batch.empty() && !stopping_.load()) {
            // A delivery that fails is one batch lost, not the watching.
            support::runWorkerTurn(logger(), "Dateiereignisse nicht verarbeitet", [&] { callback_(batch); });
        }
    }

  public:
    void loop() {
        while (!stopping_.load()) {
            int timeout = -1;
            if (!batch_.empty()) {
                const auto due = lastDelivery_ + latency_;
                const auto left = std::max(due - clock_.now(), std::chrono::nanoseconds::zero());
                timeout = static_cast<int>(std::min<std::int64_t>(
                    std::chrono::ceil<std::chrono::milliseconds>(left).count(), INT_MAX));
            }
            pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
            const int ready = ::poll(fds, 2, timeout);
            if (ready < 0 && errno != EINTR) {
                logger().error("Dateiereignisse nicht lesbar: {}", support::systemErrorDescription(errno));
                return;
            }
            if (stopping_.load() || (fds[1].revents & POLLIN) != 0) {
                return;
            }
            if ((fds[0].revents & POLLIN) != 0 && !readEvents()) {
                return;
            }
            if (batch_.empty()) {
                continue;
            }
            // The first change after a quiet time goes out at once, later ones wait for the latency.
            if (clock_.now() >= lastDelivery_ + latency_) {
                deliver();
            }
        }
    }

  private:
    std::shared_ptr<const SystemRoot> root_;
    std::vector<FileEventStream::Root> roots_;
    std::chrono::nanoseconds latency_;
    FileEventStream::Callback callback_;
    support::SystemContinuousClock clock_;
    support::FileDescriptor inotify_;
    support::FileDescriptor wake_;
    std::map<int, std::string> folders_;
    std::vector<std::string> batch_;
    std::set<std::string> seen_;
    support::ContinuousInstant lastDelivery_{};
    bool reportedWatchLimit_ = false;
    std::atomic<bool> stopping_{false};
};

class InotifyRunning final : public FileEventStream::Running {
  public:
    explicit InotifyRunning(std::shared_ptr<InotifyLoop> loop)
        : loop_(std::move(loop)), thread_([loop = loop_] { loop->loop(); }) {}

    ~InotifyRunning() override {
        loop_->requestStop();
        if (thread_.get_id() == std::this_thread::get_id()) {
            // Destroyed from a delivery: the loop sees the flag when the delivery returns.
            thread_.detach();
        } else {
            thread_.join();
        }
    }

  private:
    std::shared_ptr<InotifyLoop> loop_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<FileEventStream::Running> FileEventStream::start(const std::vector<std::string>& roots,
                                                                 std::chrono::nanoseconds latency, Callback callback) {
    std::vector<Root> unlimited;
    unlimited.reserve(roots.size());
    for (const auto& path : roots) {
        unlimited.push_back({path, std::nullopt});
    }
    return start(unlimited, latency, std::move(callback));
}

InotifyFileEventStream::InotifyFileEventStream(std::shared_ptr<const SystemRoot> root) : root_(std::move(root)) {}

std::unique_ptr<FileEventStream::Running> InotifyFileEventStream::start(const std::vector<Root>& roots,
                                                                        std::chrono::nanoseconds latency,
                                                                        Callback callback) {
    auto loop = std::make_shared<InotifyLoop>(root_, roots, latency, std::move(callback));
    if (!loop->open()) {
        return nullptr;
    }
    return std::make_unique<InotifyRunning>(std::move(loop));
}

}  // namespace velmora::platform
