/*
 * Keeps, per bundle identifier, whether the resolver reports its application as gone, so that each
 * identifier is resolved at most once per cache. isMissing fills the map one identifier at a time
 * and blocks on a miss. askAll fills it in one batch beforehand. knownMissing and known only read
 * the map.
 */
#include "Ostrakit/Leftovers/PresenceCache.hpp"

#include <set>

#include "Ostrakit/AppMetadata/AppResolver.hpp"

namespace ostrakit {

namespace {

bool isGone(Presence presence) {
    return presence == Presence::missing || presence == Presence::probablyMissing;
}

}  // namespace

bool PresenceCache::isMissing(const std::string& bundleID) {
    if (const auto found = known_.find(bundleID); found != known_.end()) {
        return found->second;
    }
    const bool missing = isGone(resolver_->resolve(bundleID).presence);
    known_.emplace(bundleID, missing);
    return missing;
}

void PresenceCache::askAll(const std::vector<std::string>& bundleIDs, std::stop_token stop) {
    std::vector<AppResolving::Client> clients;
    std::set<std::string> queued;
    for (const std::string& bundleID : bundleIDs) {
        // `queued` stops a repeated identifier from becoming two clients: for ["a", "b", "a"] the
        // second "a" fails to insert, so two clients are built.
        if (!known_.contains(bundleID) && queued.insert(bundleID).second) {
            clients.push_back({true, bundleID});
        }
    }
    // With nothing new to ask, resolveEach is not called at all.
    if (clients.empty()) {
        return;
    }
    const std::vector<std::optional<AppIdentity>> answers = resolver_->resolveEach(clients, std::move(stop));
    for (std::size_t index = 0; index < clients.size(); ++index) {
        // Answers line up with clients by index. An empty answer records nothing, so a later
        // isMissing asks that identifier again.
        if (answers[index]) {
            known_.emplace(clients[index].text, isGone(answers[index]->presence));
        }
    }
}

std::optional<bool> PresenceCache::knownMissing(const std::string& bundleID) const {
    const auto found = known_.find(bundleID);
    return found != known_.end() ? std::optional(found->second) : std::nullopt;
}

}  // namespace ostrakit
