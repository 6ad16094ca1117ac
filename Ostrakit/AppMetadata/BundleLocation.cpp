/*
 * Locates applications by bundle identifier through the workspace, keeping answers in memory per
 * application-registry version. A new version clears them all, and without a version nothing is
 * kept. keptLocations only reads that memory, while location also asks the workspace, first from
 * what it already holds and only then through the guarded call.
 */
#include "Ostrakit/AppMetadata/BundleLocation.hpp"

#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Platform/Workspace.hpp"

namespace ostrakit {

WorkspaceBundleLocator::WorkspaceBundleLocator(std::shared_ptr<const velmora::platform::Workspace> workspace)
    : WorkspaceBundleLocator(std::move(workspace), defaultTimeout,
                             BlockingCallGuard::sharedBundleLookupGuard()) {}

WorkspaceBundleLocator::WorkspaceBundleLocator(std::shared_ptr<const velmora::platform::Workspace> workspace,
                                               std::chrono::nanoseconds timeout,
                                               std::shared_ptr<BlockingCallGuard> callGuard)
    : workspace_(std::move(workspace)), timeout_(timeout), callGuard_(std::move(callGuard)) {}

BundleLocation WorkspaceBundleLocator::location(const std::string& bundleID) const {
    const auto version = workspace_->applicationRegistryVersion();
    if (version) {
        std::lock_guard lock(mutex_);
        if (version_ == version) {
            if (const auto found = answers_.find(bundleID); found != answers_.end()) {
                return found->second;
            }
        } else {
            // The registry has changed, so every kept answer may be stale; the new version is
            // recorded before the look-up below.
            answers_.clear();
            version_ = version;
        }
    }
    if (version) {
        // An answer the workspace already holds in memory cannot hang, so it needs no guard thread.
        if (auto known = workspace_->knownApplicationURL(bundleID, *version)) {
            BundleLocation location =
                *known ? BundleLocation::found(std::move(**known)) : BundleLocation::notRegistered();
            std::lock_guard lock(mutex_);
            // Another call may have moved to a newer version meanwhile; an answer taken under the
            // old version is then not kept.
            if (version_ == version) {
                answers_.insert_or_assign(bundleID, location);
            }
            return location;
        }
    }
    auto answer = callGuard_->run(
        timeout_, [workspace = workspace_, bundleID] { return workspace->urlForApplication(bundleID); });
    // A call the guard did not complete gives unavailable, which is not kept, so the next call
    // asks again.
    if (!answer) {
        return BundleLocation::unavailable();
    }
    BundleLocation location =
        *answer ? BundleLocation::found(std::move(**answer)) : BundleLocation::notRegistered();
    if (version) {
        // Kept under the version taken before the look-up: a change meanwhile shows at the next one.
        std::lock_guard lock(mutex_);
        if (version_ == version) {
            answers_.insert_or_assign(bundleID, location);
        }
    }
    return location;
}

std::vector<std::optional<BundleLocation>> WorkspaceBundleLocator::keptLocations(
    const std::vector<std::string>& bundleIDs) const {
    std::vector<std::optional<BundleLocation>> kept(bundleIDs.size());
    const auto version = workspace_->applicationRegistryVersion();
    if (!version) {
        return kept;
    }
    std::lock_guard lock(mutex_);
    // Answers kept under another version are not used, and this call does not switch versions, so
    // every entry stays absent and is located one by one.
    if (version_ != version) {
        return kept;
    }
    for (std::size_t index = 0; index < bundleIDs.size(); ++index) {
        if (const auto found = answers_.find(bundleIDs[index]); found != answers_.end()) {
            kept[index] = found->second;
        }
    }
    return kept;
}

}  // namespace ostrakit
