#include "Ostrakit/Leftovers/PresenceCache.hpp"

#include "Ostrakit/AppMetadata/AppResolver.hpp"

namespace ostrakit {

bool PresenceCache::isMissing(const std::string& bundleID) {
    if (const auto found = known_.find(bundleID); found != known_.end()) {
        return found->second;
    }
    const Presence presence = resolver_->resolve(bundleID).presence;
    const bool missing = presence == Presence::missing || presence == Presence::probablyMissing;
    known_.emplace(bundleID, missing);
    return missing;
}

}  // namespace ostrakit
