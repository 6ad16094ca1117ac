#pragma once

#include <optional>
#include <string>

#include "Ostrakit/Foundation/FileIdentity.hpp"

namespace ostrakit {

// A file or folder proposed for removal.
struct LeftoverCandidate {
    // Absolute Mac path of the item; its identifier in lists and the key of trash reports.
    std::string path;
    // Device, inode and type of the item when it passed the removal guard; absent until then.
    std::optional<FileIdentity> identity;

    const std::string& id() const { return path; }

    friend bool operator==(const LeftoverCandidate&, const LeftoverCandidate&) = default;
};

}  // namespace ostrakit
