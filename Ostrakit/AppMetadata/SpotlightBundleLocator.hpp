#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Ostrakit/AppMetadata/SpotlightLookup.hpp"
#include "Ostrakit/Foundation/ExpiringTaskCache.hpp"
#include "Support/Date.hpp"

namespace velmora::shared {
class CommandRunning;
}

namespace ostrakit {

// Asks Spotlight through /usr/bin/mdfind whether an indexed bundle carries an identifier, after
// /usr/bin/mdutil has confirmed that the data volume is indexed. The indexing answer is shared by all
// lookups and kept for a minute. Only identifiers of ASCII letters, digits, ".", "_" and "-" reach the
// query, so nothing from outside can change its meaning. Callable from any thread; a lookup blocks its
// caller for at most two tool runs.
class SpotlightBundleLocator final : public BundleSpotlightLocating {
  public:
    using Now = std::function<velmora::support::Date()>;

    static constexpr double indexingProbeLifetime = 60;
    static constexpr const char* dataVolume = "/System/Volumes/Data";

    SpotlightBundleLocator(std::shared_ptr<const velmora::shared::CommandRunning> runner,
                           std::chrono::nanoseconds timeout, Now now);

    SpotlightLookup lookup(const std::string& bundleID) const override;
    bool isIndexingEnabled() const;

    static bool isValidBundleIdentifier(std::string_view identifier);

  private:
    std::shared_ptr<const velmora::shared::CommandRunning> runner_;
    std::chrono::nanoseconds timeout_;
    Now now_;
    mutable std::mutex mutex_;
    mutable ExpiringTaskCache<std::string, bool> indexingProbe_;
};

}  // namespace ostrakit
