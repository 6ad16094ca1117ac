#pragma once

#include <vector>

#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"
#include "Ostrakit/Records/Snapshot.hpp"
#include "Support/SharedValue.hpp"

namespace ostrakit {

using SharedGrant = velmora::support::SharedValue<PermissionGrant>;
using SharedAutostartItem = velmora::support::SharedValue<AutostartItem>;
using SharedInstalledApp = velmora::support::SharedValue<InstalledApp>;

// A snapshot's grants and autostart items, each copied once, in snapshot order, for the lists that show
// one record in several places (by app, by service, by kind, per application): they share the copy.
struct SharedRecords {
    std::vector<SharedGrant> grants;
    std::vector<SharedAutostartItem> autostartItems;

    SharedRecords() = default;
    explicit SharedRecords(const Snapshot& snapshot);
};

}  // namespace ostrakit
