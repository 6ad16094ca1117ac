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
    auto answer = callGuard_->run(
        timeout_, [workspace = workspace_, bundleID] { return workspace->urlForApplication(bundleID); });
    if (!answer) {
        return BundleLocation::unavailable();
    }
    if (!*answer) {
        return BundleLocation::notRegistered();
    }
    return BundleLocation::found(std::move(**answer));
}

}  // namespace ostrakit
