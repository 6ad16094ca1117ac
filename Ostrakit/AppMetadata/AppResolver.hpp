#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Ostrakit/AppMetadata/AppNameReading.hpp"
#include "Ostrakit/AppMetadata/BundleLocation.hpp"
#include "Ostrakit/AppMetadata/SigningInspection.hpp"
#include "Ostrakit/AppMetadata/SpotlightLookup.hpp"
#include "Ostrakit/Foundation/ExpiringTaskCache.hpp"
#include "Ostrakit/Foundation/FingerprintCache.hpp"
#include "Ostrakit/Records/AppIdentity.hpp"
#include "Support/Date.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

class AppResolving {
  public:
    virtual ~AppResolving() = default;

    // Both block their caller; neither fails.
    virtual AppIdentity resolve(const std::string& bundleID) = 0;
    virtual AppIdentity resolvePath(const std::string& path) = 0;
};

// Turns a bundle identifier or a path into the application behind it: LaunchServices first, Spotlight
// for identifiers LaunchServices does not know (which decides presence only), and for a path its
// presence, Info.plist, display name and signature. Identities of paths are cached by fingerprint,
// Spotlight answers for `spotlightLifetime` (a minute when Spotlight could not answer).
//
// One call runs at a time, as on the platform's actor; the turn is given up only while a Spotlight
// answer is awaited, and callers asking for the same unknown identifier meanwhile share that lookup.
//   resolve(bundleID:) → resolve(bundleID)   resolve(path:) → resolvePath(path)
class AppResolver final : public AppResolving {
  public:
    using Now = std::function<velmora::support::Date()>;

    AppResolver(std::shared_ptr<const velmora::platform::SystemRoot> root,
                std::shared_ptr<const BundleLocating> locator,
                std::shared_ptr<const SigningInspecting> inspector,
                std::shared_ptr<const BundleSpotlightLocating> spotlight,
                std::shared_ptr<const AppNameReading> names, Now now, double spotlightLifetime);

    AppIdentity resolve(const std::string& bundleID) override;
    AppIdentity resolvePath(const std::string& path) override;

    SpotlightLookup spotlightLookup(const std::string& bundleID);
    AppIdentity identity(const std::string& path);

    // How long a Spotlight answer is kept: the lifetime, but at most 60 s for unavailable.
    double spotlightEntryLifetime(SpotlightLookup answer) const;

  private:
    SpotlightLookup spotlightLookup(const std::string& bundleID, std::unique_lock<std::mutex>& turn);
    AppIdentity identityInTurn(const std::string& path);

    std::shared_ptr<const velmora::platform::SystemRoot> root_;
    std::shared_ptr<const BundleLocating> locator_;
    std::shared_ptr<const SigningInspecting> inspector_;
    std::shared_ptr<const BundleSpotlightLocating> spotlight_;
    std::shared_ptr<const AppNameReading> names_;
    Now now_;
    double spotlightLifetime_;
    std::mutex turn_;
    FingerprintCache<AppIdentity> cache_;
    ExpiringTaskCache<std::string, SpotlightLookup> spotlightCache_;
};

}  // namespace ostrakit
