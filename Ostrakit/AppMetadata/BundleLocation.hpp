#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmora::platform {
class Workspace;
}

namespace ostrakit {

class BlockingCallGuard;

// LaunchServices' answer for a bundle identifier.
class BundleLocation {
  public:
    enum class Kind {
        found,
        // LaunchServices answered and knows no application for the identifier.
        notRegistered,
        // No answer: the look-up timed out or its guard refused it.
        unavailable,
    };

    static BundleLocation found(std::string path) { return BundleLocation(Kind::found, std::move(path)); }
    static BundleLocation notRegistered() { return BundleLocation(Kind::notRegistered, {}); }
    static BundleLocation unavailable() { return BundleLocation(Kind::unavailable, {}); }

    Kind kind() const { return kind_; }
    // The application's path for found.
    const std::optional<std::string>& path() const { return path_; }

    friend bool operator==(const BundleLocation&, const BundleLocation&) = default;

  private:
    BundleLocation(Kind kind, std::optional<std::string> path) : kind_(kind), path_(std::move(path)) {}

    Kind kind_;
    std::optional<std::string> path_;
};

class BundleLocating {
  public:
    virtual ~BundleLocating() = default;

    virtual BundleLocation location(const std::string& bundleID) const = 0;
    // For each identifier, the answer location would give where it can be had at once, from what the
    // locator keeps; none where location must be asked. Here none at all.
    virtual std::vector<std::optional<BundleLocation>> keptLocations(
        const std::vector<std::string>& bundleIDs) const {
        return std::vector<std::optional<BundleLocation>>(bundleIDs.size());
    }
};

// The workspace's look-up, under the shared bundle-lookup guard with a limit of 5 s. Answers (found or
// not registered) are kept while the workspace's registry version stays the one taken before the
// look-up; a workspace without a version is asked every time. Where the workspace already holds the
// registry of the current version in memory, its answer is taken without a guard thread.
class WorkspaceBundleLocator final : public BundleLocating {
  public:
    static constexpr std::chrono::seconds defaultTimeout{5};

    explicit WorkspaceBundleLocator(std::shared_ptr<const velmora::platform::Workspace> workspace);
    WorkspaceBundleLocator(std::shared_ptr<const velmora::platform::Workspace> workspace,
                           std::chrono::nanoseconds timeout, std::shared_ptr<BlockingCallGuard> callGuard);

    BundleLocation location(const std::string& bundleID) const override;
    // The kept answers, all under one look at the registry's version.
    std::vector<std::optional<BundleLocation>> keptLocations(
        const std::vector<std::string>& bundleIDs) const override;

  private:
    std::shared_ptr<const velmora::platform::Workspace> workspace_;
    std::chrono::nanoseconds timeout_;
    std::shared_ptr<BlockingCallGuard> callGuard_;
    mutable std::mutex mutex_;
    mutable std::optional<std::string> version_;
    mutable std::unordered_map<std::string, BundleLocation> answers_;
};

}  // namespace ostrakit
