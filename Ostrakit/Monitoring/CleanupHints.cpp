/*
 * Turns a snapshot into cleanup hints: each grant that grants nothing, whose client is missing or
 * probably missing and that is not an Apple component becomes one hint with a fixed message,
 * sorted by the NFC form of its identifier.
 */
#include "Ostrakit/Monitoring/CleanupHints.hpp"

#include <algorithm>
#include <utility>

#include "Ostrakit/Records/AppleComponent.hpp"
#include "Support/Hasher.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

std::vector<CleanupHint> CleanupHints::make(const Snapshot& snapshot,
                                            std::shared_ptr<const velmora::platform::SystemRoot> root) {
    const AppleComponent apple(std::move(root));
    std::vector<std::pair<std::string, CleanupHint>> keyed;
    for (const PermissionGrant& grant : snapshot.grants) {
        const Presence presence = grant.client.presence;
        // The cheap tests run first, so the Apple test runs only for the grants that pass them.
        if (grant.authValue.isGranted() ||
            (presence != Presence::missing && presence != Presence::probablyMissing) ||
            apple.isAppleComponent(grant)) {
            continue;
        }
        std::string id = grant.id();
        // Only the sort key is normalized; the hint keeps the identifier as the grant gave it.
        std::string key = velmora::support::nfcNormalized(id);
        keyed.emplace_back(std::move(key),
                           CleanupHint{std::move(id),
                                       "Eintrag einer entfernten App \u2013 kann in den Systemeinstellungen "
                                       "gelöscht werden"});
    }
    // Stable, so hints with equal keys keep the grants' order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CleanupHint> hints;
    hints.reserve(keyed.size());
    for (auto& entry : keyed) {
        hints.push_back(std::move(entry.second));
    }
    return hints;
}

}  // namespace ostrakit

// Hashes the two fields operator== compares, so equal hints hash alike.
std::size_t std::hash<ostrakit::CleanupHint>::operator()(const ostrakit::CleanupHint& value) const {
    return velmora::support::Hasher{}.add(value.recordID).add(value.message).value();
}
