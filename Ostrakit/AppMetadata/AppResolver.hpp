#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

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

class BundleInfoCache;

class AppResolving {
  public:
    // A client to resolve: a bundle identifier, or a path.
    struct Client {
        bool isBundleID = true;
        std::string text;
    };

    virtual ~AppResolving() = default;

    // Both block their caller; neither fails.
    virtual AppIdentity resolve(const std::string& bundleID) = 0;
    virtual AppIdentity resolvePath(const std::string& path) = 0;

    // The identities of several clients, in the order given, as resolve and resolvePath answer them.
    // Here one after another; a resolver may work on a few at once. A client not yet begun when `stop`
    // is requested stays unanswered (nullopt); one already begun is answered.
    virtual std::vector<std::optional<AppIdentity>> resolveEach(const std::vector<Client>& clients,
                                                                std::stop_token stop);
    // All of them answered.
    std::vector<AppIdentity> resolveEach(const std::vector<Client>& clients);
};

// Turns a bundle identifier or a path into the application behind it: LaunchServices first, Spotlight
// for identifiers LaunchServices does not know (which decides presence only), and for a path its
// presence, Info.plist, display name and signature. Identities of paths are cached by fingerprint,
// Spotlight answers for `spotlightLifetime` (a minute when Spotlight could not answer).
//
// Calls about the same path take turns, so a bundle is never examined twice at once and the second
// caller finds the first one's identity in the cache; calls about different paths, and the
// LaunchServices look-ups before them, may run side by side. Callers asking for the same unknown
// identifier share one Spotlight lookup. resolveEach works on a few clients at once (maximumInFlight):
// most of a resolution is waiting for guarded calls and files, which overlaps well even on two cores.
// With `infos`, the facts of a link-free bundle's Info.plist come from there when another reader (the
// application inventory) found them already, and go there when read here.
//   resolve(bundleID:) → resolve(bundleID)   resolve(path:) → resolvePath(path)
class AppResolver final : public AppResolving {
  public:
    using Now = std::function<velmora::support::Date()>;

    // Clients resolveEach works on at once: half the processors this process may use, at least two and
    // at most four. Much of a resolution waits for guarded calls and files, so two overlap well even on
    // two cores; more would only take processor time from the scan's other sources there.
    static std::size_t maximumInFlight();

    AppResolver(std::shared_ptr<const velmora::platform::SystemRoot> root,
                std::shared_ptr<const BundleLocating> locator,
                std::shared_ptr<const SigningInspecting> inspector,
                std::shared_ptr<const BundleSpotlightLocating> spotlight,
                std::shared_ptr<const AppNameReading> names, Now now, double spotlightLifetime,
                std::shared_ptr<BundleInfoCache> infos = nullptr);

    AppIdentity resolve(const std::string& bundleID) override;
    AppIdentity resolvePath(const std::string& path) override;
    using AppResolving::resolveEach;
    std::vector<std::optional<AppIdentity>> resolveEach(const std::vector<Client>& clients,
                                                        std::stop_token stop) override;

    SpotlightLookup spotlightLookup(const std::string& bundleID);
    AppIdentity identity(const std::string& path);

    // How long a Spotlight answer is kept: the lifetime, but at most 60 s for unavailable.
    double spotlightEntryLifetime(SpotlightLookup answer) const;

  private:
    class PathTurn;

    AppIdentity identityInTurn(const std::string& path);
    // resolve with the identifier's location already at hand.
    AppIdentity resolveLocated(const std::string& bundleID, const BundleLocation& location);

    std::shared_ptr<const velmora::platform::SystemRoot> root_;
    std::shared_ptr<const BundleLocating> locator_;
    std::shared_ptr<const SigningInspecting> inspector_;
    std::shared_ptr<const BundleSpotlightLocating> spotlight_;
    std::shared_ptr<const AppNameReading> names_;
    std::shared_ptr<BundleInfoCache> infos_;
    Now now_;
    double spotlightLifetime_;
    // Guards the caches and the paths being examined; never held across a blocking call.
    std::mutex mutex_;
    std::condition_variable turnTaken_;
    std::unordered_set<std::string> pathsInTurn_;
    FingerprintCache<AppIdentity> cache_;
    ExpiringTaskCache<std::string, SpotlightLookup> spotlightCache_;
};

}  // namespace ostrakit
