#pragma once

#include <string>

#include "Ostrakit/Leftovers/LeftoverKind.hpp"

namespace ostrakit {

// A folder whose direct entries may hold an application's data.
struct LeftoverLocation {
    // Given to every candidate found here. Several locations share a kind, so a kind does not name a
    // location.
    LeftoverKind kind = LeftoverKind::caches;
    // Mac path of the folder.
    std::string directory;
    LeftoverNaming naming = LeftoverNaming::bundleID;
    // Whether an entry may also be matched by the application's name.
    bool allowsNameMatches = false;

    friend bool operator==(const LeftoverLocation&, const LeftoverLocation&) = default;
};

}  // namespace ostrakit
