#pragma once

#include <string>

namespace ostrakit {

// Spotlight's answer to whether any indexed bundle carries a bundle identifier.
enum class SpotlightLookup {
    found,
    notFound,
    // No trustworthy answer: a malformed identifier, indexing off or unconfirmed, or the tool failed.
    unavailable,
};

class BundleSpotlightLocating {
  public:
    virtual ~BundleSpotlightLocating() = default;

    // Blocks until Spotlight has answered; never fails.
    virtual SpotlightLookup lookup(const std::string& bundleID) const = 0;
};

}  // namespace ostrakit
