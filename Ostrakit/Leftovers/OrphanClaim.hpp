#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrakit {

// What ties a file offered as orphaned to the application that left it: checked once more against what
// is installed right before the file is moved, because the user may have installed the application
// again since the scan.
struct OrphanClaim {
    // A folder named after a vendor rather than an identifier.
    struct VendorFolder {
        // The folder's last path component, compared with the names of installed applications.
        std::string name;
        // The group through whose vendor label the folder was found; asked for vendor and similar names.
        std::string groupIdentifier;

        friend bool operator==(const VendorFolder&, const VendorFolder&) = default;
    };

    // Each looked up against the installed bundle identifiers.
    std::vector<std::string> identifiers;
    // The developer team the entry's name carries (team-prefixed group containers).
    std::optional<std::string> team;
    std::optional<VendorFolder> vendorFolder;

    friend bool operator==(const OrphanClaim&, const OrphanClaim&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::OrphanClaim::VendorFolder> {
    std::size_t operator()(const ostrakit::OrphanClaim::VendorFolder& value) const;
};

template <>
struct std::hash<ostrakit::OrphanClaim> {
    std::size_t operator()(const ostrakit::OrphanClaim& value) const;
};
