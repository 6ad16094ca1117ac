/*
 * Hashes claims and vendor folders over the same fields their defaulted operator== compares, so
 * equal values hash equally and both can key unordered containers.
 */
#include "Ostrakit/Leftovers/OrphanClaim.hpp"

#include "Support/Hasher.hpp"

std::size_t std::hash<ostrakit::OrphanClaim::VendorFolder>::operator()(
    const ostrakit::OrphanClaim::VendorFolder& value) const {
    return velmora::support::Hasher{}.add(value.name).add(value.groupIdentifier).value();
}

std::size_t std::hash<ostrakit::OrphanClaim>::operator()(const ostrakit::OrphanClaim& value) const {
    return velmora::support::Hasher{}.add(value.identifiers).add(value.team).add(value.vendorFolder).value();
}
