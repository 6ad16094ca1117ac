#pragma once

#include <string>
#include <vector>

#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/InstalledApp.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"
#include "Ostrakit/Records/SecurityCheck.hpp"

namespace ostrakit {

// What one scan source hands to the scan coordinator. The coordinator appends the four record lists to
// the snapshot in the order of its sources, gathers the incomplete folders for the carry-forward of
// applications, turns each limitation into a SourceLimitation of that source, and counts the source as
// known. Never stored.
struct InventoryContribution {
    std::vector<PermissionGrant> grants;
    std::vector<AutostartItem> autostartItems;
    std::vector<SecurityCheck> securityChecks;
    std::vector<InstalledApp> installedApps;
    // Folders the source could read only in part; applications of the previous scan below them stay.
    std::vector<std::string> incompleteFolders;
    // German notes on what the source could not do.
    std::vector<std::string> limitations;

    friend bool operator==(const InventoryContribution&, const InventoryContribution&) = default;
};

}  // namespace ostrakit
