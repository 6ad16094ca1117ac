#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/Actions/TrashPerforming.hpp"
#include "Platform/FinderEvents.hpp"
#include "Platform/SystemRoot.hpp"

namespace ostrakit {

// The connection to the Finder.
//   permissionStatus()      → permissionStatus()
//   delete(timeout:urls:)   → deleteItems(timeout, paths)
class FinderEventSending {
  public:
    virtual ~FinderEventSending() = default;
    // The system's status code for the permission to send the delete event to the Finder.
    virtual std::int32_t permissionStatus() = 0;
    // Calls `paths` and sends one delete event for what it yields; none when the Finder reported no error
    // or nothing was sent, else the error code.
    virtual std::optional<std::int64_t> deleteItems(
        std::chrono::seconds timeout, const std::function<std::vector<std::string>()>& paths) = 0;
};

// The German reason why a path's volume cannot take the item to the Trash, or none.
class TrashVolumeChecking {
  public:
    virtual ~TrashVolumeChecking() = default;
    virtual std::optional<std::string> trashRefusal(std::string_view path) const = 0;
};

// Sends the Finder's Apple events through the platform, every exchange (and the path function with the
// checks inside it) on one serial queue for the whole process, so permission checks and deletes never
// overlap at the Finder and a consent prompt holds back the calls behind it.
class AppleEventFinderSender final : public FinderEventSending {
  public:
    explicit AppleEventFinderSender(std::shared_ptr<velmora::platform::FinderEvents> finder);

    std::int32_t permissionStatus() override;
    std::optional<std::int64_t> deleteItems(std::chrono::seconds timeout,
                                            const std::function<std::vector<std::string>()>& paths) override;

  private:
    std::shared_ptr<velmora::platform::FinderEvents> finder_;
};

// Refuses items on volumes without a Trash: statfs of the path, MNT_LOCAL and MNT_RDONLY.
class LocalVolumeTrashCheck final : public TrashVolumeChecking {
  public:
    explicit LocalVolumeTrashCheck(std::shared_ptr<const velmora::platform::SystemRoot> root);
    std::optional<std::string> trashRefusal(std::string_view path) const override;

  private:
    std::shared_ptr<const velmora::platform::SystemRoot> root_;
};

// Moves files to the Trash through the Finder in one event, then looks at the disk to learn what became of
// each one.
//
// An item counts as gone only when looking at its path says "no such file" (ENOENT, ENOTDIR). Any other
// failure to look (a path that does not resolve, a name too long, an I/O error) leaves it "remaining"
// with that failure's text: the user is never told an item went to the Trash when that is unknown.
class FinderTrash final : public TrashPerforming {
  public:
    static constexpr std::chrono::seconds deleteTimeout{600};
    static constexpr const char* stillPresentText = "Noch vorhanden";

    FinderTrash(std::shared_ptr<FinderEventSending> sender, std::shared_ptr<TrashVolumeChecking> volumes,
                std::shared_ptr<const velmora::platform::SystemRoot> root);
    // The Finder of the root, asked on behalf of the app.
    static std::shared_ptr<FinderTrash> standard(std::shared_ptr<const velmora::platform::SystemRoot> root);

    TrashPermission permission() override;
    TrashReport trash(const std::vector<LeftoverCandidate>& candidates,
                      const BlockingReason& blockingReason) override;

    static TrashPermission permissionFor(std::int32_t status);
    static std::string failureText(std::int64_t code);

  private:
    TrashItemOutcome outcomeAfterEvent(const LeftoverCandidate& candidate,
                                       const std::optional<std::string>& failure) const;

    std::shared_ptr<FinderEventSending> sender_;
    std::shared_ptr<TrashVolumeChecking> volumes_;
    std::shared_ptr<const velmora::platform::SystemRoot> root_;
};

}  // namespace ostrakit
