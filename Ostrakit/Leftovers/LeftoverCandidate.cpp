/*
 * Orders leftover candidates for display and hashes candidates and scan results field by field.
 */
#include "Ostrakit/Leftovers/LeftoverCandidate.hpp"

#include "Support/Hasher.hpp"
#include "Support/TextComparison.hpp"

namespace ostrakit {

bool LeftoverCandidate::sortsBefore(const LeftoverCandidate& a, const LeftoverCandidate& b) {
    if (a.confidence != b.confidence) {
        // With two confidence values, differing ones mean exactly one is safe and it goes first:
        // safe against uncertain gives true, uncertain against safe false.
        return a.confidence == LeftoverConfidence::safe;
    }
    return velmora::support::finderCompare(a.path, b.path) < 0;
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::LeftoverCandidate>::operator()(const ostrakit::LeftoverCandidate& value) const {
    // Every field the defaulted equality compares is fed in, so equal candidates hash alike.
    return velmora::support::Hasher{}
        .add(value.path)
        .add(value.kind)
        .add(value.confidence)
        .add(value.size)
        .add(value.note)
        .add(value.identity)
        .value();
}

std::size_t std::hash<ostrakit::LeftoverScanResult>::operator()(const ostrakit::LeftoverScanResult& value) const {
    return velmora::support::Hasher{}.add(value.candidates).add(value.unreadableLocations).value();
}
